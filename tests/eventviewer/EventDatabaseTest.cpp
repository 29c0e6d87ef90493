// The event record, its display words and the event database: the duplicate
// test, the size boundary, the backup.
#include "EventViewer/event/EventDatabase.h"
#include "ScopedTimeZone.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <numeric>
#include <cstring>
#include <random>
#include <set>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

EventRecord Record(uint32_t key, uint32_t second = 0)
{
    EventRecord r;
    r.key = key;
    r.packedTime = PackEventTime({2008, 3, 14, 15, 30, static_cast<int>(second)});
    r.eventClass = kClassCamera;
    r.subKind = 2;
    r.channelMask = 1;
    return r;
}

std::vector<uint32_t> Keys(const std::vector<EventRecord>& records)
{
    std::vector<uint32_t> keys;
    for (const EventRecord& r : records)
        keys.push_back(r.key);
    return keys;
}

// Ten records a second apart: keys and seconds 1-10.
std::vector<EventRecord> FirstTen()
{
    std::vector<EventRecord> records;
    for (uint32_t k = 1; k <= 10; ++k)
        records.push_back(Record(k, k));
    return records;
}

// An append that could not open the file, and says why.
void ExpectNotOpened(const eventdb::AppendResult& result)
{
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.error.isEmpty());
}

// The records as they stand, repeats and all, in place of the file.
void WriteRecords(const QString& path, const std::vector<EventRecord>& records)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const EventRecord& r : records) {
        uint8_t bytes[24];
        r.ToBytes(bytes);
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes), 24), 24);
    }
}

class EventDatabaseTest : public ::testing::Test {
protected:
    QString Db() const { return dir.filePath("DB"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(Db())); }
    // Sizes the file as if it held that many bytes of records.
    static bool SetSize(const QString& path, qint64 size)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.resize(size);
    }
    std::vector<uint32_t> StoredKeys(const QString& dvr) { return Keys(eventdb::ReadAll(Db() + "/" + dvr + ".dat")); }
    QTemporaryDir dir;
};

} // namespace

