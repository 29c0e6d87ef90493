#include "CBackupMaker.h"

#include "control/record/MovieRecords.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vyrdax {

using vyrmovie::IndexRecord;
using vyrmovie::MovieFileHeader;
using vyrmovie::MovieFrameHeader;

namespace {

// A recording mapped into memory: payloads go to the backup file straight
// from the page cache, as cp copies, with only the headers rewritten.
struct MappedFile {
    explicit MappedFile(const std::string& path)
    {
        const int fd = vyrmovie::OpenRegularToRead(path);
        if (fd < 0)
            return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                data = static_cast<const uint8_t*>(p);
                size = static_cast<std::size_t>(st.st_size);
                ::madvise(p, size, MADV_SEQUENTIAL);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (data)
            ::munmap(const_cast<uint8_t*>(data), size);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};

// After a write that failed (a full disk), makes what a channel's backup
// files hold agree: the movie file is cut back to its last whole frame, and
// its index holds a record for every key frame on file (the records still
// waiting are written from the frames themselves). When the disk has no room
// even for those records, the movie file is cut back further, to its first
// key frame without one. A file left with no whole frame goes with its index.
// Only the files the backup created are touched: whatever else has come to
// stand under their names stays as it is.
void CutBackToWholeFrames(const BackupTarget& target, const std::string& movieName, const std::string& indexName)
{
    const int movie = target.Reopen(movieName);
    if (movie < 0)
        return;
    struct KeyFrame {
        uint64_t offset;
        IndexRecord record;
    };
    std::vector<KeyFrame> keys;
    uint64_t end = 0;
    struct stat st {};
    if (::fstat(movie, &st) == 0 && static_cast<uint64_t>(st.st_size) >= vyrmovie::kMovieFileHeaderSize) {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t at = vyrmovie::kMovieFileHeaderSize;
        uint8_t bytes[vyrmovie::kMovieFrameHeaderSize];
        while (size - at >= vyrmovie::kMovieFrameHeaderSize &&
               ::pread(movie, bytes, sizeof bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof bytes)) {
            const MovieFrameHeader header = MovieFrameHeader::Decode(bytes);
            const uint64_t length = header.Length();
            if (header.marker != vyrmovie::kFrameMarker || length > vyrmovie::kMaxFramePayload ||
                size - at - vyrmovie::kMovieFrameHeaderSize < length)
                break;
            if (header.IsKeyFrame())
                keys.push_back(KeyFrame{at, IndexRecord{header.seconds, header.microseconds, static_cast<uint32_t>(at)}});
            at += vyrmovie::kMovieFrameHeaderSize + length;
        }
        end = at;
    }

    // The records on file that point at whole frames stay; the ones of the
    // key frames after them are written anew.
    std::size_t kept = 0;
    const int index = target.Reopen(indexName);
    if (index >= 0) {
        uint8_t record[vyrmovie::kIndexRecordSize];
        while (kept < keys.size() &&
               ::pread(index, record, sizeof record, static_cast<off_t>(kept * sizeof record)) ==
                   static_cast<ssize_t>(sizeof record) &&
               IndexRecord::Decode(record).offset == keys[kept].offset)
            ++kept;
        std::vector<uint8_t> waiting((keys.size() - kept) * vyrmovie::kIndexRecordSize);
        for (std::size_t k = kept; k < keys.size(); ++k)
            keys[k].record.Encode(waiting.data() + (k - kept) * vyrmovie::kIndexRecordSize);
        const off_t from = static_cast<off_t>(kept * vyrmovie::kIndexRecordSize);
        std::size_t done = 0;
        while (done < waiting.size()) {
            const ssize_t n = ::pwrite(index, waiting.data() + done, waiting.size() - done,
                                       from + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done == waiting.size())
            kept = keys.size();
        else if (kept < keys.size())
            end = keys[kept].offset; // the frames from the first key frame without a record go
        if (::ftruncate(index, static_cast<off_t>(kept * vyrmovie::kIndexRecordSize)) != 0) {
            // Shrinking a file needs no room; there is nothing more to do.
        }
        ::close(index);
    } else if (!keys.empty()) {
        end = vyrmovie::kMovieFileHeaderSize; // no index can be written: no frame stays
    }
    if (::ftruncate(movie, static_cast<off_t>(end)) != 0) {
        // As above; a file that keeps no whole frame goes anyway.
    }
    ::close(movie);
    if (end <= vyrmovie::kMovieFileHeaderSize) {
        target.Remove(movieName);
        target.Remove(indexName);
    }
}

// Gathers many small pieces and writes them with few system calls. Pieces
// added by copy live in the writer; pieces added in place must outlive the
// next Flush.
class BatchWriter {
public:
    ~BatchWriter()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    // A new file, or one to append to that must be there already. Never
    // through a link, nor over a file the backup did not make. Only a plain
    // file: the open of a FIFO put at the path would wait for a reader for
    // ever, and the backup with it, and a program closing waits for the
    // backup.
    bool Open(const std::string& path, bool fresh)
    {
        fd_ = ::open(path.c_str(),
                     O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (fresh ? O_CREAT | O_EXCL : O_APPEND), 0666);
        if (fd_ < 0)
            return false;
        struct stat st {};
        const int flags = ::fcntl(fd_, F_GETFL);
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
            ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        return true;
    }
    int Descriptor() const { return fd_; }
    // Each time this writer's pieces reach the disk, `follower`'s go right
    // after them: an index never more than one block behind its movie file.
    void Lead(BatchWriter* follower) { follower_ = follower; }
    bool Add(const uint8_t* bytes, std::size_t length)
    {
        if (copied_.size() + length > copied_.capacity() && !Flush())
            return false;
        if (copied_.capacity() == 0)
            copied_.reserve(kCopiedBytes);
        // Pieces point into copied_, which never moves between flushes.
        const std::size_t at = copied_.size();
        copied_.insert(copied_.end(), bytes, bytes + length);
        return Push(copied_.data() + at, length);
    }
    bool AddInPlace(const uint8_t* bytes, std::size_t length) { return length == 0 || Push(bytes, length); }
    bool Flush()
    {
        std::size_t done = 0;
        while (done < pieces_.size()) {
            const int count = static_cast<int>(std::min<std::size_t>(pieces_.size() - done, IOV_MAX));
            const ssize_t n = ::writev(fd_, pieces_.data() + done, count);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Fail();
            }
            // Steps past what was written, part of a piece included.
            std::size_t left = static_cast<std::size_t>(n);
            while (left > 0 && done < pieces_.size()) {
                iovec& piece = pieces_[done];
                const std::size_t take = std::min(left, piece.iov_len);
                piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + take;
                piece.iov_len -= take;
                left -= take;
                if (piece.iov_len == 0)
                    ++done;
            }
            if (n == 0)
                return Fail();
        }
        pieces_.clear();
        copied_.clear();
        return !follower_ || follower_->Flush();
    }
    // Writes what is gathered and closes; false when anything was lost.
    bool Close()
    {
        bool ok = Flush();
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        return ok;
    }

private:
    static constexpr std::size_t kCopiedBytes = 64 * 1024;
    static constexpr std::size_t kPieces = 4096;
    bool Push(const uint8_t* bytes, std::size_t length)
    {
        pieces_.push_back(iovec{const_cast<uint8_t*>(bytes), length});
        return pieces_.size() < kPieces || Flush();
    }
    bool Fail()
    {
        pieces_.clear();
        copied_.clear();
        return false;
    }
    int fd_ = -1;
    BatchWriter* follower_ = nullptr;
    std::vector<iovec> pieces_;
    std::vector<uint8_t> copied_;
};

std::atomic<CBackupMaker::StageHook> stageHookForTests{nullptr};

} // namespace

void CBackupMaker::SetStageHookForTests(StageHook hook)
{
    stageHookForTests = hook;
}

void CBackupMaker::AtStage(Stage stage, int channel, const std::string& folder)
{
    if (const StageHook hook = stageHookForTests.load())
        hook(stage, channel, folder);
}

void StampBirthTime(const std::string& path)
{
#ifdef STATX_BTIME
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = sx.stx_btime.tv_sec;
    times[1].tv_nsec = sx.stx_btime.tv_nsec;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
#else
    (void)path;
#endif
}

CBackupMaker::CBackupMaker(std::string recordDirectory, std::time_t start, std::time_t end, uint64_t largestFile)
    : recordDirectory_(std::move(recordDirectory)), start_(start), end_(end),
      largestFile_(std::min(largestFile, kLargestFile))
{
}

void CBackupMaker::ForEachDay(const std::function<void(int, int, int)>& visit) const
{
    std::tm first{}, last{};
    localtime_r(&start_, &first);
    localtime_r(&end_, &last);
    // Calendar dates, not 86,400-second steps: a daylight-saving night
    // neither skips nor repeats a day.
    std::tm day{};
    day.tm_year = first.tm_year;
    day.tm_mon = first.tm_mon;
    day.tm_mday = first.tm_mday;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    auto key = [](const std::tm& t) { return (t.tm_year * 13 + t.tm_mon) * 32 + t.tm_mday; };
    while (key(day) <= key(last)) {
        visit(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
        ++day.tm_mday;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        std::mktime(&day);
    }
}

int64_t CBackupMaker::EstimateIndex(const std::string& indexPath)
{
    if (!index_.Load(indexPath) || start_ == end_ || index_.Count() == 0)
        return 0;
    const int count = index_.Count();
    int first = -1;
    for (int i = 0; i < count; ++i)
        if (index_.GetRecord(i).seconds >= start_) {
            first = i;
            break;
        }
    if (first < 0)
        return 0;
    const uint32_t firstOffset = index_.GetOffset(first);
    if (firstOffset == 0 || firstOffset == 0xFFFFFFFFu)
        return 0;
    uint32_t lastOffset = 32;
    for (int i = count - 1; i >= 0; --i)
        if (index_.GetRecord(i).seconds <= end_) {
            lastOffset = index_.GetOffset(i);
            break;
        }
    // A range that ends before the first key frame it starts from adds
    // nothing rather than a negative size.
    if (lastOffset <= firstOffset)
        return 0;
    return (static_cast<int64_t>(lastOffset) - firstOffset) / 1024;
}

int64_t CBackupMaker::EstimateKiB()
{
    int64_t total = 0;
    ForEachDay([&](int year, int month, int day) {
        // The catalogue lists recordings only; each one's index lies beside it.
        catalog_.FindRecordingFile(recordDirectory_, year, month, day);
        for (int ch = 0; ch < kChannels; ++ch)
            for (const std::string& path : catalog_.ChannelFiles(ch))
                total += EstimateIndex(vyrmovie::IndexPathFor(path));
    });
    return total;
}

bool CBackupMaker::Run(const std::string& folder, const std::atomic<bool>& stop)
{
    BackupTarget target;
    return target.Open(folder) && Run(target, stop);
}

bool CBackupMaker::Run(BackupTarget& target, const std::atomic<bool>& stop)
{
    writePosition_.fill(vyrmovie::kMovieFileHeaderSize);
    indexSize_.fill(0);
    full_.fill(false);
    bool ok = true;
    ForEachDay([&](int year, int month, int day) {
        if (!ok)
            return;
        catalog_.FindRecordingFile(recordDirectory_, year, month, day);
        for (int ch = 0; ch < kChannels && ok; ++ch)
            for (const std::string& path : catalog_.ChannelFiles(ch)) {
                if (stop.load() || CopyFrames(path, ch, target, stop) == CopyResult::Failed) {
                    ok = false;
                    break;
                }
            }
    });
    const bool allFitted = std::none_of(full_.begin(), full_.end(), [](bool full) { return full; });
    // Files already open take writes after they or their folder have gone:
    // only the folder itself tells whether each stands whole at its path.
    return ok && allFitted && !stop.load() && target.Intact();
}

CBackupMaker::CopyResult CBackupMaker::CopyFrames(const std::string& moviePath, int channel, BackupTarget& target,
                                                  const std::atomic<bool>& stop)
{
    if (!index_.Load(vyrmovie::IndexPathFor(moviePath)))
        return CopyResult::Done;
    int first = -1;
    for (int i = 0; i < index_.Count(); ++i)
        if (index_.GetRecord(i).seconds >= start_) {
            first = i;
            break;
        }
    if (first < 0 || index_.GetOffset(first) == 0 || full_[static_cast<std::size_t>(channel)])
        return CopyResult::Done;

    // A recording that cannot be read is passed over; a backup file that
    // cannot be written ends the backup.
    const MappedFile source(moviePath);
    if (!source.data)
        return CopyResult::Done;
    const uint8_t* const data = source.data;
    const std::size_t size = source.size;
    std::size_t at = index_.GetOffset(first);

    // The backup files are opened at the first frame to copy, so a channel
    // with nothing in the range leaves no empty files behind.
    const std::string movieName = vyrmovie::BaseName(vyrmovie::BackupMovieFile("", channel));
    const std::string indexName = vyrmovie::BaseName(vyrmovie::BackupIndexFile("", channel));
    const std::string moviePathOut = target.PathOf(movieName);
    const std::string indexPathOut = target.PathOf(indexName);
    BatchWriter movie, index;
    movie.Lead(&index);
    bool written = true;
    uint64_t& position = writePosition_[static_cast<std::size_t>(channel)];
    uint64_t& indexSize = indexSize_[static_cast<std::size_t>(channel)];
    int keyFramesOfPart = 0;
    while (written && !stop.load()) {
        MovieFrameHeader header;
        const int record = vyrmovie::FrameRecordAt(data, size, at, &header);
        // A header cut short (a file still being written) ends the copy at
        // the last whole frame.
        if (!vyrmovie::ReadAFrameHeader(record))
            break;
        // A damaged record loses its group, as in play-back: the copy goes
        // on where the readers go on.
        if (record != vyrmovie::kRecordWhole) {
            const vyrmovie::RefusedFrameMove move =
                vyrmovie::MoveOnFromRefusedFrame(-1, index_.RecordAfter(static_cast<int64_t>(at)), index_.Count());
            if (!move.goesOn)
                break;
            at = index_.GetOffset(move.seekRecord);
            continue;
        }
        if (header.seconds > end_)
            break;
        const uint32_t length = header.Length();
        if (position + vyrmovie::kMovieFrameHeaderSize + length > largestFile_) {
            // The channel's file ends with its last whole frame that the
            // index can address; its later frames are left out.
            full_[static_cast<std::size_t>(channel)] = true;
            break;
        }
        if (!movie.Open()) {
            // A run owns its files: the first file of a channel creates them
            // (a name taken already is a failed backup, never one written
            // over), the following ones append to the very files it made,
            // as it left them. A file gone, replaced or changed is a failed
            // backup, never one started anew without its header.
            const bool fresh = position == vyrmovie::kMovieFileHeaderSize;
            AtStage(fresh ? Stage::Channel : Stage::NextPart, channel, target.Folder());
            if (!target.FolderInPlace())
                return CopyResult::Failed;
            const bool movieOpen = movie.Open(moviePathOut, fresh);
            if (movieOpen && fresh)
                target.Created(movieName, movie.Descriptor());
            const bool indexOpen = movieOpen && index.Open(indexPathOut, fresh);
            if (indexOpen && fresh)
                target.Created(indexName, index.Descriptor());
            if (!indexOpen) {
                movie.Close();
                index.Close();
                if (fresh)
                    CutBackToWholeFrames(target, movieName, indexName);
                return CopyResult::Failed;
            }
            if (!fresh && (!target.Continues(movieName, movie.Descriptor(), position) ||
                           !target.Continues(indexName, index.Descriptor(), indexSize))) {
                movie.Close();
                index.Close();
                return CopyResult::Failed;
            }
        }
        if (header.IsKeyFrame() && ++keyFramesOfPart == 2)
            AtStage(Stage::WithinPart, channel, target.Folder());
        if (position == vyrmovie::kMovieFileHeaderSize) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            written = movie.Add(MovieFileHeader::ForBackup(header, local).bytes.data(), vyrmovie::kMovieFileHeaderSize);
        }
        const uint64_t frameAt = position;
        position += vyrmovie::kMovieFrameHeaderSize + length;
        header.year = static_cast<uint8_t>(header.year - 100);
        header.slot = static_cast<uint16_t>(channel);
        uint8_t bytes[vyrmovie::kMovieFrameHeaderSize];
        header.Encode(bytes);
        written = written && movie.Add(bytes, sizeof bytes) &&
                  movie.AddInPlace(data + at + vyrmovie::kMovieFrameHeaderSize, length);
        // A key frame's record follows its frame: no record on disk points
        // past the movie file on disk.
        if (written && header.IsKeyFrame()) {
            uint8_t out[vyrmovie::kIndexRecordSize];
            IndexRecord{header.seconds, header.microseconds, static_cast<uint32_t>(frameAt)}.Encode(out);
            written = index.Add(out, sizeof out);
            indexSize += sizeof out;
        }
        at += vyrmovie::kMovieFrameHeaderSize + length;
    }
    if (!movie.Open())
        return stop.load() ? CopyResult::Failed : CopyResult::Done;
    written = movie.Close() && written;
    AtStage(Stage::Index, channel, target.Folder());
    written = index.Close() && written;
    if (!written) {
        // A file cut short is no authentic copy of its range.
        CutBackToWholeFrames(target, movieName, indexName);
        return CopyResult::Failed;
    }
    target.Wrote(movieName, position);
    target.Wrote(indexName, indexSize);
    // Files already open take writes after they or their folder have gone:
    // only their paths tell, at once rather than after the whole range.
    if (!target.FolderInPlace() || !target.Whole(movieName) || !target.Whole(indexName))
        return CopyResult::Failed;
    StampBirthTime(moviePathOut);
    StampBirthTime(indexPathOut);
    return CopyResult::Done;
}

} // namespace vyrdax
