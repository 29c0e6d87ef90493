/*
 * Loads a key-frame index file into a table of decoded records and answers lookups by record
 * number and by time. Load fills table_ with count_ records and then one more slot that repeats
 * the last record, so record count_ can always be read; lastOffset_ is that slot's offset.
 * FindTime finds the first key frame at or past a time, and FindNearest can then move one record
 * to a neighbour of the same second. Until Load runs, the table holds one zeroed record and the
 * count is 0.
 */
#include "CMovieIndex.h"

#include "MovieRecords.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

namespace vyrmovie {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool CMovieIndex::Load(const std::string& path)
{
    // Reset first, so that a file that cannot be opened leaves an empty index: one zeroed slot,
    // count 0, last offset 0.
    table_.assign(1, IndexRecord{});
    count_ = 0;
    lastOffset_ = 0;
    std::unique_ptr<std::FILE, FileCloser> file(OpenRegularStream(path));
    if (!file)
        return false;
    // The table is sized from the file, never at its maximum.
    struct stat st {};
    std::size_t expected = 0;
    // The size only sets the reserve; a 120-byte file gives 10 records and room for 11 slots.
    if (::fstat(fileno(file.get()), &st) == 0 && st.st_size > 0)
        expected = static_cast<std::size_t>(st.st_size) / kIndexRecordSize;
    if (expected > kMaxIndexRecords)
        expected = kMaxIndexRecords;
    table_.clear();
    table_.reserve(expected + 1);
    uint8_t buffer[kIndexRecordSize];
    // Stops at the cap, at end of file, or at a trailing partial record, where fread gives fewer
    // than 12 bytes.
    while (table_.size() < kMaxIndexRecords &&
           std::fread(buffer, 1, kIndexRecordSize, file.get()) == kIndexRecordSize)
        table_.push_back(IndexRecord::Decode(buffer));
    count_ = static_cast<int>(table_.size());
    // The extra slot repeats the last record, or is zeroed when none was read, so index count_ is
    // always in range.
    table_.push_back(count_ > 0 ? table_.back() : IndexRecord{});
    lastOffset_ = table_.back().offset;
    return true;
}

uint32_t CMovieIndex::GetOffset(int i) const
{
    // Unlike GetRecord, out-of-range indices give offset 0 rather than being clamped.
    if (i < 0 || i > count_)
        return 0;
    return table_[static_cast<std::size_t>(i)].offset;
}

IndexRecord CMovieIndex::GetRecord(int i) const
{
    if (i < 0)
        i = 0;
    if (i > count_)
        i = count_;
    return table_[static_cast<std::size_t>(i)];
}

int CMovieIndex::RecordAfter(int64_t offset) const
{
    return vyrmovie::RecordAfter(table_, count_, offset);
}

int CMovieIndex::FindNearest(int i, int32_t second, uint32_t microseconds) const
{
    const IndexRecord r = GetRecord(i);
    // Only the microseconds of record i are compared; its second is taken as given, while each
    // neighbour must share `second` to be chosen.
    if (r.microseconds == microseconds)
        return i;
    if (r.microseconds < microseconds) {
        if (i + 1 > count_)
            return i;
        const IndexRecord next = GetRecord(i + 1);
        if (next.seconds != second)
            return i;
        if (next.microseconds == microseconds)
            return i + 1;
        // Equal distance keeps i.
        return microseconds - r.microseconds > static_cast<uint32_t>(next.microseconds - microseconds) ? i + 1 : i;
    }
    if (i - 1 < 0)
        return i;
    const IndexRecord previous = GetRecord(i - 1);
    if (previous.seconds != second)
        return i;
    if (previous.microseconds == microseconds)
        return i - 1;
    // A tie on this side also keeps i, because of the <=.
    return r.microseconds - microseconds <= static_cast<uint32_t>(microseconds - previous.microseconds) ? i : i - 1;
}

int CMovieIndex::FindTime(int first, int last, int32_t second, uint32_t microseconds) const
{
    if (first == -1)
        first = 0;
    if (last == -1)
        last = count_;
    if (first < 0)
        first = 0;
    if (last > count_)
        last = count_;
    // An empty or inverted range gives `last`, the same answer as "no match".
    if (first >= last)
        return last;
    // The first key frame at or after the time: one later within the same
    // second counts too, so channels started at one time begin together.
    for (int i = first; i < last; ++i) {
        const IndexRecord& r = table_[static_cast<std::size_t>(i)];
        // The later-second test compares unsigned, so a negative seconds value counts as later
        // than any non-negative one.
        if ((r.seconds == second && r.microseconds >= microseconds) ||
            static_cast<uint32_t>(r.seconds) > static_cast<uint32_t>(second))
            return i;
    }
    return last;
}

} // namespace vyrmovie
