// What a poll stores against simulated DVRs on 127.0.0.1: same-second bursts
// poll after poll, a DVR's clock that went back (and the events it logs
// after that, an hour or a year back), a database cut short by the
// disk, and the clock-change nights of two zones on the PC while the DVRs'
// clocks do not jump.
#include "EventViewer/search/CEventSearchDlg.h"
#include "ScopedTimeZone.h"
#include "SimProcess.h"
#include "ViewerFixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>

namespace {

EventRecord At(uint32_t key, EventTime time)
{
    EventRecord r;
    r.key = key;
    r.packedTime = PackEventTime(time);
    r.eventClass = kClassRecord;
    r.subKind = 23;
    r.action = 20;
    r.channelMask = 1u << (key % 16);
    return r;
}

// How many of the DVR's answers held `count` events.
int RepliesOf(const SimProcess& sim, int count)
{
    return LogLinesStartingWith(sim, "REPLY EVENTS " + std::to_string(count) + " ");
}

// The reading a day after `t`.
EventTime DayAfter(EventTime t)
{
    return ReadingOf(WallClockSeconds(t) + 86400);
}

std::vector<uint32_t> KeysUpTo(uint32_t last)
{
    std::vector<uint32_t> keys(last);
    std::iota(keys.begin(), keys.end(), 1u);
    return keys;
}

} // namespace

class PollFixture : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        RelaxTimeouts();
    }
    void Pass() { ASSERT_TRUE(RunPass(240000)); }
    // A DVR of sixteen cameras that answers from `log`.
    void ServeLog(const std::vector<EventRecord>& log)
    {
        eventsFile = dir.filePath("log.bin");
        WriteEventsFile(eventsFile, log);
        sim = std::make_unique<SimProcess>();
        std::string error;
        ASSERT_TRUE(sim->start({"--events-file", eventsFile.toStdString(), "--channels", "16"}, &error)) << error;
    }
    // The viewer on sites of these names, each of them that DVR.
    void OpenOn(const std::vector<QString>& names)
    {
        std::vector<std::tuple<QString, int, QString>> sites;
        for (const QString& name : names)
            sites.emplace_back(name, sim->port(), QString());
        StartOn(sites);
    }
    // Three passes over a log the DVR answers again in part: each leaves the
    // events 1..`last` stored once, and only the first lists them.
    void ExpectThreePassesStoreEachOnce(const QString& name, uint32_t last, const QString& newest)
    {
        for (int pass = 0; pass < 3; ++pass) {
            SCOPED_TRACE(pass);
            Pass();
            EXPECT_EQ(Monitor()->RowText(0, 2).toStdString(), "Done");
            EXPECT_EQ(StoredKeys(dir.filePath("DB/" + name + ".dat")), KeysUpTo(last));
            EXPECT_EQ(Monitor()->EventList()->topLevelItemCount(), pass == 0 ? int(last) : 0);
            EXPECT_EQ(Monitor()->RowText(0, 1), newest);
        }
    }

    QString eventsFile;
    std::unique_ptr<SimProcess> sim;
};

// Twenty events of one second (sixteen channels starting to record at once
// and more): three passes store and list each of them once.
TEST_F(PollFixture, SameSecondBurstsAreStoredAndListedOnce)
{
    std::vector<EventRecord> log;
    for (uint32_t k = 1; k <= 3; ++k)
        log.push_back(At(k, {2026, 12, 9, 12, 10, static_cast<int>(k)}));
    for (uint32_t k = 4; k <= 23; ++k)
        log.push_back(At(k, {2026, 12, 9, 12, 11, 0}));
    ASSERT_NO_FATAL_FAILURE(ServeLog(log));
    OpenOn({"Burst"});
    ExpectThreePassesStoreEachOnce("Burst", 23, "2026/12/09 12:11:00");
    // The later passes were answered from five minutes before again.
    EXPECT_EQ(RepliesOf(*sim, 23), 3);
    ASSERT_TRUE(CloseAndWait());
}

// The DVR's clock went back an hour: its log holds events of 10:00-10:59,
// then of 09:00-09:39. Asked from 09:34 it sends the hour of 10 again at
// every pass: three passes store and list each event once.
TEST_F(PollFixture, EventsOfAClockThatWentBackAreStoredAndListedOnce)
{
    std::vector<EventRecord> log;
    uint32_t key = 0;
    for (int minute = 0; minute < 60; ++minute)
        log.push_back(At(++key, {2026, 12, 9, 10, minute, 0}));
    for (int minute = 0; minute < 40; ++minute)
        log.push_back(At(++key, {2026, 12, 9, 9, minute, 0}));
    ASSERT_NO_FATAL_FAILURE(ServeLog(log));
    OpenOn({"Clock"});
    ExpectThreePassesStoreEachOnce("Clock", 100, "2026/12/09 09:39:00");
    // The first pass was answered with the whole log, the later ones with
    // the last five minutes and the hour of 10.
    EXPECT_EQ(RepliesOf(*sim, 100), 1);
    EXPECT_EQ(RepliesOf(*sim, 66), 2);
    ASSERT_TRUE(CloseAndWait());
}

