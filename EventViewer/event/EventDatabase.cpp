#include "EventDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace eventdb {

namespace {

constexpr long kRecordSize = static_cast<long>(vyrdax::kEventRecordSize);

// The bytes of whole records in an open file: a write cut short by a full
// disk leaves part of a record at the end, which is not an event.
long WholeRecordBytes(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(file);
    return size < 0 ? 0 : size - size % kRecordSize;
}

// Reads `count` records ending at byte `end` (a whole-record offset).
std::vector<EventRecord> ReadRecordsBefore(std::FILE* file, long end, long count)
{
    std::vector<EventRecord> records;
    if (count <= 0 || std::fseek(file, end - count * kRecordSize, SEEK_SET) != 0)
        return records;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count * kRecordSize));
    const std::size_t read = std::fread(bytes.data(), kRecordSize, static_cast<std::size_t>(count), file);
    records.reserve(read);
    for (std::size_t i = 0; i < read; ++i)
        records.push_back(EventRecord::FromBytes(bytes.data() + i * kRecordSize));
    return records;
}

// A DVR's clock may go back (a clock set right, the end of summer time on a
// DVR that keeps local time), so a file is in time order only mostly, and
// an answer may repeat records stored anywhere in it. What a file holds
// where: the oldest and newest time of each block of kTimeMapBlock records;
// a record is looked for only in the blocks whose times reach its own.
// Learnt by one read of the file, kept up by the appends (another viewer's
// on the same folder as well), learnt anew when the file was changed by
// anything else.
constexpr long kTimeMapBlock = 4096;

// A file's times step coarsely: its last record tells a file written anew
// within one step as well.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    long bytes = -1;
    timespec modified{};
    std::array<uint8_t, vyrdax::kEventRecordSize> last{};
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && bytes == o.bytes && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && last == o.last;
    }
    // The same file, only longer: appended to by another viewer.
    bool GrownFrom(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && o.bytes >= 0 && bytes > o.bytes;
    }
};

FileStamp StampOf(std::FILE* file, long wholeBytes)
{
    FileStamp stamp;
    struct stat info {};
    if (fstat(fileno(file), &info) != 0)
        return stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.bytes = wholeBytes;
    stamp.modified = info.st_mtim;
    const std::vector<EventRecord> last = ReadRecordsBefore(file, wholeBytes, wholeBytes > 0 ? 1 : 0);
    if (!last.empty())
        last.back().ToBytes(stamp.last.data());
    return stamp;
}

uint64_t EventIdentity(const EventRecord& r)
{
    return uint64_t(r.key) << 32 | r.packedTime;
}

// What is stored already, told by the order in which the DVR logged (the
// order of its answers):
// - the file's first record came with an answer of the DVR's whole log, or
//   starts the file after a backup: what the DVR logged before it, with an
//   earlier time, was stored then (here or in the backup);
// - `anchor` is the last record of the last answer stored, which held
//   every event the DVR had logged with a time of `coveredFrom` or later:
//   those logged up to the anchor are stored.
// So an answer that reaches back over what the last one held is compared
// with the file only for its records past the anchor and for older ones
// that the last answer did not reach: commonly, the few new ones.
struct TimeMap {
    FileStamp stamp;
    std::vector<uint32_t> oldest, newest; // EventTimeOrder, per block
    std::optional<EventRecord> first;
    std::optional<uint64_t> anchor; // EventIdentity
    uint32_t coveredFrom = 0;
    // The files of the backups this one was started from, once looked for.
    std::optional<std::vector<QString>> seededFrom;
    void Add(long recordIndex, const EventRecord& r)
    {
        if (recordIndex == 0)
            first = r;
        const uint32_t order = EventTimeOrder(r.packedTime);
        const std::size_t block = static_cast<std::size_t>(recordIndex / kTimeMapBlock);
        if (block >= newest.size()) {
            newest.resize(block + 1, 0);
            oldest.resize(block + 1, UINT32_MAX);
        }
        newest[block] = std::max(newest[block], order);
        oldest[block] = std::min(oldest[block], order);
    }
    // Adds the records of the file from `fromBytes` to `wholeBytes`.
    bool Learn(std::FILE* file, long fromBytes, long wholeBytes)
    {
        if (std::fseek(file, fromBytes, SEEK_SET) != 0)
            return false;
        std::vector<uint8_t> bytes(static_cast<std::size_t>(kTimeMapBlock * kRecordSize));
        const long records = wholeBytes / kRecordSize;
        for (long at = fromBytes / kRecordSize; at < records;) {
            const std::size_t count = static_cast<std::size_t>(std::min(kTimeMapBlock, records - at));
            if (std::fread(bytes.data(), kRecordSize, count, file) != count)
                return false;
            for (std::size_t i = 0; i < count; ++i, ++at)
                Add(at, EventRecord::FromBytes(bytes.data() + i * kRecordSize));
        }
        return true;
    }
};

