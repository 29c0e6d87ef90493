/*
 * Reads one recording's frames from a movie file and uses its index to find records for seek, fast
 * forward and rewind. The operator's calls (Play, Pause, Step, StepForward, Reset and the seeks)
 * set a state, and ReadNext acts on that state from the playback loop. Play reads the next frame,
 * the fast modes jump through index records, and the step modes hand out one frame per press.
 * fileLock_ guards the stream and the counters tied to its position. end_ reports a file's end or,
 * when rewinding, its start.
 */
#include "CMovieFileReader.h"

#include "MovieRecords.h"

#include <algorithm>
#include <cstring>

namespace vyrmovie {

CMovieFileReader::CMovieFileReader()
    : index_(std::make_unique<CMovieIndex>()), payload_(new uint8_t[kFrameBufferSize]())
{
}

CMovieFileReader::~CMovieFileReader() { Close(); }

int CMovieFileReader::Open(const std::string& moviePath, const std::string& indexPath)
{
    // busy_ is raised before the lock is taken, so ReadNext returns 0 without reading while the
    // index loads.
    busy_ = 1;
    step_ = 1;
    // At -1 the counter becomes 0 on the first key frame read.
    keyCounter_ = -1;
    stepPending_ = 0;
    end_ = END_NONE;
    std::lock_guard<std::mutex> lock(fileLock_);
    std::FILE* file = nullptr;
    if (!index_->Load(indexPath) || !(file = OpenRegularStream(moviePath))) {
        dataPath_ = moviePath;
        // Named all the same: the pane of a file that cannot be played
        // still says whose it is.
        ParseFileName(moviePath);
        busy_ = 0;
        return 0;
    }
    if (file_)
        std::fclose(file_);
    file_ = file;
    dataPath_ = moviePath;
    ParseFileName(moviePath);
    // The file header is read past; no reader of recordings uses it.
    uint8_t bytes[kMovieFileHeaderSize];
    if (std::fread(bytes, 1, sizeof bytes, file_) == sizeof bytes)
        header_ = MovieFrameHeader::Decode(bytes);
    frameSeconds_ = index_->GetRecord(0).seconds; // the first frame comes next
    busy_ = 0;
    return 1;
}

void CMovieFileReader::Close()
{
    std::lock_guard<std::mutex> lock(fileLock_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool CMovieFileReader::HasFile() const
{
    std::lock_guard<std::mutex> lock(fileLock_);
    return file_ != nullptr;
}

void CMovieFileReader::ParseFileName(const std::string& path)
{
    // Only the file's own name counts: directories may hold points.
    const std::string name = BaseName(path);
    // The two characters 6 and 5 from the name's end give the channel, and the text between the
    // first and second points gives the name. "a.North.05.xyz" gives channel 5 and "North"; no
    // digits there leaves 0.
    channelIndex_ = 0;
    if (name.size() >= 6) {
        const char a = name[name.size() - 6], b = name[name.size() - 5];
        if (a >= '0' && a <= '9' && b >= '0' && b <= '9')
            channelIndex_ = (a - '0') * 10 + (b - '0');
    }
    channelName_.clear();
    const std::size_t first = name.find('.');
    if (first != std::string::npos) {
        const std::size_t next = name.find('.', first + 1);
        channelName_ = name.substr(first + 1, next == std::string::npos ? std::string::npos : next - first - 1);
    }
}

bool CMovieFileReader::SeekLocked(uint32_t offset)
{
    return file_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
}

int CMovieFileReader::ReadFrameLocked()
{
    if (!file_) {
        end_ = END_OF_FILE;
        return -1;
    }
    // The position before the read is kept so a refused frame can be placed in the index.
    framePosition_ = std::ftell(file_);
    const int result = ReadFrameRecord(file_, &header_, payload_.get());
    if (!ReadAFrameHeader(result)) {
        end_ = END_OF_FILE;
        return result;
    }
    frameSeconds_ = header_.seconds;
    if (header_.IsKeyFrame()) {
        ++keyCounter_;
        framesSinceKey_ = 0;
    } else {
        ++framesSinceKey_;
    }
    // Anything short of a whole record ends the file for the caller, even when a frame header was
    // read.
    end_ = result == kRecordWhole ? END_NONE : END_OF_FILE;
    return result;
}

int CMovieFileReader::PassOverRefusedLocked(int result, int stepRecord)
{
    if (result != kFrameRefused)
        return result;
    const RefusedFrameMove move =
        MoveOnFromRefusedFrame(stepRecord, index_->RecordAfter(framePosition_), index_->Count());
    if (move.keyCounter >= 0)
        keyCounter_ = move.keyCounter;
    // The end is cleared only when the walk goes on and needs no seek or its seek succeeds;
    // otherwise the file stays ended.
    if (move.goesOn && (move.seekRecord < 0 || SeekLocked(index_->GetOffset(move.seekRecord))))
        end_ = END_NONE;
    return result;
}

int CMovieFileReader::ReadFrame()
{
    std::lock_guard<std::mutex> lock(fileLock_);
    return ReadFrameLocked();
}

int CMovieFileReader::ReadNext()
{
    if (busy_.load())
        return 0;
    switch (state_.load()) {
    case STATE_RESET:
    case STATE_PAUSE: return 0;
    case STATE_PLAY: {
        std::lock_guard<std::mutex> lock(fileLock_);
        return PassOverRefusedLocked(ReadFrameLocked(), -1);
    }
    case STATE_FAST_FORWARD: {
        std::lock_guard<std::mutex> lock(fileLock_);
        const int counter = keyCounter_ += step_.load();
        const uint32_t offset = index_->GetOffset(counter);
        // An offset of 0 means no such record: the step is undone and the end reported, so the
        // caller can move to the next file.
        if (offset == 0) {
            keyCounter_ -= step_.load();
            end_ = END_OF_FILE;
            return 0;
        }
        SeekLocked(offset);
        return PassOverRefusedLocked(ReadFrameLocked(), counter);
    }
    case STATE_REWIND: {
        std::lock_guard<std::mutex> lock(fileLock_);
        // A key frame read adds one to the counter, so subtracting step + 1 goes back step
        // records. With step 1 and the counter at 10, record 8 is read (counter 9), then record 7.
        const int counter = keyCounter_ -= step_.load() + 1;
        const uint32_t offset = index_->GetOffset(counter);
        if (offset == 0) {
            keyCounter_ = 0;
            end_ = END_AT_START;
            return 0;
        }
        SeekLocked(offset);
        return PassOverRefusedLocked(ReadFrameLocked(), counter);
    }
    case STATE_STEP_FORWARD:
    case STATE_STEP: {
        int expected = 1;
        // The first call after a press returns 1 and clears the flag; later calls return 0 until
        // the next press.
        return stepPending_.compare_exchange_strong(expected, 0) ? 1 : 0;
    }
    default: {
        std::lock_guard<std::mutex> lock(fileLock_);
        return PassOverRefusedLocked(ReadFrameLocked(), -1);
    }
    }
}

void CMovieFileReader::Reset()
{
    end_ = END_NONE;
    state_ = STATE_RESET;
    keyCounter_ = 0;
    {
        std::lock_guard<std::mutex> lock(fileLock_);
        const uint32_t offset = index_->GetOffset(0);
        // An index with no first offset leaves the stream and the frame time as they were.
        if (offset != 0) {
            SeekLocked(offset);
            frameSeconds_ = index_->GetRecord(0).seconds;
        }
    }
    step_ = 1;
}

void CMovieFileReader::Play()
{
    state_ = STATE_PLAY;
    step_ = 1;
}

void CMovieFileReader::Pause()
{
    state_ = STATE_PAUSE;
    step_ = 1;
    stepPending_ = 0;
}

int CMovieFileReader::StepForward()
{
    state_ = STATE_STEP_FORWARD;
    step_ = 1;
    int result;
    {
        // A refused frame has no picture to show: the press passes it over
        // as play does and shows the next key frame the index lists.
        std::lock_guard<std::mutex> lock(fileLock_);
        do
            result = PassOverRefusedLocked(ReadFrameLocked(), -1);
        while (result == kFrameRefused && end_.load() == END_NONE);
    }
    // The press becomes visible to ReadNext only after its frame has been read.
    stepPending_ = 1;
    return result;
}

int CMovieFileReader::Step()
{
    state_ = STATE_STEP;
    step_ = 1;
    // Nothing is read here; ReadNext reports 1 once with no new read.
    stepPending_ = 1;
    return 1;
}

void CMovieFileReader::SeekRecord(int i)
{
    std::lock_guard<std::mutex> lock(fileLock_);
    SeekLocked(index_->GetOffset(i));
}

void CMovieFileReader::SeekLastKeyFrame()
{
    std::lock_guard<std::mutex> lock(fileLock_);
    const int last = index_->Count() - 1;
    keyCounter_ = last;
    SeekLocked(index_->GetOffset(last));
    state_ = STATE_REWIND;
    frameSeconds_ = index_->GetRecord(std::max(0, last - (step_.load() + 1))).seconds; // what a rewind reads next
}

void CMovieFileReader::SeekTime(int32_t second, uint32_t microseconds)
{
    std::lock_guard<std::mutex> lock(fileLock_);
    if (index_->Count() == 0) {
        end_ = END_OF_FILE;
        return;
    }
    const int counter = index_->FindTime(-1, -1, second, microseconds);
    keyCounter_ = counter;
    const uint32_t offset = index_->GetOffset(counter);
    // A found record with no offset leaves the stream where it was; the file counts as ended only
    // when the index's last offset is 0 as well.
    if (offset > 0) {
        SeekLocked(offset);
        frameSeconds_ = index_->GetRecord(counter).seconds;
    } else
        end_ = index_->LastOffset() == 0 ? END_OF_FILE : END_NONE;
}

} // namespace vyrmovie