TEST(EventRecordTest, BytesRoundTripInTheirPlaces)
{
    uint8_t bytes[24];
    for (int i = 0; i < 24; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    const EventRecord r = EventRecord::FromBytes(bytes);
    EXPECT_EQ(r.key, 0x04030201u);
    EXPECT_EQ(r.packedTime, 0x08070605u);
    EXPECT_EQ(r.eventClass, 0x0A09);
    EXPECT_EQ(r.channelMask, 0x100F0E0Du);
    EXPECT_EQ(r.subKind, 19);
    EXPECT_EQ(r.action, 20);
    EXPECT_EQ(r.userClass, 23);
    uint8_t back[24] = {};
    r.ToBytes(back);
    EXPECT_EQ(0, std::memcmp(bytes, back, 24)); // reserved bytes kept as received
}

TEST(EventRecordTest, TimeAndChannelTexts)
{
    EXPECT_EQ(EventTimeText(0), "2000/00/00 00:00:00");
    EXPECT_EQ(EventTimeText(PackEventTime({2008, 3, 14, 15, 30, 5})), "2008/03/14 15:30:05");
    EXPECT_EQ(EventTimeText(0xFFFFFFFFu), "2063/15/31 31:63:63");
    EXPECT_EQ(ChannelText(0), "");
    EXPECT_EQ(ChannelText(0xFFFF), "01/02/03/04/05/06/07/08/09/10/11/12/13/14/15/16");
    EXPECT_EQ(ChannelText((1u << 0) | (1u << 2) | (1u << 15) | (1u << 20)), "01/03/16");
}

TEST(EventRecordTest, DisplayWordsOfEveryClass)
{
    struct Case {
        uint16_t eventClass;
        uint8_t subKind, action, userClass;
        bool row;
        EventType type;
        const char *eventType, *from, *ip, *channel;
    };
    const Case cases[] = {
        {31, 1, 0, 0, true, kTypeMenuChange, "Menu Change", "Network", "", ""},
        {31, 0, 0, 0, true, kTypeMenuChange, "Menu Change", "DVR", "", ""},
        {32, 192, 168, 15, true, kTypeNetworkConnect, "Network Connect", "Admin", "192.168.000.007", ""},
        {32, 10, 1, 0, true, kTypeNetworkConnect, "Network Connect", "Guest", "010.001.000.007", ""},
        {33, 1, 0, 0, true, kTypeVideoLoss, "Video Loss", "", "", "01/03"},
        {33, 2, 0, 0, true, kTypeMotion, "Motion", "", "", "01/03"},
        {33, 3, 0, 0, true, kTypeSensor, "Sensor", "", "", "01/03"},
        {33, 4, 0, 0, true, kTypeNone, "", "", "", "01/03"},
        {34, 10, 0, 0, true, kTypePowerOn, "DVR Power On", "", "", ""},
        {34, 11, 0, 0, true, kTypePowerOff, "DVR Power Off", "", "", ""},
        {34, 12, 0, 0, true, kTypeNone, "", "", "", ""},
        {35, 0, 0, 0, true, kTypeNone, "Backup History", "", "", ""},
        {36, 19, 20, 0, true, kTypeRecord, "Record Start", "Network", "", "01/03"},
        {36, 22, 20, 0, true, kTypeRecord, "Record Start", "Schedule", "", "01/03"},
        {36, 23, 21, 0, true, kTypeRecord, "Record Stop", "Manual", "", ""},
        {36, 5, 21, 0, true, kTypeRecord, "Record Stop", "", "", ""},
        {30, 0, 0, 0, false, kTypeNone, "", "", "", ""},
        {37, 0, 0, 0, false, kTypeNone, "", "", "", ""},
    };
    for (const Case& c : cases) {
        EventRecord r;
        r.eventClass = c.eventClass;
        r.subKind = c.subKind;
        r.action = c.action;
        r.userClass = c.userClass;
        r.channelMask = 0b101;
        if (c.eventClass == 32) {
            r.address3 = 0;
            r.address4 = 7;
        }
        const EventWords w = DescribeEvent(r);
        SCOPED_TRACE(testing::Message() << "class " << c.eventClass << " sub-kind " << int(c.subKind));
        EXPECT_EQ(w.hasRow, c.row);
        if (!c.row)
            continue;
        EXPECT_EQ(w.type, c.type);
        EXPECT_EQ(w.eventType, c.eventType);
        EXPECT_EQ(w.from, c.from);
        EXPECT_EQ(w.ip, c.ip);
        EXPECT_EQ(w.channel, c.channel);
    }
}

TEST(EventRecordTest, BatchTablesAreCheckedAgainstTheirCount)
{
    std::vector<uint8_t> table(4 + 2 * 24, 0);
    table[0] = 2;
    std::vector<EventRecord> records;
    EXPECT_TRUE(ReadEventBatch(table.data(), table.size(), &records));
    EXPECT_EQ(records.size(), 2u);
    EXPECT_FALSE(ReadEventBatch(table.data(), table.size() - 1, &records)); // shorter than its count
    EXPECT_FALSE(ReadEventBatch(nullptr, 0, &records));
    std::vector<uint8_t> huge(4, 0);
    huge[2] = 1;
    huge[0] = 1; // 65537 records
    EXPECT_FALSE(ReadEventBatch(huge.data(), huge.size(), &records));
    EXPECT_TRUE(records.empty());
}

TEST(DuplicateTest, EveryNewEventIsStoredOnce)
{
    const EventRecord A = Record(1), B = Record(2), C = Record(3), X = Record(9);
    const EventRecord Behind = Record(4, 1), X30 = Record(5, 30), S = Record(6, 20), N = Record(7, 21);
    struct Case {
        const char* name;
        std::vector<EventRecord> stored, batch;
        int alreadyStored;
        std::vector<std::vector<EventRecord>> backups = {}; // the file's in each, newest first
    };
    std::vector<EventRecord> seventeenA(17, A);
    std::vector<EventRecord> longTail;
    for (uint32_t k = 1; k <= 20; ++k)
        longTail.push_back(Record(k));
    std::vector<EventRecord> overlap(longTail.end() - 17, longTail.end());
    overlap.push_back(Record(21));
    std::vector<EventRecord> overlap18(longTail.end() - 18, longTail.end());
    overlap18.push_back(Record(21));
    const Case cases[] = {
        {"first batch record is the last stored", {X, A}, {A, B, C}, 1},
        {"three stored A before A, B, C", {A, A, A}, {A, B, C}, 1},
        {"one record equal to the last two stored", {A, A}, {A}, 1},
        {"stored A, B before A, B, C", {A, B}, {A, B, C}, 2},
        {"nothing stored", {}, {A, B}, 0},
        {"no overlap", {X}, {A, B}, 0},
        {"same key at another time is new", {A}, {Record(1, 7)}, 0},
        {"empty batch", {A}, {}, 0},
        {"seventeen stored A before seventeen A", seventeenA, seventeenA, 17},
        {"seventeen overlapping records", longTail, overlap, 17},
        // However many records share the last stored second, none is
        // stored twice.
        {"eighteen overlapping records of one second", longTail, overlap18, 18},
        {"a repeat further back in the batch", {A, B}, {B, C, A}, 2},
        {"a record twice in one batch", {X}, {A, A, B}, 1},
        // Backed up after its clock went back twice: an event logged behind
        // the clock before the seed, never fetched, and one after it.
        {"a backup after the clock went back", {S}, {A, Behind, X30, S, N}, 3, {{A, X30, S}}},
        {"two backups", {S}, {A, Behind, X30, S, N}, 3, {{S}, {A, X30, S}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // Stored as they stand, repeats and all (files written before the
        // duplicate test looked this far back hold such repeats).
        const auto write = [](const QString& folder, const std::vector<EventRecord>& records) {
            ASSERT_TRUE(QDir().mkpath(folder));
            WriteRecords(folder + "/DVR.dat", records);
        };
        write(dir.filePath("DB"), c.stored);
        for (std::size_t i = 0; i < c.backups.size(); ++i)
            write(dir.filePath(QString::asprintf("DB-031420081%zu0000", 5 - i)), c.backups[i]);
        const eventdb::AppendResult result = eventdb::AppendBatch(dir.filePath("DB"), "DVR", c.batch);
        ASSERT_TRUE(result.opened);
        EXPECT_EQ(result.alreadyStored, c.alreadyStored);
        std::vector<EventRecord> expected = c.stored, backedUp;
        for (const std::vector<EventRecord>& backup : c.backups)
            backedUp.insert(backedUp.end(), backup.begin(), backup.end());
        const auto in = [](const std::vector<EventRecord>& v, const EventRecord& r) {
            return std::any_of(v.begin(), v.end(), [&](const EventRecord& e) { return e.SameEvent(r); });
        };
        for (const EventRecord& r : c.batch)
            if (!in(expected, r) && !in(backedUp, r))
                expected.push_back(r);
        EXPECT_EQ(Keys(result.fresh), Keys(std::vector<EventRecord>(expected.begin() + c.stored.size(), expected.end())));
        const std::vector<EventRecord> stored = eventdb::ReadAll(dir.filePath("DB/DVR.dat"));
        EXPECT_EQ(Keys(stored), Keys(expected));
        EXPECT_EQ(result.fileSize, static_cast<qint64>(expected.size() * 24));
    }
}

TEST_F(EventDatabaseTest, TheSizeWarningStartsAboveThirtyMillionBytes)
{
    // 1,249,999 records and 16 bytes of a cut-short one: the stray bytes go,
    // and one record more makes exactly 30,000,000 bytes, no warning yet.
    const QString path = Db() + "/Big.dat";
    ASSERT_TRUE(SetSize(path, 29999992));
    eventdb::AppendResult result = eventdb::AppendBatch(Db(), "Big", {Record(1)});
    EXPECT_EQ(result.cutShortBytes, 16);
    EXPECT_EQ(result.fileSize, 30000000);
    EXPECT_FALSE(result.NeedsSizeWarning());
    // The next record passes the mark.
    result = eventdb::AppendBatch(Db(), "Big", {Record(2)});
    EXPECT_EQ(result.fileSize, 30000024);
    EXPECT_TRUE(result.NeedsSizeWarning());
}

TEST_F(EventDatabaseTest, NamesThatLeaveTheDirectoryAreRefused)
{
    for (const QString& name : {QString("../up"), QString("a/b"), QString(".."), QString("tab\there"),
                                QString(QChar(0)) + "x", QString()}) {
        EXPECT_FALSE(eventdb::IsUsableDvrName(name)) << name.toStdString();
        EXPECT_TRUE(eventdb::DatabaseFilePath(Db(), name).isEmpty());
        ExpectNotOpened(eventdb::AppendBatch(Db(), name, {Record(1)}));
    }
    EXPECT_TRUE(eventdb::IsUsableDvrName("Gate 1.old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
    EXPECT_EQ(QDir(Db()).entryList(QDir::Files).size(), 0);
}

TEST_F(EventDatabaseTest, AMissingDirectoryIsAFailedOpen)
{
    ExpectNotOpened(eventdb::AppendBatch(dir.filePath("nowhere"), "Gate", {Record(1)}));
}

TEST_F(EventDatabaseTest, LastStoredRecord)
{
    EXPECT_FALSE(eventdb::LastStoredRecord(Db(), "Gate"));
    ASSERT_TRUE(QFile(Db() + "/Gate.dat").open(QIODevice::WriteOnly));
    EXPECT_FALSE(eventdb::LastStoredRecord(Db(), "Gate"));
    eventdb::AppendBatch(Db(), "Gate", {Record(1), Record(2, 9)});
    const std::optional<EventRecord> last = eventdb::LastStoredRecord(Db(), "Gate");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->key, 2u);
    EXPECT_EQ(EventTimeText(last->packedTime), "2008/03/14 15:30:09");
}

TEST_F(EventDatabaseTest, BackupRenamesAndSeedsEachDvrWithItsLastRecord)
{
    eventdb::AppendBatch(Db(), "Gate", {Record(1), Record(2), Record(3)});
    eventdb::AppendBatch(Db(), "Yard", {Record(7)});
    ASSERT_TRUE(QFile(Db() + "/Empty.dat").open(QIODevice::WriteOnly));
    const QDateTime when(QDate(2008, 3, 14), QTime(15, 30, 5));
    EXPECT_EQ(eventdb::BackupDirectoryName("/x/OXA/DB/", when), "/x/OXA/DB-03142008153005");

    const eventdb::BackupResult result =
        eventdb::BackupEventDb(Db() + "/", {"Gate", "Yard", "Empty", "Missing", "../x"}, when);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.backupDirectory, Db() + "-03142008153005");
    EXPECT_EQ(result.seeded, 2);
    EXPECT_EQ(StoredKeys("Gate"), (std::vector<uint32_t>{3}));
    EXPECT_EQ(StoredKeys("Yard"), (std::vector<uint32_t>{7}));
    EXPECT_FALSE(QFile::exists(Db() + "/Empty.dat"));
    EXPECT_FALSE(QFile::exists(Db() + "/Missing.dat"));
    EXPECT_EQ(Keys(eventdb::ReadAll(result.backupDirectory + "/Gate.dat")), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(QFile::exists(result.backupDirectory + "/Empty.dat"));

    // A second backup in the same second would overwrite the first: refused,
    // and the database stays as it is.
    const eventdb::BackupResult again = eventdb::BackupEventDb(Db(), {"Gate"}, when);
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(again.error.isEmpty());
    EXPECT_EQ(StoredKeys("Gate"), (std::vector<uint32_t>{3}));
}

TEST_F(EventDatabaseTest, AFailedRenameSeedsNothing)
{
    const QString missing = dir.filePath("NoSuchDB");
    const eventdb::BackupResult result = eventdb::BackupEventDb(missing, {"Gate"});
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo::exists(result.backupDirectory));

    // A plain file where the database should be is no database: it keeps
    // its name, and no folder takes its place.
    const QString plain = dir.filePath("PlainDB");
    {
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    const eventdb::BackupResult refused = eventdb::BackupEventDb(plain, {"Gate"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, plain + " is not a folder.");
    EXPECT_TRUE(QFileInfo(plain).isFile());
    EXPECT_EQ(QFileInfo(plain).size(), 14);
    EXPECT_FALSE(QFileInfo::exists(refused.backupDirectory));
}

TEST_F(EventDatabaseTest, AWriteThatFailsIsNotTakenForStored)
{
    // A full disk: the file opens, the write stops part of the way (a file
    // size limit, as `ulimit -f` sets it, stands in for the disk).
    ASSERT_TRUE(eventdb::AppendBatch(Db(), "Full", FirstTen()).Stored());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 10 * 24 + 30; // room for a record and a quarter
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const eventdb::AppendResult result = eventdb::AppendBatch(Db(), "Full", {Record(11, 11), Record(12, 12)});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(result.opened);
    EXPECT_FALSE(result.Stored());
    EXPECT_FALSE(result.error.isEmpty());
    // Nothing half written stays behind: the next poll asks again from the
    // last whole record and stores the two.
    EXPECT_EQ(QFileInfo(Db() + "/Full.dat").size(), 10 * 24);
    EXPECT_EQ(eventdb::LastStoredRecord(Db(), "Full")->key, 10u);
    const eventdb::AppendResult again = eventdb::AppendBatch(Db(), "Full", {Record(10, 10), Record(11, 11), Record(12, 12)});
    EXPECT_TRUE(again.Stored());
    EXPECT_EQ(StoredKeys("Full"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

// A FIFO, a device or a directory where a DVR's file should be: no open
// blocks, nothing is read or written, and the caller is told.
TEST_F(EventDatabaseTest, OnlyRegularFilesAreOpened)
{
    ASSERT_EQ(mkfifo(QFile::encodeName(Db() + "/Pipe.dat").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", Db() + "/Device.dat"));
    ASSERT_TRUE(QDir().mkpath(Db() + "/Folder.dat"));
    for (const char* name : {"Pipe", "Device", "Folder"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(eventdb::LastStoredRecord(Db(), name));
        EXPECT_TRUE(eventdb::ReadAll(Db() + "/" + name + ".dat").empty());
        ExpectNotOpened(eventdb::AppendBatch(Db(), name, {Record(1)}));
    }
    EXPECT_EQ(QFileInfo(Db() + "/Pipe.dat").isFile(), false);
}

// A DVR stamps many events with one second (sixteen channels starting to
// record at once); it sends that whole second again from the start time it
// is given. Poll after poll, each event is stored once.
TEST_F(EventDatabaseTest, SameSecondBurstsAreStoredOnceAtEveryPoll)
{
    std::vector<EventRecord> log;
    for (uint32_t k = 1; k <= 3; ++k)
        log.push_back(Record(k, k)); // 15:30:01..03
    for (uint32_t k = 4; k <= 23; ++k)
        log.push_back(Record(k, 9)); // twenty at 15:30:09
    const auto since = [&](uint32_t packed) {
        std::vector<EventRecord> answer;
        for (const EventRecord& r : log)
            if (EventTimeOrder(r.packedTime) >= EventTimeOrder(packed))
                answer.push_back(r);
        return answer;
    };
    ASSERT_TRUE(eventdb::AppendBatch(Db(), "Burst", log).Stored());
    for (int poll = 0; poll < 3; ++poll) {
        const std::optional<EventRecord> last = eventdb::LastStoredRecord(Db(), "Burst");
        ASSERT_TRUE(last);
        const eventdb::AppendResult result = eventdb::AppendBatch(Db(), "Burst", since(last->packedTime));
        ASSERT_TRUE(result.Stored());
        EXPECT_EQ(result.alreadyStored, 20);
        EXPECT_TRUE(result.fresh.empty());
        EXPECT_EQ(StoredKeys("Burst").size(), 23u) << poll;
    }
    // New events of the same second and of later ones are stored, once.
    log.push_back(Record(24, 9));
    log.push_back(Record(25, 10));
    const eventdb::AppendResult result =
        eventdb::AppendBatch(Db(), "Burst", since(eventdb::LastStoredRecord(Db(), "Burst")->packedTime));
    EXPECT_EQ(Keys(result.fresh), (std::vector<uint32_t>{24, 25}));
    std::vector<uint32_t> all(25);
    std::iota(all.begin(), all.end(), 1u);
    EXPECT_EQ(StoredKeys("Burst"), all);
}

namespace {

// A DVR's event log polled as the monitor polls it: each answer is every
// event of the log from the time of the previous answer's last record on,
// in log order, whatever the times in it.
struct PolledLog {
    std::vector<EventRecord> log;
    uint32_t from = 0;
    // Asks as the monitor does: from a day before the last answer's last
    // event, or for the whole log; else from that event itself.
    bool dayBefore = false;
    std::set<std::pair<uint32_t, uint32_t>> sent; // key and time of every event answered
    eventdb::AppendResult Poll(const QString& db, const QString& dvr, bool wholeLog = false)
    {
        std::vector<EventRecord> answer;
        for (const EventRecord& r : log)
            if (wholeLog || from == 0 || EventTimeOrder(r.packedTime) >= EventTimeOrder(from)) {
                answer.push_back(r);
                sent.insert({r.key, r.packedTime});
            }
        eventdb::AppendResult result = eventdb::AppendBatch(db, dvr, answer);
        if (result.Stored() && !answer.empty())
            from = dayBefore ? StartReading(OverlappingPollStart(answer.back().packedTime, 86400))
                             : answer.back().packedTime;
        return result;
    }
    // 0 stays 0: every event.
    static uint32_t StartReading(int64_t instant) { return instant == 0 ? 0 : ReadingAt(instant); }
};

EventRecord At(uint32_t key, int hour, int minute, int second, int day = 14)
{
    EventRecord r = Record(key);
    r.packedTime = PackEventTime({2008, 3, day, hour, minute, second});
    return r;
}

// Each event the DVR sent is stored exactly once.
void ExpectEachEventOnce(const std::vector<EventRecord>& stored, const PolledLog& dvr)
{
    std::multiset<std::pair<uint32_t, uint32_t>> have;
    for (const EventRecord& r : stored)
        have.insert({r.key, r.packedTime});
    EXPECT_EQ(have, (std::multiset<std::pair<uint32_t, uint32_t>>(dvr.sent.begin(), dvr.sent.end())));
}

} // namespace

// The DVR's clock goes back an hour (the end of summer time on a DVR that
// keeps local time): events of 10:00-10:59, then of 09:00-09:39. Asked from
// 09:39, the DVR sends the hour of 10 again, pass after pass until its clock
// is past it; none is stored again, and the events it logs meanwhile, some
// at the very times stored before, are stored once each.
TEST_F(EventDatabaseTest, AClockThatWentBackRepeatsNothingAtLaterPolls)
{
    PolledLog dvr;
    uint32_t key = 0;
    for (int minute = 0; minute < 60; ++minute)
        dvr.log.push_back(At(++key, 10, minute, 0));
    for (int minute = 0; minute < 40; ++minute)
        dvr.log.push_back(At(++key, 9, minute, 0));
    const int fresh[] = {100, 0, 0};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        const eventdb::AppendResult result = dvr.Poll(Db(), "Clock");
        ASSERT_TRUE(result.Stored());
        EXPECT_EQ(result.fresh.size(), std::size_t(fresh[pass]));
        EXPECT_EQ(StoredKeys("Clock").size(), 100u);
    }
    EXPECT_EQ(EventTimeText(dvr.from), "2008/03/14 09:39:00");
    // Its clock runs on through the hour it showed before: an event each
    // half minute, on the minute the very times stored before.
    for (int minute = 40; minute < 120; ++minute)
        for (int second : {0, 30}) {
            dvr.log.push_back(At(++key, 9 + minute / 60, minute % 60, second));
            if (key % 7 == 0) {
                ASSERT_TRUE(dvr.Poll(Db(), "Clock").Stored());
                ASSERT_TRUE(dvr.Poll(Db(), "Clock").fresh.empty());
            }
        }
    for (int pass = 0; pass < 3; ++pass)
        ASSERT_TRUE(dvr.Poll(Db(), "Clock").Stored());
    EXPECT_EQ(dvr.sent.size(), dvr.log.size()); // every event was asked for
    ExpectEachEventOnce(eventdb::ReadAll(Db() + "/Clock.dat"), dvr);
}

// The file's kept knowledge is dropped, as by a viewer started anew: a file
// changed behind its back is read again.
void ForgetWhatWasKept(const QString& path)
{
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= 5;
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The DVR's clock goes back an hour (the end of summer time), a year (a
// reset), and is set right again, while it is polled as the monitor polls:
// from a day before the last answer's last event, and for its whole log now
// and then. Each event it logs is stored once: after the hour by the next
// pass, after the year by the next pass that asks for the whole log, and a
// backup in between sends nothing from before it into the new database.
TEST_F(EventDatabaseTest, EventsLoggedAfterTheClockWentBackAreStoredOnceByTheNextPass)
{
    ScopedTimeZone inZone("Europe/Berlin");
    PolledLog dvr;
    dvr.dayBefore = true;
    uint32_t key = 0;
    // `count` events a minute apart from `t` on.
    const auto logAt = [&](int count, EventTime t) {
        for (int i = 0; i < count; ++i, ++t.minute) {
            EventRecord r = Record(++key);
            r.packedTime = PackEventTime({t.year, t.month, t.day, t.hour + t.minute / 60, t.minute % 60, t.second});
            dvr.log.push_back(r);
        }
    };
    const QString path = Db() + "/Clock.dat";
    const auto storedCount = [&] { return eventdb::ReadAll(path).size(); };

    logAt(120, {2008, 3, 14, 10, 0, 0}); // 10:00-11:59
    ASSERT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 120u);
    // An hour back at noon: twenty events of 11:00-11:19, beside times
    // stored before; then its clock runs on past noon.
    logAt(20, {2008, 3, 14, 11, 0, 30});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 20u);
    EXPECT_EQ(storedCount(), 140u);
    logAt(50, {2008, 3, 14, 11, 20, 30});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 50u);
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 0u);

    // A year back: its events lie before any start a day back reaches...
    logAt(30, {2007, 3, 14, 12, 0, 0});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 0u);
    // ...and the next pass for the whole log stores them, once; the passes
    // after it ask from a day before the clock's new reading.
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 30u);
    EXPECT_EQ(storedCount(), 220u);
    logAt(5, {2008, 3, 14, 12, 30, 0}); // set right
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 5u);
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 0u);
    // Reset again and set right soon after: the events of the wrong year lie
    // before the newest one, which the next pass stores...
    logAt(5, {2007, 3, 14, 13, 0, 0});
    logAt(5, {2008, 3, 14, 13, 0, 0});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 5u);
    // ...and the next whole-log pass stores them too, in this viewer as in
    // one started anew.
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 5u);
    logAt(5, {2007, 3, 14, 14, 0, 0});
    logAt(5, {2008, 3, 14, 14, 0, 0});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 5u);
    ForgetWhatWasKept(path);
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 5u);
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 0u);
    logAt(3, {2008, 3, 14, 14, 10, 0});
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 3u);
    EXPECT_EQ(storedCount(), 248u);
    EXPECT_EQ(dvr.sent.size(), dvr.log.size());
    ExpectEachEventOnce(eventdb::ReadAll(path), dvr);

    // Backed up: the new file starts with the last event. Whole log or a
    // day of it, in this viewer or one started anew, nothing from before
    // the backup goes into the new database; what comes after, once.
    const eventdb::BackupResult backup = eventdb::BackupEventDb(Db(), {"Clock"}, QDateTime({2008, 3, 14}, {15, 0}));
    ASSERT_TRUE(backup.ok) << backup.error.toStdString();
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 0u);
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 0u);
    ForgetWhatWasKept(path);
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 0u);
    logAt(10, {2008, 3, 14, 13, 20, 15}); // an hour back again
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 10u);
    ForgetWhatWasKept(path);
    EXPECT_EQ(dvr.Poll(Db(), "Clock").fresh.size(), 0u);
    EXPECT_EQ(dvr.Poll(Db(), "Clock", true).fresh.size(), 0u);
    std::vector<EventRecord> both = eventdb::ReadAll(backup.backupDirectory + "/Clock.dat");
    const std::vector<EventRecord> after = eventdb::ReadAll(path);
    ASSERT_EQ(both.size(), 248u);
    ASSERT_EQ(after.size(), 11u);
    EXPECT_TRUE(after.front().SameEvent(both.back())); // the seed, in both
    both.insert(both.end(), after.begin() + 1, after.end());
    ExpectEachEventOnce(both, dvr);
}

