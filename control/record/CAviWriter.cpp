/*
 * Builds AVI files in two temporary files and joins them on close. Open claims a name by creating
 * "<name>.str" and "<name>.idx" exclusively, then writes zeroed room for the header and the first
 * frame. Each AddFrame appends an "00dc" chunk to the data file and a 16-byte entry to the index
 * file. Close writes the header over the room and appends an "idx1" chunk copied from the index
 * file; after a write fault it rebuilds the index from the chunks on disk instead. It then renames
 * the data file.
 */
#include "CAviWriter.h"

#include "control/record/MovieFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyrdax {

namespace {

constexpr char kJunkText[] = "This Movie File was made by VEK in Brightfen...";
// The list sizes nest to fill the header exactly. hdrl holds 4 + (8 + 56) + (8 + 4244) + (8 + 260)
// = 4588 bytes, so after the 12-byte RIFF head and its own 8 bytes it ends at 4608, and the tail
// JUNK of 8 + 1528 brings the header to 6144.
constexpr uint32_t kHdrlListSize = 4588;
constexpr uint32_t kStrlListSize = 4244;
constexpr uint32_t kStreamJunkSize = 4120;
constexpr uint32_t kOdmlListSize = 260;
constexpr uint32_t kDmlhSize = 248;
constexpr uint32_t kTailJunkSize = 1528;
constexpr uint32_t kIdx1Head = 8;

// The final index copy of every writer goes through one buffer, one at a time.
std::mutex& IndexCopyLock()
{
    static std::mutex lock;
    return lock;
}

// Writes little-endian fields at a running position into a buffer the caller has zeroed; Skip and
// the tail of Junk leave those zeros in place.
class HeaderBuilder {
public:
    explicit HeaderBuilder(uint8_t* out) : out_(out) {}
    void Tag(const char* fourcc) { std::memcpy(out_ + at_, fourcc, 4), at_ += 4; }
    void U32(uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            out_[at_++] = static_cast<uint8_t>(v >> (8 * k));
    }
    void U16(uint16_t v)
    {
        out_[at_++] = static_cast<uint8_t>(v);
        out_[at_++] = static_cast<uint8_t>(v >> 8);
    }
    // `size` bytes: the text with its terminating zero, then zeros.
    void Junk(uint32_t size)
    {
        std::memcpy(out_ + at_, kJunkText, sizeof kJunkText);
        at_ += size;
    }
    void Skip(uint32_t size) { at_ += size; }
    std::size_t At() const { return at_; }

private:
    uint8_t* out_;
    std::size_t at_ = 0;
};

bool WriteAll(std::FILE* file, const void* data, std::size_t size)
{
    // A zero size succeeds without calling fwrite, whose result of 0 would otherwise read as a
    // failure.
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Renames `from` to `to` only when no file is called `to` (errno EEXIST).
bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE an existing target fails with EEXIST. EINVAL (a file system without
    // the flag) and ENOSYS (a kernel without renameat2) fall through to the link, and any other
    // error is final.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link fails on a taken name too.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

void PutLE32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<uint8_t>(v >> (8 * k));
}

bool WriteAllAt(int fd, const uint8_t* data, std::size_t size, uint64_t at)
{
    // Short writes advance the data, size and position, EINTR retries, and a zero return counts as
    // failure so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

CAviWriter::~CAviWriter()
{
    Abandon();
}

std::array<uint8_t, CAviWriter::kHeaderSize + CAviWriter::kMoviListHead>
CAviWriter::Header(uint32_t frameCount, uint32_t width, uint32_t height, uint32_t microsecondsPerFrame,
                   uint32_t movieDataSize)
{
    std::array<uint8_t, kHeaderSize + kMoviListHead> bytes{};
    HeaderBuilder h(bytes.data());
    h.Tag("RIFF");
    // The RIFF size counts every byte after its first 8; the idx1 head's 8 bytes make up for them.
    // For 10 frames with 5000 bytes of chunks it is 6144 + 12 + 5000 + 160 = 11316.
    h.U32(kHeaderSize + kMoviListHead + movieDataSize + kIndexEntrySize * frameCount);
    h.Tag("AVI ");
    h.Tag("LIST");
    h.U32(kHdrlListSize);
    h.Tag("hdrl");
    h.Tag("avih");
    h.U32(56);
    h.U32(microsecondsPerFrame);
    h.U32(0); // max bytes per second
    h.U32(0); // padding granularity
    h.U32(16); // has an index
    h.U32(frameCount);
    h.U32(0); // initial frames
    h.U32(1); // streams
    h.U32(0); // suggested buffer size
    h.U32(width);
    h.U32(height);
    h.Skip(16);
    h.Tag("LIST");
    h.U32(kStrlListSize);
    h.Tag("strl");
    h.Tag("strh");
    h.U32(56);
    h.Tag("vids");
    h.Tag("divx");
    h.U32(0); // flags
    h.U16(0); // priority
    h.U16(0); // language
    h.U32(0); // initial frames
    // With scale 1000 the rate is 10^9 / microseconds per frame: 33333 gives 30000 (30.000 frames
    // per second), and 133333 gives 7500 (7.5).
    h.U32(1000); // scale
    // Thousandths of a frame per second: whole frames per second would make
    // 7.5 or 29.97 frames per second play 7 % or 3 % slow.
    h.U32(microsecondsPerFrame ? static_cast<uint32_t>(1000000000ull / microsecondsPerFrame) : 0);
    h.U32(0); // start
    h.U32(frameCount);
    h.U32(65535); // suggested buffer size
    h.U32(10000); // quality
    h.U32(0); // sample size
    h.U16(0);
    h.U16(0);
    h.U16(static_cast<uint16_t>(width));
    h.U16(static_cast<uint16_t>(height));
    h.Tag("strf");
    h.U32(40);
    h.U32(40);
    h.U32(width);
    h.U32(height);
    h.U16(1);
    h.U16(24);
    h.Tag("DX50");
    h.U32(width * height * 6);
    h.Skip(16);
    h.Tag("JUNK");
    h.U32(kStreamJunkSize);
    h.Junk(kStreamJunkSize);
    h.Tag("LIST");
    h.U32(kOdmlListSize);
    h.Tag("odml");
    h.Tag("dmlh");
    h.U32(kDmlhSize);
    h.U32(1);
    h.Skip(kDmlhSize - 4);
    h.Tag("JUNK");
    h.U32(kTailJunkSize);
    h.Junk(kTailJunkSize);
    h.Tag("LIST");
    // The movi list size counts its "movi" fourcc as well as the chunks, which is why chunk
    // offsets start at 4.
    h.U32(movieDataSize + 4);
    h.Tag("movi");
    return bytes;
}

uint32_t CAviWriter::IndexedLength(const uint8_t* frame, uint32_t size)
{
    uint32_t length = size;
    // At most three trailing zeros are dropped, and never past an empty frame: a 100-byte frame
    // ending in four zeros is indexed as 97 bytes, and one ending 1 0 0 as 98.
    for (int k = 0; k < 3 && length > 0 && frame[length - 1] == 0; ++k)
        --length;
    return length;
}

bool CAviWriter::WouldOverflow(uint32_t size) const
{
    // Projects the file as it would be with this frame: its chunk (8-byte head, payload, pad byte
    // for an odd size), the idx1 head and one more entry, all summed in 64 bits. A 101-byte frame
    // adds a 110-byte chunk.
    const uint64_t chunk = 8 + uint64_t{size} + (size & 1);
    const uint64_t fileSize = uint64_t{kHeaderSize} + kMoviListHead + movieDataSize_ + chunk + kIdx1Head +
                              uint64_t{kIndexEntrySize} * (uint64_t{frameCount_} + 1);
    return fileSize > largestFile_;
}

bool CAviWriter::CreateFilesFor(const std::string& finalName)
{
    // Created anew, never over the files of another recording of the name:
    // neither a finished one nor one still being written.
    if (::access(finalName.c_str(), F_OK) == 0) {
        errno = EEXIST;
        return false;
    }
    data_ = std::fopen(DataPath(finalName).c_str(), "w+bxe");
    if (!data_)
        return false;
    index_ = std::fopen(IndexPath(finalName).c_str(), "w+bxe");
    if (!index_) {
        // errno is kept across fclose and remove so the caller still sees why the index file
        // failed, and the data file just made goes so no half pair stays.
        const int error = errno;
        std::fclose(data_);
        data_ = nullptr;
        std::remove(DataPath(finalName).c_str());
        errno = error;
        return false;
    }
    return true;
}

int CAviWriter::Open(const std::string& finalName, int width, int height, const uint8_t* frame, uint32_t size)
{
    Abandon();
    // A taken recording name moves on to its next free second, as a movie
    // file's does.
    openName_ = vyrmovie::ClaimFreeRecordingName(
        finalName, [this](const std::string& candidate) { return CreateFilesFor(candidate); });
    if (openName_.empty())
        return 0;
    dataPath_ = DataPath(openName_);
    indexPath_ = IndexPath(openName_);
    width_ = static_cast<uint32_t>(width);
    height_ = static_cast<uint32_t>(height);
    frameCount_ = 0;
    movieDataSize_ = 0;
    // The first entry's offset is 4, and a 101-byte first frame moves the next one to 4 + 110 =
    // 114.
    nextOffset_ = 4;
    writeFailed_ = false;
    const std::vector<uint8_t> room(kHeaderSize + kMoviListHead, 0);
    if (!WriteAll(data_, room.data(), room.size()) || !WriteChunk(frame, size, true)) {
        Abandon();
        return 0;
    }
    return 1;
}

bool CAviWriter::WriteChunk(const uint8_t* frame, uint32_t size, bool keyFrame)
{
    uint8_t head[8] = {'0', '0', 'd', 'c'};
    PutLE32(head + 4, size);
    // An odd payload gets one zero byte so the next chunk starts at an even offset. That byte
    // counts in the chunk length but not in the indexed length.
    static const uint8_t pad = 0;
    uint8_t entry[kIndexEntrySize] = {'0', '0', 'd', 'c'};
    PutLE32(entry + 4, keyFrame ? kKeyFrameFlag : 0);
    PutLE32(entry + 8, nextOffset_);
    PutLE32(entry + 12, IndexedLength(frame, size));
    // The counters move only once all four writes pass, so after a failure they still describe the
    // last whole frame, even if part of this one reached the stream.
    if (!WriteAll(data_, head, sizeof head) || !WriteAll(data_, frame, size) ||
        ((size & 1) && !WriteAll(data_, &pad, 1)) || !WriteAll(index_, entry, sizeof entry)) {
        writeFailed_ = true;
        return false;
    }
    const uint32_t chunk = 8 + size + (size & 1);
    ++frameCount_;
    movieDataSize_ += chunk;
    nextOffset_ += chunk;
    return true;
}

int CAviWriter::AddFrame(const uint8_t* frame, uint32_t size)
{
    if (!IsOpen())
        return 0;
    // Intra frames have 0 in the two top bits of the byte after the start code.
    const bool keyFrame = size > 4 && frame[4] < 64;
    return WriteChunk(frame, size, keyFrame) ? 1 : 0;
}

bool CAviWriter::Finish(uint32_t microsecondsPerFrame)
{
    // The header goes over the zeroed room at offset 0 with the final counts; the data stream then
    // returns to its end for the index.
    const auto header = Header(frameCount_, width_, height_, microsecondsPerFrame, movieDataSize_);
    if (std::fseek(data_, 0, SEEK_SET) != 0 || !WriteAll(data_, header.data(), header.size()))
        return false;
    std::lock_guard<std::mutex> lock(IndexCopyLock());
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[kIndexCopyPiece]);
    // The index stream is flushed before it is read back, or entries still in its buffer would be
    // missing from the copy.
    if (std::fflush(index_) != 0 || std::fseek(data_, 0, SEEK_END) != 0 || std::fseek(index_, 0, SEEK_SET) != 0)
        return false;
    uint8_t head[kIdx1Head] = {'i', 'd', 'x', '1'};
    PutLE32(head + 4, kIndexEntrySize * frameCount_);
    if (!WriteAll(data_, head, sizeof head))
        return false;
    std::size_t left = std::size_t{kIndexEntrySize} * frameCount_;
    while (left > 0) {
        const std::size_t piece = left < kIndexCopyPiece ? left : kIndexCopyPiece;
        if (std::fread(buffer.get(), 1, piece, index_) != piece || !WriteAll(data_, buffer.get(), piece))
            return false;
        left -= piece;
    }
    return std::fflush(data_) == 0;
}

bool CAviWriter::FinishWrittenFrames(uint32_t microsecondsPerFrame)
{
    // What the streams still hold never reaches the files: only the chunks
    // on disk count, and each gets its index entry again from its bytes (the
    // temporary index may not have reached the disk at all).
    std::fflush(data_);
    // The fflush is a last try at writing buffered bytes. __fpurge then drops what a failed flush
    // left, so neither fclose writes it after the rebuilt index.
    __fpurge(data_);
    __fpurge(index_);
    const int data = fileno(data_);
    struct stat st {};
    if (::fstat(data, &st) != 0 || ::ftruncate(fileno(index_), 0) != 0)
        return false;
    // This is the file position of the "movi" fourcc, 6144 + 12 - 4 = 6152; chunk offsets counted
    // from 4 add to it.
    const uint64_t movi = kHeaderSize + kMoviListHead - 4; // where chunk offsets count from
    std::vector<uint8_t> entries;
    std::vector<uint32_t> dataSizes; // the movie data size with each frame
    uint8_t head[8], start[5] = {}, tail[3];
    // The walk stops at the first chunk whose end, pad included, lies past the file's size or
    // whose bytes cannot be read, so a torn last chunk is left out.
    for (uint64_t offset = 4; ::pread(data, head, sizeof head, static_cast<off_t>(movi + offset)) == sizeof head;) {
        const uint32_t size = ReadLE32(head + 4);
        const uint64_t end = offset + 8 + size + (size & 1);
        const std::size_t last = std::min<uint32_t>(size, sizeof tail);
        if (movi + end > static_cast<uint64_t>(st.st_size) ||
            (size > 4 && ::pread(data, start, sizeof start, static_cast<off_t>(movi + offset + 8)) != sizeof start) ||
            ::pread(data, tail, last, static_cast<off_t>(movi + offset + 8 + size - last)) != static_cast<ssize_t>(last))
            break;
        uint32_t indexed = size;
        for (std::size_t k = last; k > 0 && tail[k - 1] == 0; --k)
            --indexed;
        uint8_t entry[kIndexEntrySize] = {'0', '0', 'd', 'c'};
        // The first chunk is indexed as key, as Open told WriteChunk; the rest use AddFrame's test
        // on the fifth byte.
        PutLE32(entry + 4, entries.empty() || (size > 4 && start[4] < 64) ? kKeyFrameFlag : 0);
        PutLE32(entry + 8, static_cast<uint32_t>(offset));
        PutLE32(entry + 12, indexed);
        entries.insert(entries.end(), entry, entry + sizeof entry);
        // The data size with each frame counts chunk bytes only: a first frame of 101 bytes ends
        // at 114 and gives 110.
        dataSizes.push_back(static_cast<uint32_t>(end - 4));
        offset = end;
    }
    // Frames at the end give their room while the index finds none.
    std::size_t frames = dataSizes.size();
    // Each try truncates the data file after the last kept frame, then writes the header, the idx1
    // head and the entries at fixed positions. The first try keeps every chunk found.
    while (frames > 0) {
        const uint32_t dataSize = dataSizes[frames - 1];
        const uint64_t end = uint64_t{kHeaderSize} + kMoviListHead + dataSize;
        const auto header = Header(static_cast<uint32_t>(frames), width_, height_, microsecondsPerFrame, dataSize);
        uint8_t idx1[kIdx1Head] = {'i', 'd', 'x', '1'};
        PutLE32(idx1 + 4, static_cast<uint32_t>(kIndexEntrySize * frames));
        if (::ftruncate(data, static_cast<off_t>(end)) == 0 && WriteAllAt(data, header.data(), header.size(), 0) &&
            WriteAllAt(data, idx1, sizeof idx1, end) &&
            WriteAllAt(data, entries.data(), kIndexEntrySize * frames, end + sizeof idx1)) {
            frameCount_ = static_cast<uint32_t>(frames);
            movieDataSize_ = dataSize;
            return true;
        }
        // After a failed try, trailing frames are dropped until the kept data ends at least the
        // index size plus 4096 bytes before the failed try's end. With 1000 frames that is 8 +
        // 16000 + 4096 = 20104 bytes.
        const uint64_t room = sizeof idx1 + kIndexEntrySize * frames + 4096;
        while (frames > 0 && dataSizes[frames - 1] + room > dataSize)
            --frames;
    }
    return false;
}

int CAviWriter::Close(const std::string& finalName, int framesPerSecondTimes100)
{
    closeWriteFailed_ = false;
    finalName_.clear();
    if (!IsOpen())
        return 0;
    uint32_t microsecondsPerFrame = kDefaultMicrosecondsPerFrame;
    if (framesPerSecondTimes100 > 0)
        microsecondsPerFrame = static_cast<uint32_t>(100000000 / framesPerSecondTimes100);
    if (microsecondsPerFrame == 0)
        microsecondsPerFrame = 1;
    const bool whole = !writeFailed_ && Finish(microsecondsPerFrame);
    // A failed Finish after clean writes also falls back to the frames found on disk.
    const bool written = whole || FinishWrittenFrames(microsecondsPerFrame);
    const bool dataClosed = std::fclose(data_) == 0;
    std::fclose(index_);
    data_ = index_ = nullptr;
    // The index file goes whatever happened; the data file goes only when nothing could be
    // finished or closing it failed.
    std::remove(indexPath_.c_str());
    closeWriteFailed_ = !whole || !dataClosed;
    if (!written || !dataClosed) {
        std::remove(dataPath_.c_str());
        return 0;
    }
    // A name that another file has is never replaced: a recording name gets
    // the next free second, as a movie file does.
    finalName_ = vyrmovie::ClaimFreeRecordingName(
        finalName, [this](const std::string& candidate) { return RenameWithoutReplacing(dataPath_, candidate); });
    return finalName_.empty() ? 0 : 1;
}

void CAviWriter::CloseFiles()
{
    if (data_)
        std::fclose(data_);
    if (index_)
        std::fclose(index_);
    data_ = index_ = nullptr;
}

void CAviWriter::Abandon()
{
    // Paths are removed only while files are held, so an Abandon after Close, or the destructor,
    // leaves the renamed or kept data file alone.
    const bool hadFiles = data_ || index_;
    CloseFiles();
    if (hadFiles) {
        std::remove(dataPath_.c_str());
        std::remove(indexPath_.c_str());
    }
}

} // namespace vyrdax
