/*
 * Builds synthetic movie and index files byte by byte for the player tests, then damages or
 * retimes them. WriteChannel takes encoded frames from recordtest::EncodedFrames and puts a
 * 32-byte header from FrameHeader before each one. It then overwrites the first 32 bytes with a
 * file header that holds a save time and a CRC. It also writes one 12-byte index record per key
 * frame, pointing at that frame's header. FrameOffsets walks the headers by their 20-bit length
 * field, and RefuseFrame depends on that walk to find the frame it rewrites.
 */
#include "PlayerFolderWriter.h"

#include "RecordTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

namespace playertest {

// Stores the low 16 bits low byte first; any higher bits of v are dropped.
void Put16(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<std::size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t Get32(const std::vector<uint8_t>& b, std::size_t at)
{
    // The top byte is cast to uint32_t before its 24-bit shift, so the shift is not done on a
    // signed int.
    return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<std::size_t> FrameOffsets(const std::vector<uint8_t>& movie)
{
    std::vector<std::size_t> offsets;
    // Frames start after the 32-byte file header, and the loop stops once less than a full header
    // is left, so a truncated last frame still gets its offset.
    for (std::size_t at = 32; at + 32 <= movie.size();) {
        offsets.push_back(at);
        // Only the low 20 bits are the payload length; the key bit and slot bits higher up do not
        // change the step, so a length of 100 moves on 132 bytes.
        at += 32 + (Get32(movie, at + 4) & 0xFFFFF);
    }
    return offsets;
}

namespace {

std::vector<uint8_t> FrameHeader(const ChannelFiles& files, std::size_t length, bool key, int32_t seconds,
                                 uint32_t micro)
{
    std::vector<uint8_t> h(32, 0);
    Put16(h, 0, 0xFFFF);
    // Length goes in bits 0..19, bit 21 marks a non-key frame, and slot mod 16 fills the top byte.
    // Example: length 500, non-key, slot 3 gives 0x030001F4 | 0x200000.
    Put32(h, 4, static_cast<uint32_t>(length) | (key ? 0u : 1u << 21) | static_cast<uint32_t>(files.slot % 16) << 24);
    Put16(h, 8, static_cast<uint32_t>(files.width));
    Put16(h, 10, static_cast<uint32_t>(files.height));
    h[12] = 26; // 2026, stored as year - 2000
    h[13] = 12;
    h[14] = 31;
    h[15] = 10;
    // For seconds 1000065 this stores minute 47 and second 45.
    h[16] = static_cast<uint8_t>((seconds / 60) % 60);
    h[17] = static_cast<uint8_t>(seconds % 60);
    Put32(h, 20, micro);
    Put32(h, 24, static_cast<uint32_t>(seconds));
    Put16(h, 30, static_cast<uint32_t>(files.slot));
    return h;
}

} // namespace

double PacedPlayLowerBound(double recordedSeconds, uint64_t anchors, int fps)
{
    constexpr double kMarginSeconds = 0.3;
    // Example: 6 recorded seconds, 3 anchors, 10 fps gives 6 - 0.2 - 0.3 = 5.5 seconds.
    const double early = anchors > 1 ? static_cast<double>(anchors - 1) / fps : 0.0;
    return recordedSeconds - early - kMarginSeconds;
}

uint64_t PacedPlayBlanksAllowed(uint64_t anchors)
{
    // Example: 3 anchors allow 4 blanks.
    return 2 + (anchors > 1 ? anchors - 1 : 0);
}

uint32_t ReferenceCrc32(const uint8_t* data, std::size_t length)
{
    uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
    }
    return crc;
}

std::vector<std::vector<uint8_t>> WriteChannel(const std::string& folder, const ChannelFiles& files)
{
    const auto& encoded = recordtest::EncodedFrames(files.width, files.height, files.frames, files.gop);
    std::vector<uint8_t> movie(32, 0), index;
    std::vector<std::vector<uint8_t>> payloads;
    for (int k = 0; k < files.frames; ++k) {
        const auto& f = encoded[static_cast<std::size_t>(k)];
        // Example: frame 7 at 30 fps is 233333 microseconds in.
        const int64_t micros = static_cast<int64_t>(k) * 1000000 / files.fps;
        // The gap rule here must stay the same as in FrameTime, or the expected times drift from
        // the written ones.
        const int32_t seconds = files.startSeconds + static_cast<int32_t>(micros / 1000000) +
                                (files.gapFromFrame >= 0 && k >= files.gapFromFrame ? files.gapSeconds : 0);
        const uint32_t micro = static_cast<uint32_t>(micros % 1000000);
        if (f.key) {
            std::vector<uint8_t> record(12, 0);
            Put32(record, 0, static_cast<uint32_t>(seconds));
            Put32(record, 4, micro);
            // The offset is taken before this frame's header is appended, so the record points at
            // that header.
            Put32(record, 8, static_cast<uint32_t>(movie.size()));
            index.insert(index.end(), record.begin(), record.end());
        }
        const auto header = FrameHeader(files, f.bytes.size(), f.key, seconds, micro);
        // The file header copies frame 0's header, then overwrites bytes 16..21 with the save
        // time, including part of the micro field. The CRC covers bytes 0..23, and its low bit is
        // flipped when badChecksum is set.
        if (k == 0) {
            // The file header: the first frame header with the save time.
            std::copy(header.begin(), header.end(), movie.begin());
            movie[16] = 26;
            movie[17] = 12;
            movie[18] = 31;
            movie[19] = 11;
            movie[20] = 22;
            movie[21] = 33;
            Put32(movie, 28, ReferenceCrc32(movie.data(), 24) ^ (files.badChecksum ? 1u : 0u));
        }
        movie.insert(movie.end(), header.begin(), header.end());
        movie.insert(movie.end(), f.bytes.begin(), f.bytes.end());
        payloads.push_back(f.bytes);
    }
    char name[32];
    std::snprintf(name, sizeof name, "/CH0%d_00.mp4", files.slot);
    WriteBytes(folder + name, movie);
    std::snprintf(name, sizeof name, "/CH0%d_00.m4i", files.slot);
    WriteBytes(folder + name, index);
    return payloads;
}

std::vector<ChannelFiles> WriteChannels(const std::string& folder, int count, const ChannelFiles& like,
                                        const std::function<void(ChannelFiles&)>& shape)
{
    // Each entry starts as a copy of like, and slot is set before shape runs, so shape can depend
    // on the slot.
    std::vector<ChannelFiles> written(static_cast<std::size_t>(count), like);
    for (int c = 0; c < count; ++c) {
        ChannelFiles& files = written[static_cast<std::size_t>(c)];
        files.slot = c;
        if (shape)
            shape(files);
        WriteChannel(folder, files);
    }
    return written;
}

int64_t FrameTime(const ChannelFiles& files, int k)
{
    const int64_t micros = static_cast<int64_t>(k) * 1000000 / files.fps;
    const int64_t gap = files.gapFromFrame >= 0 && k >= files.gapFromFrame ? files.gapSeconds : 0;
    // Whole seconds and gap are added first, then the fraction, which gives the same instant as
    // the seconds and micro in WriteChannel's headers.
    return (files.startSeconds + gap) * 1000000LL + micros;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // A write that straddles a second boundary would otherwise read as a copy.
#ifdef STATX_BTIME
    struct statx sx {};
    // When a birth time is reported, the modification time is set to it; UTIME_OMIT leaves the
    // access time unchanged.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = sx.stx_btime.tv_sec;
        times[1].tv_nsec = sx.stx_btime.tv_nsec;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
#endif
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file yields an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void RefuseFrame(const std::string& moviePath, int frame, bool zeroRecord)
{
    auto bytes = ReadBytes(moviePath);
    // frame must be less than the number of offsets FrameOffsets finds.
    const std::size_t at = FrameOffsets(bytes)[static_cast<std::size_t>(frame)];
    if (zeroRecord)
        std::fill_n(bytes.begin() + static_cast<long>(at), 32 + (Get32(bytes, at + 4) & 0xFFFFF), 0);
    // A zeroed record stays all zero; otherwise all 20 length bits are set, claiming 1048575
    // bytes.
    Put32(bytes, at + 4, Get32(bytes, at + 4) | (zeroRecord ? 0u : 0xFFFFFu));
    WriteBytes(moviePath, bytes);
}

void CutMovieEnd(const std::string& moviePath, std::size_t bytes)
{
    auto movie = ReadBytes(moviePath);
    // std::min turns a cut longer than the file into an empty file instead of a wrapped size.
    movie.resize(movie.size() - std::min(bytes, movie.size()));
    WriteBytes(moviePath, movie);
}

void ShiftModificationTime(const std::string& path, int secondsAfterBirth)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // The time is counted from now, not from the file's birth time.
    times[1].tv_sec = std::time(nullptr) + secondsAfterBirth;
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool KeepsBirthTime(const std::string& path)
{
#ifdef STATX_BTIME
    struct statx sx {};
    // True only when statx succeeds and its mask reports a birth time.
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME);
#else
    (void)path;
    return false;
#endif
}

} // namespace playertest
