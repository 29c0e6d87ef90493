/*
 * Reads one movie file frame by frame for a player channel, moving through it by a play state:
 * plain play reads the next record, fast forward and rewind jump between key frames listed in the
 * index, and the step states report one frame per press. Public methods that touch the file, index
 * or frame buffer take lock_, and the Locked helpers expect it held. Each read saves the frame's
 * file position, its key frame's position and count, its time and whether the file ended, for
 * callers to read back. Play, FastForward, Rewind, Pause and Step only set atomic fields, without
 * the lock.
 */
#include "PlayerMovieReader.h"

#include <algorithm>

namespace zoplayer {

// The payload buffer is allocated once at its full size, and each read fills it.
CMovieFileReader::CMovieFileReader() : payload_(vyrmovie::kFrameBufferSize, 0) {}

CMovieFileReader::~CMovieFileReader()
{
    if (file_)
        std::fclose(file_);
}

void CMovieFileReader::OpenMovieFiles(const std::string& moviePath, const std::string& indexPath)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Starts in play with keyIndex_ at -1, so the first key frame read makes it 0.
    step_ = 1;
    state_ = kPlaying;
    keyIndex_ = -1;
    stepPending_ = false;
    end_ = kNotAtEnd;
    // The index's result is not checked; a missing index stays empty.
    index_.LoadMovieIndex(indexPath);
    if (file_)
        std::fclose(file_);
    file_ = OpenRegularFile(moviePath);
    headerValid_ = false;
    fileHeader_ = {};
    if (!file_)
        return;
    const std::size_t got = std::fread(fileHeader_.bytes.data(), 1, fileHeader_.bytes.size(), file_);
    // The file stays open even when the header is short or not authentic, positioned after the
    // bytes read.
    headerValid_ = got == fileHeader_.bytes.size() && fileHeader_.IsAuthentic();
}

int CMovieFileReader::ReadMovieFrame()
{
    std::lock_guard<std::mutex> guard(lock_);
    return ReadMovieFrameLocked();
}

int CMovieFileReader::ReadMovieFrameLocked()
{
    if (!file_) {
        end_ = kAtEnd;
        return -1;
    }
    // The position before the record is kept, so the frame can be sought again later.
    framePosition_ = std::ftell(file_);
    const int result = vyrmovie::ReadFrameRecord(file_, &header_, payload_.data());
    // Without a readable header the previous frame's fields stay as they were.
    if (!vyrmovie::ReadAFrameHeader(result)) {
        end_ = kAtEnd;
        return result;
    }
    if (header_.IsKeyFrame()) {
        framesSinceKey_ = 0;
        keyFramePosition_ = framePosition_.load();
        ++keyIndex_;
    } else {
        ++framesSinceKey_;
    }
    frameSeconds_ = header_.seconds;
    frameMicroseconds_ = static_cast<int32_t>(header_.microseconds);
    // Anything but a whole record marks the end, though this frame's header was read.
    end_ = result == vyrmovie::kRecordWhole ? kNotAtEnd : kAtEnd;
    return result;
}

void CMovieFileReader::SeekLocked(int64_t offset)
{
    if (file_)
        std::fseek(file_, static_cast<long>(offset), SEEK_SET);
}

int CMovieFileReader::ReadNext()
{
    std::lock_guard<std::mutex> guard(lock_);
    return ReadNextLocked();
}

int CMovieFileReader::ReadNext(PlayerFrame* out)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int result = ReadNextLocked();
    // Copies only when a frame was read; the copy takes kFramePadding bytes past the payload
    // length from the buffer.
    if (result > 0 && out) {
        out->header = header_;
        const std::size_t length = header_.Length();
        out->payload.assign(payload_.begin(), payload_.begin() + static_cast<long>(length + vyrmovie::kFramePadding));
    }
    return result;
}

int CMovieFileReader::ReadNextLocked()
{
    switch (state_.load()) {
    case kStopped:
    case kPaused:
        return 0;
    case kFastForward: {
        // Past the last key frame the key index stays at the record count,
        // however long fast forward goes on: rewind then goes back from the
        // last key frame, and the channel still counts as finished.
        const int next = keyIndex_.load() + step_.load();
        keyIndex_ = std::min(next, index_.Count());
        const int64_t offset = next < index_.Count() ? index_.GetOffset(next) : 0;
        if (offset == 0) {
            end_ = kAtEnd;
            return 0;
        }
        SeekLocked(offset);
        return PassOverRefusedLocked(ReadMovieFrameLocked(), next);
    }
    case kRewind: {
        // The same trace backwards: keyIndex_ 8, level 3 gives record 4, and reading it leaves
        // keyIndex_ at 5.
        const int record = keyIndex_ - step_.load() - 1;
        keyIndex_ = record;
        const int64_t offset = index_.GetOffset(record);
        // GetOffset gives 0 below record 0, which reads as rewound past the start.
        if (offset == 0) {
            keyIndex_ = 0;
            end_ = kBeforeStart;
            return 0;
        }
        SeekLocked(offset);
        return PassOverRefusedLocked(ReadMovieFrameLocked(), record);
    }
    case kStepForward:
    case kStepBack:
        // The frame was read by the press itself; exchange reports it once, then 0 until the next
        // press.
        return stepPending_.exchange(false) ? 1 : 0;
    default:
        // Plain play: -1 tells the refused-frame handling that no index record was sought.
        return PassOverRefusedLocked(ReadMovieFrameLocked(), -1);
    }
}

