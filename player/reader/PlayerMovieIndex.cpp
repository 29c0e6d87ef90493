/*
 * Loads a movie's key-frame index into a table and answers lookups on it: offsets by record
 * number, the record around a file offset, and the record nearest a time. LoadMovieIndex fills
 * table_ with count_ decoded records plus one extra slot that repeats the last, so GetRecord and
 * GetOffset can take i equal to count_ and stay inside the table. FindTime interpolates over the
 * seconds to narrow a range of records, then hands the choice within one second to FindNearest,
 * which compares microseconds with one neighbouring record.
 */
#include "PlayerMovieIndex.h"

#include "control/record/MovieRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zoplayer {

namespace {

// Gives the microseconds as a signed 32-bit value, so the distances below are taken as signed
// 64-bit differences.
int32_t Micro(const IndexRecord& r) { return static_cast<int32_t>(r.microseconds); }

} // namespace

std::FILE* OpenRegularFile(const std::string& path)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor is still ours to close; after that, fclose on the FILE
    // closes it.
    if (!file)
        ::close(fd);
    return file;
}

bool CMovieIndex::LoadMovieIndex(const std::string& path)
{
    // Resets to one zero slot and no records first, so a failed open still leaves slot 0 for
    // GetRecord and GetOffset.
    table_.assign(1, IndexRecord{});
    count_ = 0;
    lastOffset_ = 0;
    std::FILE* file = OpenRegularFile(path);
    if (!file)
        return false;
    struct stat st {};
    if (::fstat(fileno(file), &st) == 0 && st.st_size > 0) {
        // Rounds up so a trailing partial record counts: 25 bytes of 12-byte records give (25 +
        // 11) / 12 = 3 records. The reserve is capped at the maximum plus the repeated slot.
        const uint64_t records = (static_cast<uint64_t>(st.st_size) + vyrmovie::kIndexRecordSize - 1) /
                                 vyrmovie::kIndexRecordSize;
        table_.reserve(static_cast<std::size_t>(std::min<uint64_t>(records, vyrmovie::kMaxIndexRecords)) + 1);
    }
    uint8_t bytes[vyrmovie::kIndexRecordSize];
    // Drops the placeholder slot but keeps the reserved capacity.
    table_.clear();
    while (count_ < static_cast<int>(vyrmovie::kMaxIndexRecords)) {
        // Zeroing before each read leaves the missing bytes of a short last read at zero.
        std::fill(std::begin(bytes), std::end(bytes), 0);
        const std::size_t got = std::fread(bytes, 1, sizeof bytes, file);
        if (got == 0)
            break;
        table_.push_back(IndexRecord::Decode(bytes));
        ++count_;
        // A short read means the file ended there, so the partial record is the last.
        if (got < sizeof bytes)
            break;
    }
    std::fclose(file);
    // The slot past the last record repeats it, as the table's last read left it.
    table_.push_back(count_ > 0 ? table_.back() : IndexRecord{});
    // Stays 0 when the file had no records.
    lastOffset_ = table_.back().offset;
    return true;
}

int64_t CMovieIndex::GetOffset(int i) const
{
    // Index count_ is allowed and gives the repeated last record's offset.
    if (i < 0 || i > count_)
        return 0;
    return table_[static_cast<std::size_t>(i)].offset;
}

int64_t CMovieIndex::OffsetBefore(int64_t offset) const
{
    // Searches only the count_ real records. With offsets 100, 200, 300 and `offset` 200,
    // lower_bound stops at 200 and the result is 100; with `offset` 50 it is 0.
    const auto end = table_.begin() + count_;
    const auto after = std::lower_bound(table_.begin(), end, offset,
                                        [](const IndexRecord& r, int64_t o) { return r.offset < o; });
    return after == table_.begin() ? 0 : std::prev(after)->offset;
}

int CMovieIndex::RecordAfter(int64_t offset) const
{
    return vyrmovie::RecordAfter(table_, count_, offset);
}

IndexRecord CMovieIndex::GetRecord(int i) const
{
    // Out-of-range i reads the first record or the repeated last one.
    return table_[static_cast<std::size_t>(std::clamp(i, 0, count_))];
}

int CMovieIndex::FindNearest(int i, int32_t seconds, int32_t microseconds) const
{
    const IndexRecord here = GetRecord(i);
    // Only the microseconds are compared; the seconds of record i are not checked.
    const int64_t distance = std::llabs(static_cast<int64_t>(Micro(here)) - microseconds);
    if (Micro(here) == microseconds)
        return i;
    // Looks at one neighbour only, on the target's side, and only in the same second; a tie keeps
    // i. Record i at 400000 us, target 700000, next at 900000: 200000 beats 300000, so i + 1.
    if (Micro(here) < microseconds) {
        if (i + 1 < count_) {
            const IndexRecord next = GetRecord(i + 1);
            if (next.seconds == seconds &&
                (Micro(next) == microseconds || std::llabs(static_cast<int64_t>(Micro(next)) - microseconds) < distance))
                return i + 1;
        }
        return i;
    }
    if (i - 1 >= 0) {
        const IndexRecord previous = GetRecord(i - 1);
        if (previous.seconds == seconds &&
            (Micro(previous) == microseconds ||
             std::llabs(static_cast<int64_t>(Micro(previous)) - microseconds) < distance))
            return i - 1;
    }
    return i;
}

int CMovieIndex::FindTime(int first, int last, int32_t seconds, int32_t microseconds) const
{
    if (count_ == 0)
        return 0;
    if (first < 0)
        first = 0;
    if (last < 0)
        last = count_ - 1;
    // Keeps both bounds inside the records, with last never below first.
    first = std::min(first, count_ - 1);
    last = std::clamp(last, first, count_ - 1);
    // Each round narrows first..last strictly, so even an unsorted table ends.
    for (;;) {
        const IndexRecord a = GetRecord(first);
        const IndexRecord b = GetRecord(last);
        if (a.seconds == seconds && Micro(a) == microseconds)
            return first;
        if (b.seconds == seconds && Micro(b) == microseconds)
            return last;
        if (seconds == a.seconds)
            return FindNearest(first, seconds, microseconds);
        if (seconds < a.seconds)
            return first;
        if (seconds == b.seconds)
            return FindNearest(last, seconds, microseconds);
        if (seconds > b.seconds)
            return last;
        // Two records or fewer apart, with the target second strictly between theirs, the later
        // record is taken without looking further.
        if (last - first <= 2)
            return last;
        // Times near the 32-bit limits would overflow the product in 32 bits.
        const int64_t span = static_cast<int64_t>(b.seconds) - a.seconds;
        // Here a.seconds < seconds < b.seconds, so span is positive. With first 0, last 100,
        // seconds 1000 and 2000, target 1250: step = 100 * 250 / 1000 = 25, so k = 25.
        const int64_t step = static_cast<int64_t>(last - first) * (static_cast<int64_t>(seconds) - a.seconds) / span;
        const int k = first + static_cast<int>(std::max<int64_t>(1, step));
        const IndexRecord middle = GetRecord(k);
        if (middle.seconds == seconds)
            return Micro(middle) == microseconds ? k : FindNearest(k, seconds, microseconds);
        // On a sorted table the target second stays between the two bounds' seconds.
        if (middle.seconds < seconds)
            first = k;
        else
            last = k;
    }
}

} // namespace zoplayer