// The events a later answer repeats lie far back in a long file: a day of
// events, then ten thousand one a second from 07:00, then the clock set
// back to 08:00. Every repeat is found, wherever it lies.
TEST_F(EventDatabaseTest, RepeatsAreFoundFarBackInALongFile)
{
    PolledLog dvr;
    for (uint32_t k = 0; k < 10000; ++k)
        dvr.log.push_back(At(20001 + k, int(k * 8 / 3600), int(k * 8 / 60 % 60), int(k * 8 % 60), 13));
    for (uint32_t k = 0; k < 10000; ++k)
        dvr.log.push_back(At(k + 1, 7 + int(k / 3600), int(k / 60 % 60), int(k % 60)));
    for (uint32_t k = 0; k < 50; ++k)
        dvr.log.push_back(At(10001 + k, 8, 0, int(k)));
    ASSERT_EQ(dvr.Poll(Db(), "Long").fresh.size(), 20050u);
    for (int pass = 0; pass < 2; ++pass) {
        const eventdb::AppendResult result = dvr.Poll(Db(), "Long");
        ASSERT_TRUE(result.Stored());
        EXPECT_EQ(result.alreadyStored, (10000 - 3649) + 1) << pass; // of the first run from 08:00:49 on, and the last
        EXPECT_TRUE(result.fresh.empty()) << pass;
    }
    // Put back from a copy behind the viewer's back, in another order (the
    // newest events first) and without its last event: that event comes
    // again, once, and nothing else.
    std::vector<EventRecord> copy = eventdb::ReadAll(Db() + "/Long.dat");
    copy.pop_back();
    std::reverse(copy.begin(), copy.end());
    ASSERT_NO_FATAL_FAILURE(WriteRecords(Db() + "/Long.dat", copy));
    const eventdb::AppendResult result = dvr.Poll(Db(), "Long");
    ASSERT_TRUE(result.Stored());
    EXPECT_EQ(Keys(result.fresh), (std::vector<uint32_t>{10050}));
    ExpectEachEventOnce(eventdb::ReadAll(Db() + "/Long.dat"), dvr);
}