int CMovieFileReader::PassOverRefusedLocked(int result, int record)
{
    // Any result other than a refused frame passes through untouched.
    if (result != kFrameRefused)
        return result;
    // The move's negative fields mean leave keyIndex_ or the position as they are; the refused
    // result is still returned.
    const vyrmovie::RefusedFrameMove move =
        vyrmovie::MoveOnFromRefusedFrame(record, index_.RecordAfter(framePosition_.load()), index_.Count());
    if (move.keyCounter >= 0)
        keyIndex_ = move.keyCounter;
    if (move.seekRecord >= 0)
        SeekLocked(index_.GetOffset(move.seekRecord));
    if (move.goesOn)
        end_ = kNotAtEnd;
    return result;
}

void CMovieFileReader::Play()
{
    state_ = kPlaying;
    step_ = 1;
}

void CMovieFileReader::FastForward(int level)
{
    state_ = kFastForward;
    // Level minus one, because the key frame's own read adds the last step.
    step_ = level - 1;
}

void CMovieFileReader::Rewind(int level)
{
    state_ = kRewind;
    step_ = level;
}

void CMovieFileReader::Pause()
{
    state_ = kPaused;
    step_ = 1;
    // Clears a step not yet reported, so pause shows nothing more.
    stepPending_ = false;
}

void CMovieFileReader::Reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    end_ = kNotAtEnd;
    state_ = kStopped;
    keyIndex_ = 0;
    const int64_t offset = index_.GetOffset(0);
    // An empty index gives offset 0, and the position is then left as it is.
    if (offset != 0)
        SeekLocked(offset);
    step_ = 1;
}

int CMovieFileReader::StepForward()
{
    std::lock_guard<std::mutex> guard(lock_);
    state_ = kStepForward;
    step_ = 1;
    // A refused frame has no picture to show: the press passes it over as
    // play does and shows the next key frame the index lists.
    int result;
    do
        result = PassOverRefusedLocked(ReadMovieFrameLocked(), -1);
    while (result == kFrameRefused && end_.load() == kNotAtEnd);
    // Set after the read, so the next ReadNext reports this frame once.
    stepPending_ = true;
    return result;
}

void CMovieFileReader::Step()
{
    state_ = kStepBack;
    step_ = 1;
    // Reads nothing; it only marks one press to report.
    stepPending_ = true;
}

void CMovieFileReader::SeekRecord(int i)
{
    std::lock_guard<std::mutex> guard(lock_);
    SeekLocked(index_.GetOffset(i));
}

void CMovieFileReader::SeekTime(int32_t seconds, int32_t microseconds)
{
    std::lock_guard<std::mutex> guard(lock_);
    keyIndex_ = index_.FindTime(-1, -1, seconds, microseconds);
    const int64_t offset = index_.GetOffset(keyIndex_);
    // Offset 0 comes from an empty index; the end is then marked only when no last offset was
    // loaded.
    if (offset != 0)
        SeekLocked(offset);
    else
        end_ = index_.LastOffset() == 0 ? kAtEnd : kNotAtEnd;
}

void CMovieFileReader::SeekFrame(int64_t position)
{
    std::lock_guard<std::mutex> guard(lock_);
    SeekLocked(position);
}

int CMovieFileReader::ReturnToFrame(int64_t position, int64_t keyPosition, int keyIndex, int framesSinceKey)
{
    std::lock_guard<std::mutex> guard(lock_);
    SeekLocked(position);
    const int result = ReadMovieFrameLocked();
    keyFramePosition_ = keyPosition;
    keyIndex_ = keyIndex;
    // Set after the read, because reading a key frame would raise keyIndex_ and reset
    // framesSinceKey_.
    framesSinceKey_ = framesSinceKey;
    return result;
}

MovieFrameHeader CMovieFileReader::CurrentHeader() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return header_;
}

void CMovieFileReader::CopyFrame(PlayerFrame* out) const
{
    std::lock_guard<std::mutex> guard(lock_);
    out->header = header_;
    // Header and payload are copied under one lock, so a concurrent read cannot mix two frames.
    const std::size_t length = header_.Length();
    out->payload.assign(payload_.begin(), payload_.begin() + static_cast<long>(length + vyrmovie::kFramePadding));
}

} // namespace zoplayer
