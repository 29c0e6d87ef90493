/*
 * Converts the fixed little-endian records of movie files to and from bytes (32-byte frame
 * headers, 32-byte file headers, 12-byte index records) and builds and parses the names of
 * recordings, day directories and backup folders. The name functions share one layout: a type
 * letter, a point, a channel name and a 23-character ".YYYYMMDD.HHMMSS.CC.ext" tail.
 * ParseRecordingFields reads that tail and feeds NextSecondRecordingPath, which
 * ClaimFreeRecordingName steps through one second at a time until a name is free; MakeBackupFolder
 * steps its folder names the same way. Read opens go through OpenRegularToRead.
 */
#include "MovieFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyrmovie {

uint32_t MovieFrameHeader::MakeBits(uint32_t length, int frameType, int channel, int events)
{
    // Each field is masked to its width before shifting, so it cannot spill into its neighbour:
    // channel 17 stores 1, length 0x100005 stores 5.
    return (length & kLengthMask) | (static_cast<uint32_t>(frameType) & 3u) << 21 |
           (static_cast<uint32_t>(channel) & 0xFu) << 24 | (static_cast<uint32_t>(events) & 0xFu) << 28;
}

void MovieFrameHeader::Encode(uint8_t* out) const
{
    // The offsets here and in Decode must match byte for byte; changing one means changing the
    // other.
    WriteLE16(out + 0, marker);
    out[2] = firstStreamByte;
    out[3] = intervalCode;
    WriteLE32(out + 4, bits);
    WriteLE16(out + 8, width);
    WriteLE16(out + 10, height);
    out[12] = year;
    out[13] = month;
    out[14] = day;
    out[15] = hour;
    out[16] = minute;
    out[17] = second;
    out[18] = reserved[0];
    out[19] = reserved[1];
    WriteLE32(out + 20, microseconds);
    WriteLE32(out + 24, static_cast<uint32_t>(seconds));
    WriteLE16(out + 28, streamWord);
    WriteLE16(out + 30, slot);
}

MovieFrameHeader MovieFrameHeader::Decode(const uint8_t* in)
{
    MovieFrameHeader h;
    h.marker = ReadLE16(in + 0);
    h.firstStreamByte = in[2];
    h.intervalCode = in[3];
    h.bits = ReadLE32(in + 4);
    h.width = ReadLE16(in + 8);
    h.height = ReadLE16(in + 10);
    h.year = in[12];
    h.month = in[13];
    h.day = in[14];
    h.hour = in[15];
    h.minute = in[16];
    h.second = in[17];
    h.reserved[0] = in[18];
    h.reserved[1] = in[19];
    h.microseconds = ReadLE32(in + 20);
    h.seconds = static_cast<int32_t>(ReadLE32(in + 24));
    h.streamWord = ReadLE16(in + 28);
    h.slot = ReadLE16(in + 30);
    return h;
}

MovieFileHeader MovieFileHeader::ForRecording(const MovieFrameHeader& firstFrame)
{
    MovieFileHeader h;
    const Bytes32 frame = firstFrame.Encoded();
    for (int k = 0; k < 6; ++k)
        h.bytes[16 + k] = frame[12 + k];
    return h;
}

MovieFileHeader MovieFileHeader::ForBackup(const MovieFrameHeader& firstFrame, const std::tm& savedLocal)
{
    MovieFileHeader h;
    h.bytes = firstFrame.Encoded();
    // The year is stored minus 2000 and cut to a byte: tm_year 124 gives 24.
    h.bytes[16] = static_cast<uint8_t>((savedLocal.tm_year + 1900 - 2000) & 0xFF);
    h.bytes[17] = static_cast<uint8_t>(savedLocal.tm_mon + 1);
    h.bytes[18] = static_cast<uint8_t>(savedLocal.tm_mday);
    h.bytes[19] = static_cast<uint8_t>(savedLocal.tm_hour);
    h.bytes[20] = static_cast<uint8_t>(savedLocal.tm_min);
    h.bytes[21] = static_cast<uint8_t>(savedLocal.tm_sec);
    // Sealing comes last, because the CRC covers bytes 0..23, the save time included.
    h.Seal();
    return h;
}

// Bytes 24..31 are left out, so the stored checksum at 28 is not part of its own input.
uint32_t MovieFileHeader::ComputeChecksum() const { return Crc32(bytes.data(), 24); }

void IndexRecord::Encode(uint8_t* out) const
{
    WriteLE32(out + 0, static_cast<uint32_t>(seconds));
    WriteLE32(out + 4, microseconds);
    WriteLE32(out + 8, offset);
}

IndexRecord IndexRecord::Decode(const uint8_t* in)
{
    IndexRecord r;
    r.seconds = static_cast<int32_t>(ReadLE32(in + 0));
    r.microseconds = ReadLE32(in + 4);
    r.offset = ReadLE32(in + 8);
    return r;
}