// A DVR whose clock gives its events random times within a day: the first
// poll stores them all, the second and third nothing; of the events it logs
// later, each one it sends is stored once, whatever its time.
TEST_F(EventDatabaseTest, ARandomTimeLogIsStoredOnceAtEveryPoll)
{
    std::mt19937 random(61);
    PolledLog dvr;
    uint32_t key = 0;
    auto logSome = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int second = int(random() % 86400);
            dvr.log.push_back(At(++key, second / 3600, second / 60 % 60, second % 60));
        }
    };
    logSome(200);
    const int fresh[] = {200, 0, 0};
    for (int pass = 0; pass < 3; ++pass) {
        const eventdb::AppendResult result = dvr.Poll(Db(), "Random");
        ASSERT_TRUE(result.Stored());
        EXPECT_EQ(result.fresh.size(), std::size_t(fresh[pass])) << pass;
    }
    for (int round = 0; round < 20; ++round) {
        logSome(int(random() % 30));
        ASSERT_TRUE(dvr.Poll(Db(), "Random").Stored());
    }
    ExpectEachEventOnce(eventdb::ReadAll(Db() + "/Random.dat"), dvr);
}

// A write cut short by a full disk leaves part of a record. Cut at every
// byte of the last record: the newest whole record is the last stored one,
// the next append removes the stray bytes first, nothing stored is lost and
// nothing is stored twice.
TEST_F(EventDatabaseTest, ACutShortLastRecordIsRemovedBeforeTheNextAppend)
{
    for (int cut = 0; cut < 24; ++cut) {
        SCOPED_TRACE(cut);
        const QString path = Db() + "/Cut.dat";
        QFile::remove(path);
        ASSERT_TRUE(eventdb::AppendBatch(Db(), "Cut", FirstTen()).Stored());
        // The eleventh record's write was cut after `cut` bytes.
        uint8_t bytes[24];
        Record(11, 11).ToBytes(bytes);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes), cut), cut);
        }
        const std::optional<EventRecord> last = eventdb::LastStoredRecord(Db(), "Cut");
        ASSERT_TRUE(last);
        EXPECT_EQ(last->key, 10u);
        EXPECT_EQ(EventTimeText(last->packedTime), "2008/03/14 15:30:10");
        // The DVR answers from the last whole record's time.
        const eventdb::AppendResult result =
            eventdb::AppendBatch(Db(), "Cut", {Record(10, 10), Record(11, 11), Record(12, 12)});
        ASSERT_TRUE(result.Stored());
        EXPECT_EQ(result.cutShortBytes, cut);
        EXPECT_EQ(Keys(result.fresh), (std::vector<uint32_t>{11, 12}));
        EXPECT_EQ(result.fileSize, 12 * 24);
        EXPECT_EQ(QFileInfo(path).size(), 12 * 24);
        EXPECT_EQ(StoredKeys("Cut"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    }
}