std::mutex timeMapsLock;
std::unordered_map<std::string, TimeMap> timeMaps; // by file path

// The map of the file at `path`, taken out of the store: the kept one when
// the file is as the last append left it or has only grown since, else
// read from the file.
TimeMap TakeTimeMap(const std::string& path, std::FILE* file, long wholeBytes)
{
    const FileStamp stamp = StampOf(file, wholeBytes);
    {
        std::lock_guard<std::mutex> lock(timeMapsLock);
        auto found = timeMaps.find(path);
        if (found != timeMaps.end()) {
            TimeMap kept = std::move(found->second);
            timeMaps.erase(found);
            if (kept.stamp == stamp)
                return kept;
            // Grown past the record that ended it when it was kept: what
            // it knew still holds.
            if (stamp.GrownFrom(kept.stamp)) {
                const std::vector<EventRecord> end = ReadRecordsBefore(file, kept.stamp.bytes, 1);
                std::array<uint8_t, vyrdax::kEventRecordSize> endBytes{};
                if (!end.empty())
                    end.back().ToBytes(endBytes.data());
                if ((kept.stamp.bytes == 0 || (!end.empty() && endBytes == kept.stamp.last)) &&
                    kept.Learn(file, kept.stamp.bytes, wholeBytes)) {
                    kept.stamp = stamp;
                    return kept;
                }
            }
        }
    }
    TimeMap map;
    map.stamp = stamp;
    if (!map.Learn(file, 0, wholeBytes)) {
        map = TimeMap{};
        map.stamp = stamp;
    }
    return map;
}

void KeepTimeMap(const std::string& path, TimeMap map)
{
    std::lock_guard<std::mutex> lock(timeMapsLock);
    timeMaps[path] = std::move(map);
}

// Every stored record with a time from `fromOrder` to `toOrder`, wherever
// it lies.
std::vector<EventRecord> ReadRecordsBetween(std::FILE* file, long wholeBytes, const TimeMap& map, uint32_t fromOrder,
                                            uint32_t toOrder)
{
    std::vector<EventRecord> found;
    const long records = wholeBytes / kRecordSize;
    for (std::size_t block = 0; block < map.newest.size(); ++block) {
        if (map.newest[block] < fromOrder || map.oldest[block] > toOrder)
            continue;
        const long first = static_cast<long>(block) * kTimeMapBlock;
        const long end = std::min(records, first + kTimeMapBlock);
        for (const EventRecord& r : ReadRecordsBefore(file, end * kRecordSize, end - first)) {
            const uint32_t order = EventTimeOrder(r.packedTime);
            if (order >= fromOrder && order <= toOrder)
                found.push_back(r);
        }
    }
    return found;
}

QString WithoutTrailingSeparator(const QString& directory)
{
    QString d = QDir::cleanPath(directory);
    while (d.size() > 1 && d.endsWith(QLatin1Char('/')))
        d.chop(1);
    return d;
}

// The index in `batch` of the first record that is `first`; 0 when none is.
std::size_t IndexOf(const std::vector<EventRecord>& batch, const std::optional<EventRecord>& first)
{
    for (std::size_t i = 0; first && i < batch.size(); ++i)
        if (batch[i].SameEvent(*first))
            return i;
    return 0;
}