namespace {

struct CrcTable {
    uint32_t entry[256];
    // The 256-entry table for the reflected polynomial; Crc32 holds it as a function-local static,
    // so it is built once, on the first call.
    CrcTable()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[n] = c;
        }
    }
};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    // vsnprintf returns the length it would have written, so a result longer than 255 characters
    // is cut to the 255 bytes actually in the buffer; a negative result gives an empty string.
    return std::string(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string DateTimeFields(const std::tm& t)
{
    return Format("%04d%02d%02d.%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

// Reads `count` decimal digits; false on anything else.
bool Digits(const std::string& s, std::size_t at, std::size_t count, int* value)
{
    // The bounds are checked first, and *value is written only on success, so a failed parse
    // leaves the caller's variable as it was.
    if (at + count > s.size())
        return false;
    int v = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (s[k] < '0' || s[k] > '9')
            return false;
        v = v * 10 + (s[k] - '0');
    }
    *value = v;
    return true;
}

} // namespace

uint32_t Crc32(const uint8_t* data, std::size_t length, uint32_t crc)
{
    static const CrcTable table;
    for (std::size_t k = 0; k < length; ++k)
        crc = table.entry[(crc ^ data[k]) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::string DayDirectoryName(const std::tm& t)
{
    return Format("%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

std::string DayDirectory(const std::string& recordDirectory, const std::tm& local)
{
    return recordDirectory + "/" + DayDirectoryName(local);
}

int DaysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 1900 gives 28 days, 2000 gives 29.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return month >= 1 && month <= 12 ? days[month - 1] : 0;
}

std::string RecordingFileName(const std::string& prefix, const std::tm& local, int channel)
{
    // The tail is 9 + 7 + 3 + 4 = 23 characters, the length kRecordingNameTail expects; %02d keeps
    // channels 0..63 at two digits.
    return prefix + "." + DateTimeFields(local) + Format(".%02d.mp4", channel);
}

std::string IndexPathFor(const std::string& moviePath) { return moviePath + "i"; }

std::string BackupFolder(const std::string& backupDirectory, const std::tm& t)
{
    return backupDirectory + "/" +
           Format("%04d-%02d-%02d-%02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

std::string MakeBackupFolder(const std::string& backupDirectory, const std::tm& local)
{
    constexpr int kSecondsOfADay = 24 * 60 * 60;
    std::tm t = local;
    // At most a day's seconds plus one. The loop stops once the year passes 9999, because
    // NextClockSecond marks overflow that way and the name has room for only four year digits.
    for (int tried = 0; tried <= kSecondsOfADay && t.tm_year + 1900 <= 9999; ++tried) {
        const std::string folder = BackupFolder(backupDirectory, t);
        // mkdir claims the name in one step, also against a backup of
        // another program writing into the same directory.
        if (::mkdir(folder.c_str(), 0777) == 0)
            return folder;
        // Any other mkdir failure, such as a missing parent or no right to write, ends the search
        // with mkdir's errno.
        if (errno != EEXIST)
            return {};
        t = NextClockSecond(t);
    }
    errno = EEXIST;
    return {};
}

int OpenRegularToRead(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; once fstat shows a regular
    // file, the flag is cleared so reads block as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularStream(const std::string& path)
{
    const int fd = OpenRegularToRead(path);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    // The stream did not take the descriptor, so it is closed here.
    if (!file)
        ::close(fd);
    return file;
}

// The slot is printed after a literal "CH0": slot 3 gives "/CH03_00.mp4", slot 10 gives
// "/CH010_00.mp4".
std::string BackupMovieFile(const std::string& folder, int slot) { return folder + Format("/CH0%d_00.mp4", slot); }

std::string BackupIndexFile(const std::string& folder, int slot) { return folder + Format("/CH0%d_00.m4i", slot); }

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    // A path without a slash is its own base name; one ending in a slash gives an empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The fixed tail ".YYYYMMDD.HHMMSS.CC.ext" is 23 characters; in front of it
// stand the type letter, a point and the channel name.
constexpr std::size_t kRecordingNameTail = 23;

// Parses a recording name with any three-character extension.
bool ParseRecordingFields(const std::string& name, RecordingName* out)
{
    constexpr std::size_t kTail = kRecordingNameTail;
    // At least a type letter, its point and the 23-character tail.
    if (name.size() < kTail + 2 || name[1] != '.')
        return false;
    const std::size_t t = name.size() - kTail;
    // The points before the date, time, channel and extension; the three extension characters are
    // not checked here.
    if (name[t] != '.' || name[t + 9] != '.' || name[t + 16] != '.' || name[t + 19] != '.')
        return false;
    RecordingName r;
    if (!Digits(name, t + 1, 4, &r.year) || !Digits(name, t + 5, 2, &r.month) || !Digits(name, t + 7, 2, &r.day) ||
        !Digits(name, t + 10, 2, &r.hour) || !Digits(name, t + 12, 2, &r.minute) ||
        !Digits(name, t + 14, 2, &r.second) || !Digits(name, t + 17, 2, &r.channel))
        return false;
    // The channel has two digits and so can parse up to 99, but only values below kChannelCount
    // are accepted.
    if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > DaysInMonth(r.year, r.month) || r.hour > 23 ||
        r.minute > 59 || r.second > 59 || r.channel >= kChannelCount)
        return false;
    r.typeLetter = name[0];
    // The search from index 2 always finds the point at t, so nameEnd is never npos; a channel
    // name that holds a point keeps only its part before that point.
    const std::size_t nameEnd = name.find('.', 2);
    r.channelName = name.substr(2, nameEnd - 2);
    if (out)
        *out = std::move(r);
    return true;
}

} // namespace

bool ParseRecordingName(const std::string& name, RecordingName* out)
{
    const std::string ext = name.size() >= 3 ? name.substr(name.size() - 3) : std::string();
    // 'm' and 'p' match in either case, but '4' must be exact; ".avi" is refused here, though
    // ParseRecordingFields alone accepts it.
    if (ext.size() != 3 || std::tolower(static_cast<unsigned char>(ext[0])) != 'm' ||
        std::tolower(static_cast<unsigned char>(ext[1])) != 'p' || ext[2] != '4')
        return false;
    return ParseRecordingFields(name, out);
}

std::tm BrokenDownTime(const RecordingName& name)
{
    std::tm t{};
    t.tm_year = name.year - 1900;
    t.tm_mon = name.month - 1;
    t.tm_mday = name.day;
    t.tm_hour = name.hour;
    t.tm_min = name.minute;
    t.tm_sec = name.second;
    return t;
}

std::tm NextClockSecond(const std::tm& t)
{
    std::tm fields = t;
    fields.tm_isdst = 0;
    // timegm reads the fields as UTC, so no daylight-saving rule applies, and it normalises the
    // carry: second 59 plus one gives the next minute.
    const std::time_t next = timegm(&fields) + 1;
    std::tm n{};
    if (!gmtime_r(&next, &n))
        n.tm_year = 9999 + 1 - 1900;
    return n;
}

std::string NextSecondRecordingPath(const std::string& path)
{
    const std::string name = BaseName(path);
    RecordingName r;
    if (!ParseRecordingFields(name, &r))
        return {};
    const std::tm t = BrokenDownTime(r);
    const std::tm n = NextClockSecond(t);
    if (n.tm_year + 1900 > 9999)
        return {};
    const std::size_t t0 = name.size() - kRecordingNameTail;
    // Keeps the name up to the point before the date, writes the 15 new date and time characters,
    // and keeps ".CC.ext" from t0 + 16 on.
    const std::string nextName = name.substr(0, t0 + 1) + DateTimeFields(n) + name.substr(t0 + 16);
    // The directory keeps its trailing slash, or is empty for a bare name.
    std::string directory = path.substr(0, path.size() - name.size());
    // A file in the day directory of its date follows its date into the next.
    if (n.tm_mday != r.day && !directory.empty()) {
        const std::string parent = directory.substr(0, directory.size() - 1);
        if (BaseName(parent) == DayDirectoryName(t))
            directory = parent.substr(0, parent.size() - BaseName(parent).size()) + DayDirectoryName(n) + "/";
    }
    return directory + nextName;
}

std::string RecordingDayDirectory(const std::string& recordDirectory, const std::string& fileName,
                                  const std::tm& local)
{
    RecordingName r;
    if (!ParseRecordingFields(BaseName(fileName), &r))
        return DayDirectory(recordDirectory, local);
    return DayDirectory(recordDirectory, BrokenDownTime(r));
}

bool ParseDayDirectoryName(const std::string& name, int* year, int* month, int* day)
{
    int y, m, d;
    if (name.size() != 10 || name[4] != '-' || name[7] != '-' || !Digits(name, 0, 4, &y) || !Digits(name, 5, 2, &m) ||
        !Digits(name, 8, 2, &d))
        return false;
    // The day is only checked against 1..31, not against the month.
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return false;
    *year = y;
    *month = m;
    *day = d;
    return true;
}

std::string ClaimFreeRecordingName(const std::string& path, const std::function<bool(const std::string&)>& claim)
{
    constexpr int kSecondsOfADay = 24 * 60 * 60;
    std::string candidate = path;
    for (int tried = 0; tried <= kSecondsOfADay; ++tried) {
        if (claim(candidate))
            return candidate;
        // `claim` must leave errno EEXIST for a name that is taken; any other errno stops the
        // search with that errno.
        if (errno != EEXIST)
            return {};
        const std::string next = NextSecondRecordingPath(candidate);
        if (next.empty()) {
            errno = EEXIST; // a name without a time: nothing to move to
            return {};
        }
        const std::string directory = next.substr(0, next.size() - BaseName(next).size());
        if (directory != candidate.substr(0, candidate.size() - BaseName(candidate).size()) && directory.size() > 1)
            ::mkdir(directory.substr(0, directory.size() - 1).c_str(), 0755); // an existing one is fine
        candidate = next;
    }
    errno = EEXIST;
    return {};
}

} // namespace vyrmovie
