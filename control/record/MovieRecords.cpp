#include "MovieRecords.h"

#include <algorithm>
#include <cstring>

namespace vyrmovie {

namespace {

// Takes the frame header in `bytes` into `header`; false when the record is
// refused before its payload. Without its marker this is no frame header but
// a zeroed record, or the inside of a frame that a damaged length led to:
// stepped through 32 bytes at a time, it would give a reader frames of time 0
// and a key frame for every block, and leave its key-frame count far past the
// index; nothing of it is taken. No recorder writes a longer frame than
// kMaxFramePayload, and no buffer holds one: such a length is not read, and
// the header says 0.
bool TakeFrameHeader(const uint8_t* bytes, MovieFrameHeader* header)
{
    const MovieFrameHeader decoded = MovieFrameHeader::Decode(bytes);
    if (decoded.marker != kFrameMarker) {
        header->bits &= ~(kLengthMask | kFrameTypeMask);
        return false;
    }
    *header = decoded;
    if (header->Length() <= kMaxFramePayload)
        return true;
    header->bits &= ~kLengthMask;
    return false;
}

} // namespace

int ReadFrameRecord(std::FILE* file, MovieFrameHeader* header, uint8_t* payload)
{
    uint8_t bytes[kMovieFrameHeaderSize];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
    if (got < sizeof bytes)
        return got == 0 ? kRecordNone : kRecordHeaderCut;
    if (!TakeFrameHeader(bytes, header))
        return kRecordRefused;
    const uint32_t length = header->Length();
    const std::size_t read = std::fread(payload, 1, length, file);
    std::memset(payload + read, 0, length - read + kFramePadding);
    return read < length ? kRecordRefused : kRecordWhole;
}

int FrameRecordAt(const uint8_t* data, std::size_t size, std::size_t at, MovieFrameHeader* header)
{
    if (at >= size)
        return kRecordNone;
    if (size - at < kMovieFrameHeaderSize)
        return kRecordHeaderCut;
    if (!TakeFrameHeader(data + at, header))
        return kRecordRefused;
    return size - at - kMovieFrameHeaderSize < header->Length() ? kRecordRefused : kRecordWhole;
}

int RecordAfter(const std::vector<IndexRecord>& records, int count, int64_t offset)
{
    count = std::clamp(count, 0, static_cast<int>(records.size()));
    if (offset < 0)
        return count; // no position to go on from
    const auto end = records.begin() + count;
    const auto after = std::upper_bound(records.begin(), end, offset,
                                        [](int64_t o, const IndexRecord& r) { return o < r.offset; });
    if (after == end || static_cast<int64_t>(after->offset) <= offset)
        return count;
    return static_cast<int>(after - records.begin());
}

RefusedFrameMove MoveOnFromRefusedFrame(int stepRecord, int recordAfter, int recordCount)
{
    RefusedFrameMove move;
    if (stepRecord >= 0) {
        move.goesOn = true;
        move.keyCounter = stepRecord + 1;
    } else if (recordAfter < recordCount) {
        move.goesOn = true;
        move.seekRecord = recordAfter;
    }
    return move;
}

} // namespace vyrmovie