// The DVR's clock goes back an hour, then a year, between passes: what it
// logs after the hour is stored and listed by the pass that reaches a day
// back, within the hour (here shortened); what it logs after the year, not
// at all. A viewer started anew asks for the last five minutes' events, not
// for the whole log. Each event once.
TEST_F(PollFixture, EventsLoggedAfterTheClockWentBackAreStoredOnceWithinTheHour)
{
    setenv("VYR_TEST_INTERVAL_DIVISOR", "600", 1); // an hour is 6 s
    std::vector<EventRecord> log;
    uint32_t key = 0;
    for (int minute = 0; minute < 60; ++minute)
        log.push_back(At(++key, {2026, 12, 9, 10, minute, 0}));
    ASSERT_NO_FATAL_FAILURE(ServeLog(log));
    WriteSites({{"Back", sim->port(), ""}});
    Start();
    QElapsedTimer sinceStart;
    sinceStart.start();
    Pump(200);
    const QString db = dir.filePath("DB/Back.dat");
    const auto storedOnce = [&](uint32_t last) { EXPECT_EQ(StoredKeys(db), KeysUpTo(last)); };
    Pass();
    storedOnce(60);

    // An hour back at 11:00: twenty events of 10:05-10:24, beside times
    // stored before; then a year back: ten events of 2025.
    for (int minute = 5; minute < 25; ++minute)
        log.push_back(At(++key, {2026, 12, 9, 10, minute, 30}));
    for (int minute = 0; minute < 10; ++minute)
        log.push_back(At(++key, {2025, 12, 9, 11, minute, 0}));
    WriteEventsFile(eventsFile, log);
    Pass();
    Monitor()->OnStop(); // no pass of the schedule's before the hour is up
    storedOnce(60);
    ASSERT_LT(sinceStart.elapsed(), 5500) << "too slow to tell the passes apart";
    ASSERT_TRUE(PumpUntil([&] { return sinceStart.elapsed() > 6200; }, 10000));
    Pass();
    EXPECT_EQ(Monitor()->RowText(0, 2).toStdString(), "Done");
    storedOnce(80);
    EXPECT_EQ(Monitor()->EventList()->topLevelItemCount(), 20);
    EXPECT_EQ(Monitor()->RowText(0, 1), "2026/12/09 10:24:30");
    ASSERT_TRUE(CloseAndForget());
    Start();
    Pump(200);
    Pass();
    EXPECT_EQ(Monitor()->RowText(0, 2).toStdString(), "Done");
    storedOnce(80);
    EXPECT_EQ(Monitor()->EventList()->topLevelItemCount(), 0);
    // The whole log, then from 10:54, a day before 10:59 and from 10:19:30.
    EXPECT_EQ(RepliesOf(*sim, 60), 1);
    EXPECT_EQ(RepliesOf(*sim, 6), 1);
    EXPECT_EQ(RepliesOf(*sim, 80), 1);
    EXPECT_EQ(RepliesOf(*sim, 46), 1);
    ASSERT_TRUE(CloseAndWait());
}

// Behind a link of 6,000 bytes a second (the time-outs and the link cut by
// the same twenty): a DVR whose full log is stored but for its last events
// stores its new ones at every pass; one never stored, whose whole log takes
// longer than the link's data time-out but less than the poll's, is stored.
TEST_F(PollFixture, ADvrBehindASlowLinkIsStoredAtEveryPass)
{
    RelaxTimeouts(20);
    struct Row {
        const char* name;
        int logged;
        int storedBefore;
    };
    const std::vector<Row> rows{{"Full", 65536, 65530}, {"Slow", 60, 0}};
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::tuple<QString, int, QString>> sites;
    std::vector<std::vector<EventRecord>> logs;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("DB")));
    for (const Row& row : rows) {
        std::vector<EventRecord> log;
        for (int k = 0; k < row.logged + 5; ++k)
            log.push_back(At(static_cast<uint32_t>(k + 1), ReadingOf(WallClockSeconds(2026, 10, 1, 0, 0, 0) + k * 60)));
        ASSERT_TRUE(eventdb::AppendBatch(dir.filePath("DB"), row.name, {log.begin(), log.begin() + row.storedBefore})
                        .Stored());
        const QString eventsFile = dir.filePath(QStringLiteral("%1.bin").arg(row.name));
        WriteEventsFile(eventsFile, {log.begin(), log.begin() + row.logged});
        sims.push_back(std::make_unique<SimProcess>());
        std::string error;
        ASSERT_TRUE(sims.back()->start({"--events-file", eventsFile.toStdString(), "--event-rate", "300"}, &error))
            << error;
        sites.emplace_back(row.name, sims.back()->port(), QString());
        logs.push_back(std::move(log));
    }
    StartOn(sites);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(RunPass(60000));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(std::string(rows[i].name) + " pass " + std::to_string(pass));
            const int logged = rows[i].logged + pass * 5;
            EXPECT_EQ(Monitor()->RowText(static_cast<int>(i), 2).toStdString(), "Done");
            EXPECT_EQ(StoredKeys(dir.filePath(QStringLiteral("DB/%1.dat").arg(rows[i].name))),
                      KeysUpTo(static_cast<uint32_t>(logged)));
            // Five new events, the full log still full.
            if (pass == 0)
                WriteEventsFile(dir.filePath(QStringLiteral("%1.bin").arg(rows[i].name)),
                                {logs[i].begin() + (logged == 65536 ? 5 : 0), logs[i].end()});
        }
    }
    ASSERT_TRUE(CloseAndWait());
}