// Viewers on one database folder poll the same DVR at the same moments:
// processes side by side each store the DVR's growing log pass after pass,
// every answer reaching back over what the last one held. Round after
// round the file holds every logged event once, and nothing else.
TEST_F(EventDatabaseTest, ViewersSideBySideStoreEachEventOnceAndNothingElse)
{
    constexpr int kViewers = 4, kPasses = 8, kPerPass = 3000, kReachBack = 700, kRounds = 6;
    std::vector<EventRecord> log;
    for (int k = 0; k < kPasses * kPerPass; ++k) {
        EventRecord r = Record(static_cast<uint32_t>(k + 1));
        r.packedTime = PackEventTime({2008, 3, 14, 10 + k / 3600, k / 60 % 60, k % 60});
        r.channelMask = static_cast<uint32_t>(k) * 2654435761u;
        r.reserved23 = static_cast<uint8_t>(k);
        log.push_back(r);
    }
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> logged;
    for (const EventRecord& r : log) {
        std::vector<uint8_t> bytes(24);
        r.ToBytes(bytes.data());
        logged[{r.key, r.packedTime}] = bytes;
    }
    const QString path = Db() + "/Shared.dat";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(path);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> viewers;
        for (int v = 0; v < kViewers; ++v) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(go[1]);
                char c;
                (void)!read(go[0], &c, 1); // all start together
                for (int pass = 0; pass < kPasses; ++pass) {
                    const auto from = log.begin() + std::max(0, pass * kPerPass - kReachBack);
                    const std::vector<EventRecord> answer(from, log.begin() + (pass + 1) * kPerPass);
                    if (!eventdb::AppendBatch(Db(), "Shared", answer).Stored())
                        _exit(1);
                }
                _exit(0);
            }
            viewers.push_back(pid);
        }
        close(go[0]);
        close(go[1]);
        for (const pid_t pid : viewers) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(bytes.size() % 24, 0);
        int twice = 0, notLogged = 0;
        std::set<std::pair<uint32_t, uint32_t>> seen;
        for (int at = 0; at + 24 <= bytes.size(); at += 24) {
            const auto* record = reinterpret_cast<const uint8_t*>(bytes.constData() + at);
            const EventRecord r = EventRecord::FromBytes(record);
            const auto found = logged.find({r.key, r.packedTime});
            if (found == logged.end() || std::memcmp(found->second.data(), record, 24) != 0)
                ++notLogged;
            else if (!seen.insert(found->first).second)
                ++twice;
        }
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(notLogged, 0);
        EXPECT_EQ(seen.size(), log.size());
    }
}

