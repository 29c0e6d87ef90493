#pragma once
// A movie file read record by record, as the control's and the player's
// readers read it: one frame at the file's position, and where a reader goes
// on after a frame it cannot take.
#include "MovieFormat.h"

#include <cstdio>
#include <vector>

namespace vyrmovie {

// What reading one record gives; the readers hand these on as their own.
inline constexpr int kRecordWhole = 1;
inline constexpr int kRecordNone = -1;      // nothing more: the end of the file
inline constexpr int kRecordHeaderCut = -2; // a frame header cut short
// A payload cut short, one longer than any frame a recorder writes (a
// damaged length field), or a header without the frame marker.
inline constexpr int kRecordRefused = -3;

// Reads the record at `file`'s position: its frame header into `header` and
// its payload into `payload` (kFrameBufferSize bytes), kFramePadding zeroed
// bytes behind it. A payload longer than kMaxFramePayload is not read and
// `header` then says length 0. Of a header without the marker nothing is
// taken: `header` keeps the time of the frame before and reads as a key
// frame of length 0, so that a play that passes a zeroed key frame counts
// its key frames as the index does.
int ReadFrameRecord(std::FILE* file, MovieFrameHeader* header, uint8_t* payload);
// The same for the record at `at` of a movie file of `size` bytes held in
// memory at `data`: what ReadFrameRecord would give there, the header
// alone read.
int FrameRecordAt(const uint8_t* data, std::size_t size, std::size_t at, MovieFrameHeader* header);

// Whether a read took a frame header: the frame counts as read.
inline bool ReadAFrameHeader(int result) { return result == kRecordWhole || result == kRecordRefused; }

// The number of the first of `count` index records that lies after
// `offset`: the next key frame after a frame a reader refused. `count` when
// none does, when the records do not ascend there (a damaged index) or when
// `offset` is no position, so that a reader going on from there never comes
// back to the same frame.
int RecordAfter(const std::vector<IndexRecord>& records, int count, int64_t offset);

// Where a reader goes on after a frame it refused. A fast forward or rewind
// step, which read index record `stepRecord`, counts that key frame as read,
// whatever its damaged header said it was, so that the next step moves on
// from it. In play (`stepRecord` -1) the frames after it up to the next key
// frame lack their reference, and where the next one starts is not known
// either: the reader goes on at `recordAfter` (RecordAfter of the refused
// frame's offset), unless no key frame follows, when the file ends there.
struct RefusedFrameMove {
    bool goesOn = false;  // the end flag the refusal set is cleared
    int seekRecord = -1;  // the index record to seek to, or -1
    int keyCounter = -1;  // the key-frame counter from now on, or -1: as it is
};
RefusedFrameMove MoveOnFromRefusedFrame(int stepRecord, int recordAfter, int recordCount);

} // namespace vyrmovie