// A write cut short by the disk left part of a record: the viewer starts with
// the last whole record's time, polls from it, and the file and the search
// hold every event once.
TEST_F(PollFixture, ADatabaseCutShortIsPolledFromItsLastWholeRecord)
{
    std::vector<EventRecord> log;
    for (uint32_t k = 1; k <= 20; ++k)
        log.push_back(At(k, {2026, 12, 9, 12, static_cast<int>(k), 0}));
    ASSERT_NO_FATAL_FAILURE(ServeLog(log));
    const std::vector<int> cuts{1, 16, 23};
    ASSERT_TRUE(QDir().mkpath(dir.filePath("DB")));
    for (int cut : cuts) {
        const QString path = dir.filePath(QStringLiteral("DB/Cut%1.dat").arg(cut));
        WriteEventsFile(path, std::vector<EventRecord>(log.begin(), log.begin() + 10));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        uint8_t bytes[24];
        log[10].ToBytes(bytes);
        ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes), cut), cut);
    }
    OpenOn({"Cut1", "Cut16", "Cut23"});
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(Monitor()->RowText(row, 1), "2026/12/09 12:10:00") << row;
    Pass();
    for (int row = 0; row < 3; ++row) {
        const QString path = dir.filePath(QStringLiteral("DB/Cut%1.dat").arg(cuts[static_cast<std::size_t>(row)]));
        EXPECT_EQ(Monitor()->RowText(row, 2), "Done") << row;
        EXPECT_EQ(StoredKeys(path), KeysUpTo(20)) << row;
        EXPECT_EQ(QFileInfo(path).size(), 20 * 24) << row;
    }
    // The search reads every event, once, and nothing else.
    View()->OnCommand(IDC_SEARCH_PAGE);
    CEventSearchDlg* page = View()->SearchPage();
    ASSERT_NE(page, nullptr);
    page->Check(IDC_SEARCH_RECORD_START)->setChecked(true);
    for (int k = 0; k < 16; ++k)
        page->Check(IDC_FIRST_CHANNEL + k)->setChecked(true);
    page->Check(IDC_USE_DATE)->setChecked(false);
    page->OnSearch();
    ASSERT_TRUE(PumpUntil([&] { return !page->Searching(); }, 30000));
    std::multiset<uint32_t> found;
    for (int i = 0; i < page->ResultModel()->rowCount(); ++i)
        found.insert(page->ResultModel()->Text(i, SearchResultModel::kId).toUInt());
    std::multiset<uint32_t> expected;
    for (int copy = 0; copy < 3; ++copy)
        for (uint32_t k = 1; k <= 20; ++k)
            expected.insert(k);
    EXPECT_EQ(found, expected);
    ASSERT_TRUE(CloseAndWait());
}

// The DVR's clock runs through the night the PC's clock changes. The
// newest stored event lies five minutes after a reading the PC's clock
// skips: the poll still asks from there, and nothing after it is left out.
TEST_F(PollFixture, TheSpringNightIsPolledByTheDvrsOwnClock)
{
    for (const ClockChangeZone& zone : kClockChangeZones) {
        SCOPED_TRACE(zone.name);
        ScopedTimeZone inZone(zone.name);
        const int month = zone.springMonth, day = zone.springDay, hour = zone.skippedHour;
        const std::vector<EventRecord> log{
            At(1, {2024, month, day, hour - 1, 50, 0}), At(2, {2024, month, day, hour, 10, 0}),
            At(3, {2024, month, day, hour, 20, 0}),     At(4, {2024, month, day, hour, 40, 0}),
            At(5, {2024, month, day, hour + 1, 5, 0}),  At(6, DayAfter({2024, month, day, hour, 20, 0})),
        };
        ASSERT_NO_FATAL_FAILURE(ServeLog(log));
        ASSERT_TRUE(QDir(dir.filePath("DB")).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("DB")));
        WriteEventsFile(dir.filePath("DB/Spring.dat"), {log[0], log[1]});
        OpenOn({"Spring"});
        Pass();
        EXPECT_EQ(Monitor()->RowText(0, 2), "Done");
        EXPECT_EQ(StoredKeys(dir.filePath("DB/Spring.dat")), KeysUpTo(6));
        EXPECT_EQ(Monitor()->EventList()->topLevelItemCount(), 4);
        // Asked from just before the skip: all from 02:10 on came, and
        // nothing before.
        EXPECT_EQ(RepliesOf(*sim, 5), 1);
        ASSERT_TRUE(CloseAndForget());
    }
}