// A poll starts at the DVR's own reading of its last stored event. Where the
// PC's clock never shows that reading (the spring night; the DVR's clock
// need not jump), it starts at the last reading before, never after.
TEST(PollStartTest, TheStoredReadingOrTheLastOneBeforeTheSkip)
{
    for (const ClockChangeZone& zone : kClockChangeZones) {
        SCOPED_TRACE(zone.name);
        ScopedTimeZone inZone(zone.name);
        // Ordinary days and the repeated autumn reading: exactly that reading.
        for (const EventTime t : {EventTime{2024, 5, 6, 7, 8, 9}, EventTime{2024, 1, 31, 23, 59, 59},
                                  EventTime{2024, zone.autumnMonth, zone.autumnDay, zone.repeatedHour,
                                            zone.repeatedMinute + 10, 0}}) {
            const uint32_t packed = PackEventTime(t);
            EXPECT_EQ(ReadingAt(PollStartInstant(packed)), packed) << EventTimeText(packed).toStdString();
        }
        // Every minute of the skipped half hour or hour starts the poll one
        // second before the skip.
        for (int minute = 0; minute < 30; ++minute) {
            const EventTime t{2024, zone.springMonth, zone.springDay, zone.skippedHour, zone.skippedMinute + minute, 30};
            const int64_t start = PollStartInstant(PackEventTime(t));
            EXPECT_EQ(EventTimeText(ReadingAt(start)).toStdString(),
                      EventTimeText(PackEventTime({2024, zone.springMonth, zone.springDay, zone.skippedHour - 1, 59,
                                                   59}))
                          .toStdString());
            EXPECT_EQ(ReadingAt(start + 1), PackEventTime({2024, zone.springMonth, zone.springDay,
                                                           zone.afterSkipHour, zone.afterSkipMinute, 0}));
        }
    }
    // No time at all: every event.
    EXPECT_EQ(PollStartInstant(0), 0);
    EXPECT_EQ(PollStartInstant(PackEventTime({2024, 13, 1, 0, 0, 0})), 0);
}

TEST(WallClockTest, ReadingsCountLikeACalendarAndCarryOn)
{
    EXPECT_EQ(WallClockSeconds(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(WallClockSeconds(2024, 3, 31, 2, 10, 0), 1711851000);
    EXPECT_EQ(WallClockSeconds(2000, 2, 29, 0, 0, 0), 951782400);
    // Past its range a field carries on, as mktime does it.
    EXPECT_EQ(WallClockSeconds(2024, 2, 31, 0, 0, 0), WallClockSeconds(2024, 3, 2, 0, 0, 0));
    EXPECT_EQ(WallClockSeconds(2024, 5, 6, 7, 8, 63), WallClockSeconds(2024, 5, 6, 7, 9, 3));
    EXPECT_EQ(WallClockSeconds(2024, 0, 1, 0, 0, 0), WallClockSeconds(2023, 12, 1, 0, 0, 0));
    ScopedTimeZone inZone("Europe/Berlin");
    EXPECT_EQ(WallClockSeconds(2024, 10, 27, 2, 30, 0), 1729996200); // one number for both readings
}