// The backups a file was started from, newest first: of the backups of its
// folder ("<folder>-MMDDYYYYhhmmss"), the newest whose file of the same
// name ends with the file's first record, then the newest older one that
// ends with that one's first record, and so on.
std::vector<QString> SeedingBackups(const QString& path, EventRecord first)
{
    const QFileInfo file(path);
    const QFileInfo folder(WithoutTrailingSeparator(file.absolutePath()));
    const QString prefix = folder.fileName() + QLatin1Char('-');
    const QDir parent = folder.dir();
    std::vector<std::pair<QString, QString>> backups; // by YYYYMMDDhhmmss
    for (const QString& name : parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString stamp = name.mid(prefix.size());
        if (!name.startsWith(prefix) || stamp.size() != 14 ||
            !std::all_of(stamp.begin(), stamp.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        backups.push_back({stamp.mid(4, 4) + stamp.left(4) + stamp.mid(8), parent.filePath(name)});
    }
    std::sort(backups.rbegin(), backups.rend());
    std::vector<QString> chain;
    for (const auto& backup : backups) {
        const std::optional<EventRecord> last = LastStoredRecord(backup.second, file.completeBaseName());
        if (!last || !last->SameEvent(first))
            continue;
        chain.push_back(DatabaseFilePath(backup.second, file.completeBaseName()));
        FilePtr f = OpenRegularFile(chain.back(), "rb");
        const std::vector<EventRecord> head = f ? ReadRecordsBefore(f.get(), kRecordSize, 1) : std::vector<EventRecord>{};
        if (head.empty())
            break;
        first = head.front();
    }
    return chain;
}

// Of the records `unsure` of an answer that the DVR logged before the first
// record of the file at `path`, the ones stored in the backups it was
// started from (`past` and `firstOrder` tell the file's first record):
// looked for in each, newest first, those logged before a backup's first
// record in the one before it; before the oldest one's first record, with
// an earlier time, taken as stored, as a file's first record tells.
// Nothing when it was not started from a backup.
std::optional<std::unordered_set<uint64_t>> StoredInBackups(const QString& path, TimeMap& map,
                                                            const std::vector<EventRecord>& batch,
                                                            std::vector<std::size_t> unsure, std::size_t past,
                                                            uint32_t firstOrder)
{
    if (!map.seededFrom)
        map.seededFrom = SeedingBackups(path, *map.first);
    if (map.seededFrom->empty())
        return std::nullopt;
    std::unordered_set<uint64_t> stored;
    for (const QString& backupPath : *map.seededFrom) {
        FilePtr file = OpenRegularFile(backupPath, "rb");
        if (!file)
            break;
        const long whole = WholeRecordBytes(file.get());
        const std::string key = backupPath.toStdString();
        TimeMap backup = TakeTimeMap(key, file.get(), whole);
        uint32_t from = UINT32_MAX, to = 0;
        for (std::size_t at : unsure) {
            from = std::min(from, EventTimeOrder(batch[at].packedTime));
            to = std::max(to, EventTimeOrder(batch[at].packedTime));
        }
        for (const EventRecord& r : ReadRecordsBetween(file.get(), whole, backup, from, to))
            stored.insert(EventIdentity(r));
        past = IndexOf(batch, backup.first);
        firstOrder = backup.first ? EventTimeOrder(backup.first->packedTime) : 0;
        KeepTimeMap(key, std::move(backup));
        unsure.erase(std::remove_if(unsure.begin(), unsure.end(),
                                    [&](std::size_t at) {
                                        return at >= past || stored.count(EventIdentity(batch[at])) != 0;
                                    }),
                     unsure.end());
        if (unsure.empty())
            break;
    }
    for (std::size_t at : unsure)
        if (at < past && EventTimeOrder(batch[at].packedTime) < firstOrder)
            stored.insert(EventIdentity(batch[at]));
    return stored;
}

// The records of `batch`, an answer of the DVR in the order it logged, that
// are not stored yet; `oldest` becomes the oldest time in it. One walk over
// the answer, which may hold a day of events stored before.
std::vector<EventRecord> UnstoredRecords(std::FILE* file, long wholeBytes, const QString& path, TimeMap& map,
                                         const std::vector<EventRecord>& batch, uint32_t* oldest)
{
    const std::size_t n = batch.size();
    std::size_t anchored = 0; // batch[0, anchored): logged up to the anchor
    if (map.anchor)
        for (std::size_t i = n; i > 0; --i)
            if (EventIdentity(batch[i - 1]) == *map.anchor) {
                anchored = i;
                break;
            }
    std::size_t past = 0; // batch[0, past): logged before the file's first record
    const uint32_t firstOrder = map.first ? EventTimeOrder(map.first->packedTime) : 0;
    bool firstFound = !map.first;
    struct Candidate {
        std::size_t at;
        uint32_t order;
    };
    std::vector<Candidate> candidates;
    *oldest = UINT32_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        const EventRecord& r = batch[i];
        const uint32_t order = EventTimeOrder(r.packedTime);
        *oldest = std::min(*oldest, order);
        if (!firstFound && r.SameEvent(*map.first)) {
            firstFound = true;
            past = i;
        }
        if (i >= anchored || order < map.coveredFrom)
            candidates.push_back({i, order});
    }
    // Logged before a file's first record that a backup started it with,
    // they are looked for in that backup: the clock may have gone back
    // before the backup, with events left to fetch on either side.
    std::vector<std::size_t> beforeFirst;
    for (const Candidate& c : candidates)
        if (c.at < past)
            beforeFirst.push_back(c.at);
    const std::optional<std::unordered_set<uint64_t>> backedUp =
        beforeFirst.empty() ? std::nullopt : StoredInBackups(path, map, batch, beforeFirst, past, firstOrder);
    std::vector<EventRecord> unsure;
    uint32_t from = UINT32_MAX, to = 0;
    for (const Candidate& c : candidates) {
        if (c.at < past && (backedUp ? backedUp->count(EventIdentity(batch[c.at])) != 0 : c.order < firstOrder))
            continue;
        unsure.push_back(batch[c.at]);
        from = std::min(from, c.order);
        to = std::max(to, c.order);
    }
    if (unsure.empty())
        return unsure;
    return NewRecords(ReadRecordsBetween(file, wholeBytes, map, from, to), unsure);
}

// Another viewer on the same database folder appends to the same files: a
// file is held from the read of its end to the end of the write, so that
// no two appends interleave their records and each sees what the other
// stored. The lock goes with the descriptor, so a viewer that dies leaves
// nothing behind. Held for one append only; a holder that never lets go
// is given up on.
constexpr auto kFileLockWait = std::chrono::seconds(10);

bool LockWholeFile(std::FILE* file)
{
    const int fd = fileno(file);
    const auto deadline = std::chrono::steady_clock::now() + kFileLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

} // namespace

FilePtr OpenRegularFile(const QString& path, const char* mode)
{
    const bool append = mode[0] == 'a';
    const bool update = std::strchr(mode, '+') != nullptr;
    const int access = update ? O_RDWR : append ? O_WRONLY : O_RDONLY;
    // Without blocking: a FIFO with nobody at its other end would hold the
    // open itself.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          access | (append ? O_CREAT | O_APPEND : 0) | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    FilePtr file(fdopen(fd, mode));
    if (!file)
        ::close(fd);
    return file;
}

bool IsUsableDvrName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QStringLiteral("..")))
        return false;
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

QString DatabaseFilePath(const QString& directory, const QString& dvrName)
{
    if (!IsUsableDvrName(dvrName) || directory.isEmpty())
        return {};
    return QDir(directory).filePath(dvrName + QStringLiteral(".dat"));
}

std::vector<EventRecord> NewRecords(const std::vector<EventRecord>& recent, const std::vector<EventRecord>& batch)
{
    std::unordered_set<uint64_t> seen;
    seen.reserve(recent.size() + batch.size());
    for (const EventRecord& r : recent)
        seen.insert(EventIdentity(r));
    std::vector<EventRecord> fresh;
    for (const EventRecord& r : batch)
        if (seen.insert(EventIdentity(r)).second)
            fresh.push_back(r);
    return fresh;
}

AppendResult AppendBatch(const QString& directory, const QString& dvrName, const std::vector<EventRecord>& batch)
{
    AppendResult result;
    const QString path = DatabaseFilePath(directory, dvrName);
    if (path.isEmpty()) {
        result.error = QStringLiteral("\"%1\" cannot be used as a file name").arg(dvrName);
        return result;
    }
    FilePtr file = OpenRegularFile(path, "a+b");
    if (!file) {
        result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    result.opened = true;
    if (!LockWholeFile(file.get())) {
        result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    const long size = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    const long whole = WholeRecordBytes(file.get());
    if (size > whole) {
        // Appended after stray bytes, every later record would be read
        // shifted; the bytes are no event.
        if (ftruncate(fileno(file.get()), whole) != 0) {
            result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return result;
        }
        result.cutShortBytes = size - whole;
    }
    const std::string mapKey = path.toStdString();
    TimeMap map = TakeTimeMap(mapKey, file.get(), whole);
    uint32_t batchOldest = 0;
    result.fresh = UnstoredRecords(file.get(), whole, path, map, batch, &batchOldest);
    result.alreadyStored = static_cast<int>(batch.size() - result.fresh.size());
    if (!result.fresh.empty()) {
        std::vector<uint8_t> bytes(result.fresh.size() * vyrdax::kEventRecordSize);
        for (std::size_t i = 0; i < result.fresh.size(); ++i)
            result.fresh[i].ToBytes(bytes.data() + i * vyrdax::kEventRecordSize);
        std::fseek(file.get(), 0, SEEK_END);
        const long before = std::ftell(file.get());
        if (std::fwrite(bytes.data(), bytes.size(), 1, file.get()) != 1 || std::fflush(file.get()) != 0) {
            result.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            // A part of a record would shift every record after it.
            if (before >= 0 && ftruncate(fileno(file.get()), before) != 0)
                result.error += QStringLiteral(" (left cut short)");
        } else {
            for (std::size_t i = 0; i < result.fresh.size(); ++i)
                map.Add(whole / kRecordSize + static_cast<long>(i), result.fresh[i]);
        }
    }
    if (result.error.isEmpty() && !batch.empty()) {
        map.anchor = EventIdentity(batch.back());
        map.coveredFrom = batchOldest;
    }
    std::fseek(file.get(), 0, SEEK_END);
    result.fileSize = std::ftell(file.get());
    // After a failed write the map is learnt anew from what the file holds.
    if (result.error.isEmpty()) {
        map.stamp = StampOf(file.get(), static_cast<long>(result.fileSize));
        KeepTimeMap(mapKey, std::move(map));
    }
    return result;
}

std::optional<EventRecord> LastStoredRecord(const QString& directory, const QString& dvrName)
{
    const QString path = DatabaseFilePath(directory, dvrName);
    if (path.isEmpty())
        return std::nullopt;
    FilePtr file = OpenRegularFile(path, "rb");
    if (!file)
        return std::nullopt;
    const std::vector<EventRecord> tail = ReadRecordsBefore(file.get(), WholeRecordBytes(file.get()), 1);
    if (tail.empty())
        return std::nullopt;
    return tail.back();
}

std::vector<EventRecord> ReadAll(const QString& path)
{
    std::vector<EventRecord> records;
    FilePtr file = OpenRegularFile(path, "rb");
    if (!file)
        return records;
    uint8_t bytes[vyrdax::kEventRecordSize];
    while (std::fread(bytes, sizeof bytes, 1, file.get()) == 1)
        records.push_back(EventRecord::FromBytes(bytes));
    return records;
}

QString BackupDirectoryName(const QString& directory, const QDateTime& now)
{
    const QDate d = now.date();
    const QTime t = now.time();
    return WithoutTrailingSeparator(directory) +
           QString::asprintf("-%02d%02d%04d%02d%02d%02d", d.month(), d.day(), d.year(), t.hour(), t.minute(),
                             t.second());
}

BackupResult BackupEventDb(const QString& directory, const QStringList& dvrNames, const QDateTime& now)
{
    BackupResult result;
    const QString database = WithoutTrailingSeparator(directory);
    result.backupDirectory = BackupDirectoryName(database, now);
    if (database.isEmpty() || database == QStringLiteral("/")) {
        result.error = QStringLiteral("No database directory is set.");
        return result;
    }
    // Renamed, a plain file would be taken for the database and a folder
    // put in its place.
    const QFileInfo databaseInfo(database);
    if (databaseInfo.exists() && !databaseInfo.isDir()) {
        result.error = QStringLiteral("%1 is not a folder.").arg(database);
        return result;
    }
    if (QFileInfo::exists(result.backupDirectory)) {
        result.error = QStringLiteral("%1 already exists.").arg(result.backupDirectory);
        return result;
    }
    if (std::rename(QFile::encodeName(database).constData(), QFile::encodeName(result.backupDirectory).constData()) !=
        0) {
        result.error = QStringLiteral("%1 could not be renamed to %2: %3")
                           .arg(database, result.backupDirectory, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    if (!QDir().mkpath(database)) {
        result.error = QStringLiteral("%1 could not be created.").arg(database);
        return result;
    }
    // Each DVR's file starts with its last event, from which the next poll
    // asks; a file that cannot be started (a full disk) would have the poll
    // ask from nothing and store again what the backup holds. Then the
    // database goes back into place as it was, and the backup has failed.
    QStringList unseeded;
    for (const QString& name : dvrNames) {
        const std::optional<EventRecord> last = LastStoredRecord(result.backupDirectory, name);
        if (!last)
            continue;
        const AppendResult seed = AppendBatch(database, name, {*last});
        const std::optional<EventRecord> started = LastStoredRecord(database, name);
        if (seed.Stored() && started && started->SameEvent(*last))
            ++result.seeded;
        else
            unseeded << (seed.error.isEmpty() ? name : seed.error);
    }
    if (unseeded.isEmpty()) {
        result.ok = true;
        return result;
    }
    result.seeded = 0;
    result.error =
        QStringLiteral("The new data base could not be started: %1.").arg(unseeded.join(QStringLiteral(", ")));
    const QByteArray databaseName = QFile::encodeName(database);
    if (!QDir(database).removeRecursively() ||
        std::rename(QFile::encodeName(result.backupDirectory).constData(), databaseName.constData()) != 0)
        result.error += QStringLiteral(" The events stay in %1.").arg(result.backupDirectory);
    return result;
}

} // namespace eventdb
