// The polling monitor on fake control instances: the polling limit, Stop,
// one count per row, Tracking twice, the writer, the live list and alarms.
#include "MonitorFixture.h"
#include "ScopedTimeZone.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <map>
#include <set>

#include <csignal>
#include <sys/resource.h>

using namespace monitor;

namespace {

// A camera's motion event at `time`.
EventRecord MotionAt(uint32_t key, EventTime time)
{
    EventRecord r = MakeEvent(key, kClassCamera, 2, 0);
    r.packedTime = PackEventTime(time);
    return r;
}

QStringList ColumnTexts(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

} // namespace

TEST_F(MonitorFixture, FiveOfTwelveArePolledAtOnceAndEachFinishLetsTheNextIn)
{
    AddDvrs(12);
    Open(5);
    monitor->OnTracking();
    ASSERT_EQ(fake.polls.size(), 5u);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(Status(row), kStatusPolling);
        EXPECT_EQ(fake.polls[static_cast<std::size_t>(row)].row, row);
        EXPECT_EQ(fake.polls[static_cast<std::size_t>(row)].address, "127.0.0.1");
        EXPECT_EQ(fake.connects[static_cast<std::size_t>(SlotOf(row))], 1);
    }
    EXPECT_EQ(Status(5), "");
    EXPECT_EQ(monitor->Active(), 5);
    EXPECT_GE(saves, 1); // the settings are saved at each pass start

    // Each finished DVR lets the hand-out timer start the next row.
    for (int finished = 0; finished < 12; ++finished) {
        const int slot = SlotOf(finished);
        ASSERT_GE(slot, 0) << finished;
        Progress(slot, 2);
        EXPECT_EQ(Status(finished), kStatusPortIncorrect);
        if (finished + 5 < 12) {
            ASSERT_TRUE(PumpUntil([&] { return Status(finished + 5) == kStatusPolling; }, 1000)) << finished;
            EXPECT_LE(monitor->Active(), 5);
        }
    }
    EXPECT_TRUE(PassOver());
    EXPECT_EQ(monitor->Started(), 12);
    EXPECT_EQ(monitor->Done(), 12);
    EXPECT_EQ(monitor->Active(), 0);
    EXPECT_EQ(monitor->SummaryText(), "Done: 12 DVR,   Total Results: 0 Item,  Not Responding: 0 DVR");
    // The checks went into the site list's polling flags.
    for (const auto& dvr : document->deviceList)
        EXPECT_EQ(dvr->PollingFlag(), 1);
}

// Answers that come back faster than the hand-out timer ticks balance the
// started and finished counts while rows still wait: the pass goes on until
// every checked DVR has been polled and stored.
TEST_F(MonitorFixture, FastAnswersDoNotEndThePassBeforeTheWaitingRowsArePolled)
{
    for (const int maxPolling : {5, 3}) {
        SCOPED_TRACE(maxPolling);
        fake = FakeInstances{};
        document->deviceList.clear();
        ASSERT_TRUE(QDir(dir.filePath("DB")).removeRecursively());
        AddDvrs(12);
        Open(maxPolling);
        monitor->OnTracking();
        std::vector<bool> delivered(12, false);
        // Every row that is being polled answers at once.
        const bool over = PumpUntil(
            [&] {
                for (int row = 0; row < 12; ++row)
                    if (!delivered[static_cast<std::size_t>(row)] && Status(row) == kStatusPolling) {
                        delivered[static_cast<std::size_t>(row)] = true;
                        Deliver(row, {MakeEvent(static_cast<uint32_t>(100 + row), kClassCamera, 2, row)});
                    }
                return monitor->Idle();
            },
            20000);
        ASSERT_TRUE(over);
        EXPECT_EQ(monitor->Started(), 12);
        EXPECT_EQ(monitor->Done(), 12);
        EXPECT_EQ(fake.polls.size(), 12u);
        for (int row = 0; row < 12; ++row) {
            EXPECT_EQ(Status(row), kStatusDone) << row;
            const auto stored = eventdb::ReadAll(dir.filePath(QStringLiteral("DB/DVR%1.dat").arg(row + 1)));
            ASSERT_EQ(stored.size(), 1u) << row;
            EXPECT_EQ(stored[0].key, static_cast<uint32_t>(100 + row));
        }
        monitor.reset();
    }
}

TEST_F(MonitorFixture, MoreFailingDvrsThanInstancesStillAllGetPolled)
{
    AddDvrs(20);
    Open(16);
    monitor->OnTracking();
    ASSERT_EQ(fake.polls.size(), 16u);
    for (int row = 0; row < 16; ++row)
        LinkError(SlotOf(row), 1);
    ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 20u; }, 2000));
    for (int row = 16; row < 20; ++row)
        LinkError(SlotOf(row), 0);
    EXPECT_TRUE(PassOver());
    EXPECT_EQ(Status(0), kStatusLoginError);
    EXPECT_EQ(Status(19), kStatusReceiveError);
    EXPECT_EQ(monitor->Done(), 20);
}

TEST_F(MonitorFixture, StopReleasesTheInstancesAndIgnoresLaterData)
{
    AddDvrs(2);
    Open(5);
    monitor->OnTracking();
    ASSERT_EQ(fake.polls.size(), 2u);
    monitor->OnStop();
    EXPECT_TRUE(monitor->Idle());
    EXPECT_EQ(fake.disconnects, 2);
    EXPECT_FALSE(monitor->StopButton()->isEnabled());
    Deliver(0, {MakeEvent(1, kClassCamera, 2, 1)});
    EXPECT_EQ(fake.getEventDataCalls, 0);
    Progress(SlotOf(1), 3);
    EXPECT_EQ(Status(0), kStatusPolling);
    EXPECT_EQ(Status(1), kStatusPolling);
    EXPECT_EQ(monitor->Done(), 0);
    Pump(300);
    EXPECT_FALSE(QFile::exists(dir.filePath("DB/DVR1.dat")));
    // The buttons come back after two seconds.
    EXPECT_TRUE(PumpUntil([&] { return monitor->StopButton()->isEnabled() && monitor->TrackingButton()->isEnabled(); },
                          4000));
}

TEST_F(MonitorFixture, ALateFailureAfterTimeOutCountsOnce)
{
    setenv("VYR_TEST_TIME_DIVISOR", "600", 1); // 300 ms
    AddDvrs(2);
    Open(5);
    EXPECT_EQ(monitor->PollTimeoutMs(), 300);
    QElapsedTimer clock;
    clock.start();
    monitor->OnTracking();
    const int slot0 = SlotOf(0);
    const int slot1 = SlotOf(1);
    Progress(slot1, 2);
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == kStatusTimeOut; }, 3000));
    EXPECT_GE(clock.elapsed(), monitor->PollTimeoutMs()) << "timed out before its time";
    // The silent instance was still connected: its session was ended.
    EXPECT_EQ(fake.disconnects, 1);
    EXPECT_FALSE(fake.connected[static_cast<std::size_t>(slot0)]);
    EXPECT_EQ(monitor->Done(), 2);
    LinkError(slot0, 0);
    Progress(slot0, 3);
    Progress(slot1, 2);
    EXPECT_EQ(Status(0), kStatusTimeOut);
    EXPECT_EQ(monitor->Done(), 2);
    EXPECT_EQ(monitor->NotResponding(), 0);
    EXPECT_TRUE(PassOver());
}

TEST_F(MonitorFixture, TrackingTwiceWithinTwoSecondsWaitsForTheReadyTimer)
{
    AddDvrs(1);
    Open(5);
    monitor->OnTracking();
    ASSERT_EQ(fake.polls.size(), 1u);
    EXPECT_EQ(fake.polls[0].time, 0); // never written: from the beginning
    monitor->OnStop();
    QElapsedTimer clock;
    clock.start();
    monitor->OnTracking();
    EXPECT_EQ(fake.polls.size(), 1u);
    EXPECT_FALSE(monitor->TrackingButton()->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 2u; }, 5000));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(Status(0), kStatusPolling);
}

// A pass start waits for the ready timer with "Tracking" greyed: after a
// press of Tracking, or when the next pass is due. Stop (or the setup
// dialog's backup, which stops polling) in that window calls the start off;
// "Tracking" comes back with "Stop", and its next press polls every ticked
// DVR. Every way into the window, every way of stopping in it.
TEST_F(MonitorFixture, StoppedWhileAPassStartWaitsTrackingComesBackAndPollsEveryDvr)
{
    setenv("VYR_TEST_INTERVAL_DIVISOR", "20", 1); // a minute becomes 3 s
    enum class Start { Tracking, Scheduled };
    enum class Halt { Stop, Backup };
    for (const Start start : {Start::Tracking, Start::Scheduled})
        for (const Halt halt : {Halt::Stop, Halt::Backup}) {
            SCOPED_TRACE(std::string(start == Start::Tracking ? "Tracking" : "scheduled") + " pass, " +
                         (halt == Halt::Stop ? "Stop" : "backup"));
            fake = FakeInstances{};
            document->deviceList.clear();
            AddDvrs(3);
            document->eventSettings.intervalNumber = 0; // a minute
            document->eventSettings.intervalUnit = 0;
            Open(1); // one at a time, so that the pass lasts
            QPushButton* tracking = monitor->TrackingButton();
            QPushButton* stop = monitor->StopButton();
            tracking->click();
            // Each DVR answers with an event: the first batch schedules the
            // next pass.
            for (int row = 0; row < 3; ++row) {
                ASSERT_TRUE(PumpUntil([&] { return Status(row) == kStatusPolling; }, 2000)) << row;
                Deliver(row, {MakeEvent(static_cast<uint32_t>(fake.polls.size()), kClassCamera, 2, row)});
            }
            ASSERT_TRUE(PassOver());
            ASSERT_TRUE(PumpUntil([&] { return tracking->isEnabled() && stop->isEnabled(); }, 4000));
            if (start == Start::Tracking)
                tracking->click();
            ASSERT_TRUE(PumpUntil([&] { return monitor->PassStartPending(); }, 6000));
            EXPECT_FALSE(tracking->isEnabled());
            EXPECT_EQ(fake.polls.size(), 3u);
            if (halt == Halt::Stop)
                stop->click();
            else
                monitor->BackupDatabase();
            EXPECT_TRUE(monitor->StopRequested());
            // The buttons' two seconds, and a margin a loaded machine does
            // not eat.
            if (!PumpUntil([&] { return tracking->isEnabled() && stop->isEnabled(); }, 6000)) {
                ADD_FAILURE() << "Tracking stays greyed after the stop";
                continue; // the next way in
            }
            EXPECT_EQ(fake.polls.size(), 3u) << "a called-off pass polled";
            tracking->click();
            ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 4u; }, 6000)) << "Tracking polls nothing";
            for (int row = 0; row < 3; ++row) {
                ASSERT_TRUE(PumpUntil([&] { return Status(row) == kStatusPolling; }, 2000)) << row;
                EXPECT_EQ(SlotOf(row), fake.polls.back().slot);
                Progress(SlotOf(row), 2);
            }
            EXPECT_EQ(fake.polls.size(), 6u);
            ASSERT_TRUE(PassOver());
            EXPECT_EQ(monitor->Done(), 3);
            monitor.reset();
        }
}

TEST_F(MonitorFixture, ABatchIsStoredShownAndSetsTheNextStartTime)
{
    AddDvrs(1);
    Open(5);
    monitor->OnTracking();
    const int slot = SlotOf(0);
    Progress(slot, 0);
    ASSERT_EQ(fake.commands.size(), 1u);
    EXPECT_EQ(fake.commands[0].slot, slot);
    EXPECT_EQ(fake.commands[0].command, 32);
    EXPECT_EQ(fake.commands[0].index, 0);

    std::vector<EventRecord> first;
    for (uint32_t k = 1; k <= 5; ++k)
        first.push_back(MakeEvent(k, kClassCamera, 2, static_cast<int>(k)));
    Deliver(0, first);
    EXPECT_EQ(fake.getEventDataCalls, 1);
    // The instance reuses its table: the monitor has its own copy.
    fake.tables[static_cast<std::size_t>(slot)].assign(4, 0);
    ASSERT_TRUE(PassOver());
    EXPECT_EQ(Status(0), kStatusDone);
    EXPECT_EQ(monitor->RowText(0, 1), "2024/05/06 07:08:05");
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 5);
    EXPECT_EQ(monitor->EventList()->topLevelItem(0)->text(0), "1");
    EXPECT_EQ(monitor->EventList()->topLevelItem(0)->text(1), "DVR1");
    EXPECT_EQ(monitor->EventList()->topLevelItem(0)->text(3), "Motion");
    // The times are shown whole: their columns are as wide as the lists'
    // own delegates ask for them.
    for (QTreeWidget* list : {monitor->EventList(), monitor->DvrList()}) {
        const int column = list == monitor->EventList() ? 4 : 1;
        const QModelIndex index = list->model()->index(0, column);
        ASSERT_EQ(index.data().toString().size(), 19) << index.data().toString().toStdString();
        QStyleOptionViewItem option;
        option.font = list->font();
        option.fontMetrics = list->fontMetrics();
        option.features = QStyleOptionViewItem::HasDisplay;
        EXPECT_GE(list->columnWidth(column), list->itemDelegate()->sizeHint(option, index).width());
    }
    EXPECT_EQ(monitor->SummaryText(), "Done: 1 DVR,   Total Results: 5 Item,  Not Responding: 0 DVR");
    EXPECT_EQ(eventdb::ReadAll(dir.filePath("DB/DVR1.dat")).size(), 5u);

    // The next pass starts five minutes before the newest stored time; a
    // batch of five whose first record is stored adds four rows.
    monitor->OnStop();
    monitor->OnTracking();
    ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 2u; }, 5000));
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    EXPECT_EQ(fake.polls[1].time, static_cast<long>(std::mktime(&t)));
    std::vector<EventRecord> second{first.back()};
    for (uint32_t k = 6; k <= 9; ++k)
        second.push_back(MakeEvent(k, kClassCamera, 2, static_cast<int>(k)));
    Deliver(0, second);
    ASSERT_TRUE(PassOver());
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 4);
    EXPECT_EQ(monitor->RowText(0, 1), "2024/05/06 07:08:09");
    EXPECT_EQ(eventdb::ReadAll(dir.filePath("DB/DVR1.dat")).size(), 9u);
}

// A DVR whose events are stored is asked, from the start on, for those since
// five minutes before its newest; once an hour (here shortened) from a day
// before, whether that answer comes or not. What it logged after its clock
// went back an hour is stored by that pass; after a year back, not at all.
TEST_F(MonitorFixture, APollReachesFiveMinutesBackAndOnceAnHourADay)
{
    setenv("VYR_TEST_INTERVAL_DIVISOR", "500", 1); // an hour is 7.2 s
    setenv("VYR_TEST_TIME_DIVISOR", "500", 1);
    AddDvrs(1);
    std::vector<EventRecord> log;
    for (int k = 0; k < 60; ++k)
        log.push_back(MotionAt(static_cast<uint32_t>(k + 1), {2024, 5, 6, 10, k, 0}));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("DB")));
    ASSERT_TRUE(eventdb::AppendBatch(dir.filePath("DB"), "DVR1", {log.begin(), log.begin() + 30}).Stored());
    Open(5);
    QElapsedTimer sinceStart; // started after the monitor took its time
    sinceStart.start();
    // A pass whose poll asks from `from`, answered as the DVR would (or not).
    const auto pass = [&](const char* from, bool answered = true) {
        monitor->OnStop();
        const std::size_t before = fake.polls.size();
        monitor->OnTracking();
        ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == before + 1; }, 5000));
        const uint32_t start = ReadingAt(fake.polls.back().time);
        EXPECT_EQ(EventTimeText(start).toStdString(), from);
        std::vector<EventRecord> answer;
        for (const EventRecord& r : log)
            if (EventTimeOrder(r.packedTime) >= EventTimeOrder(start))
                answer.push_back(r);
        if (answered)
            Deliver(0, answer);
        ASSERT_TRUE(PassOver());
        EXPECT_EQ(Status(0), answered ? kStatusDone : kStatusTimeOut);
        monitor->OnStop(); // no pass of the schedule's between these
    };
    pass("2024/05/06 10:24:00");
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 30);

    // An hour back at 11:00: twenty events of 10:10-10:29, and a year back:
    // ten of 2023.
    for (int k = 0; k < 20; ++k)
        log.push_back(MotionAt(static_cast<uint32_t>(61 + k), {2024, 5, 6, 10, 10 + k, 30}));
    for (int k = 0; k < 10; ++k)
        log.push_back(MotionAt(static_cast<uint32_t>(81 + k), {2023, 5, 6, 11, k, 0}));
    pass("2024/05/06 10:54:00");
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 0);
    ASSERT_LT(sinceStart.elapsed(), 6500) << "too slow to tell the passes apart";
    // The hour is up: a day back, an answer that does not come in time ...
    ASSERT_TRUE(PumpUntil([&] { return sinceStart.elapsed() > 7300; }, 15000));
    sinceStart.start();
    pass("2024/05/05 10:59:00", false);
    // ... and the next pass asks for what is new again; a day back after
    // another hour.
    pass("2024/05/06 10:54:00");
    ASSERT_TRUE(PumpUntil([&] { return sinceStart.elapsed() > 7300; }, 15000));
    pass("2024/05/05 10:59:00");
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 20);
    std::set<uint32_t> keys;
    for (const EventRecord& r : eventdb::ReadAll(dir.filePath("DB/DVR1.dat")))
        EXPECT_TRUE(keys.insert(r.key).second) << r.key;
    EXPECT_EQ(keys.size(), 80u);
    EXPECT_EQ(monitor->RowText(0, 1), "2024/05/06 10:29:30");
    pass("2024/05/06 10:24:30");
}

TEST_F(MonitorFixture, HiddenTypesAreStoredButNotShownAndBeepsSoundUnlessMuted)
{
    AddDvrs(2);
    // Motion hidden; Sensor and Record shown with a beep; the rest shown.
    Open(5, {0, 2, 2, 1, 1, 1, 1, 1});
    EXPECT_FALSE(monitor->ShowCheck(kTypeMotion)->isChecked());
    EXPECT_EQ(monitor->AlarmCombo(kTypeSensor)->currentText(), "Beep");
    monitor->OnTracking();
    Deliver(0, {MakeEvent(1, kClassCamera, 2, 1), MakeEvent(2, kClassCamera, 3, 2),
                MakeEvent(3, kClassRecord, 22, 3, 20), MakeEvent(4, kClassRecord, 22, 4, 21),
                MakeEvent(5, kClassBackupHistory, 0, 5), MakeEvent(6, kClassCamera, 4, 6),
                MakeEvent(7, 99, 0, 7)});
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == kStatusDone; }, 3000));
    EXPECT_EQ(eventdb::ReadAll(dir.filePath("DB/DVR1.dat")).size(), 7u);
    QTreeWidget* list = monitor->EventList();
    ASSERT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(ColumnTexts(list, 3), (QStringList{"Sensor", "Record Start", "Record Stop", "Backup History", ""}));
    EXPECT_EQ(ColumnTexts(list, 7), (QStringList{"01", "01", "", "", "01"}));
    // Two beeping records, one alarm: a batch sounds once.
    EXPECT_EQ(monitor->AlarmsStarted(), 1);

    // A "Not Responding" sounds whatever the settings and mutes the beeps
    // for four seconds.
    Progress(SlotOf(1), 3);
    EXPECT_EQ(monitor->AlarmsStarted(), 2);
    EXPECT_TRUE(monitor->AlarmMuted());
    EXPECT_EQ(monitor->NotResponding(), 1);
    EXPECT_TRUE(PassOver());
    monitor->OnStop();
    monitor->OnTracking();
    ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 4u; }, 5000));
    Progress(SlotOf(1), 3);
    EXPECT_EQ(monitor->AlarmsStarted(), 3);
    Deliver(0, {MakeEvent(8, kClassCamera, 3, 8)});
    ASSERT_TRUE(PassOver());
    EXPECT_EQ(monitor->AlarmsStarted(), 3);
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 1);
}

TEST_F(MonitorFixture, EveryPassEndsWhateverGoesWrong)
{
    AddDvrs(3);
    document->deviceList[2]->name = "../outside";
    Open(5);
    // The database directory cannot be made: a file stands in its place.
    QFile blocker(dir.filePath("DB"));
    ASSERT_TRUE(QDir(dir.filePath("DB")).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    monitor->OnTracking();
    EXPECT_EQ(Status(2), kStatusInvalidName);
    ASSERT_EQ(fake.polls.size(), 2u);
    // A batch that is not there ends its row.
    Progress(SlotOf(1), 1);
    EXPECT_EQ(Status(1), kStatusNoEventData);
    // A file that will not open is tried a few times, then the row ends.
    for (int attempt = 1; attempt <= CEventDlg::kMaxWriteTries; ++attempt) {
        ASSERT_TRUE(PumpUntil([&] { return Status(0) == kStatusPolling; }, 2000)) << attempt;
        Deliver(0, {MakeEvent(1, kClassCamera, 2, 1)});
        ASSERT_TRUE(PumpUntil([&] { return Status(0) != kStatusWriteDb && Status(0) != kStatusReady; }, 2000));
    }
    EXPECT_EQ(Status(0), kStatusDatabaseError);
    EXPECT_TRUE(PassOver());
    EXPECT_EQ(fake.polls.size(), 1u + CEventDlg::kMaxWriteTries);
    EXPECT_EQ(monitor->Done(), 2);
}

TEST_F(MonitorFixture, AnUncheckedReadyRowIsStillWritten)
{
    AddDvrs(2);
    Open(5);
    monitor->OnTracking();
    // The first batch starts the writer; the second waits as "Ready".
    Deliver(0, {MakeEvent(1, kClassCamera, 2, 1)});
    Deliver(1, {MakeEvent(2, kClassCamera, 2, 2)});
    monitor->SetRowChecked(1, false);
    EXPECT_TRUE(PassOver());
    EXPECT_EQ(Status(0), kStatusDone);
    EXPECT_EQ(Status(1), kStatusDone);
    EXPECT_EQ(eventdb::ReadAll(dir.filePath("DB/DVR2.dat")).size(), 1u);
}

// On a disk too full to start the new database, the backup fails and the
// database in use stays as it was: the next pass stores nothing again.
TEST_F(MonitorFixture, TheSizeWarningOffersABackup)
{
    AddDvrs(1);
    Open(5);
    QFile big(dir.filePath("DB/DVR1.dat"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(30000000));
    big.close();
    boxAnswer = platform::IDOK;
    rlimit room{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &room), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    const platform::MessageBoxHandler recorder = platform::SetMessageBoxHandler(
        [&](const std::string& text, const std::string& caption, unsigned style) {
            // No file grows while the first backup runs.
            rlimit full = room;
            full.rlim_cur = 0;
            EXPECT_EQ(setrlimit(RLIMIT_FSIZE, text == eventdb::kSizeWarningText && boxes.empty() ? &full : &room), 0);
            return recorder(text, caption, style);
        });
    for (uint32_t last : {1u, 2u}) {
        monitor->OnStop();
        monitor->OnTracking();
        ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == last; }, 5000));
        Deliver(0, {MakeEvent(1, kClassCamera, 2, 1), MakeEvent(last, kClassCamera, 2, 2)});
        ASSERT_TRUE(PumpUntil([&] { return boxes.size() >= 2 * last; }, 3000)) << boxes.back();
        EXPECT_EQ(boxes[2 * last - 2], eventdb::kSizeWarningText);
        EXPECT_TRUE(monitor->Idle());
        EXPECT_TRUE(monitor->StopRequested());
    }
    EXPECT_EQ(boxes[1].rfind("The data base could not be backed up. ", 0), 0u) << boxes[1];
    EXPECT_EQ(boxes[3], eventdb::kBackupCompleteText);
    // The new database starts with the DVR's last record, the backup holds
    // each event once.
    const std::vector<EventRecord> seeded = eventdb::ReadAll(dir.filePath("DB/DVR1.dat"));
    ASSERT_EQ(seeded.size(), 1u);
    EXPECT_EQ(seeded[0].key, 2u);
    const QStringList backups = QDir(dir.path()).entryList({"DB-*"}, QDir::Dirs);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(QFileInfo(dir.filePath(backups[0] + "/DVR1.dat")).size(), 30000000 + 3 * 24);
    platform::SetMessageBoxHandler(recorder);
}

TEST_F(MonitorFixture, TheLiveListSortsOnlyWhenThePassIsOverAndToggles)
{
    AddDvrs(2);
    Open(5);
    monitor->OnTracking();
    Deliver(0, {MakeEvent(30, kClassCamera, 2, 1), MakeEvent(4, kClassCamera, 3, 2)});
    ASSERT_TRUE(PumpUntil([&] { return Status(0) == kStatusDone; }, 3000));
    EXPECT_FALSE(monitor->SortEventList(2)); // DVR2 still polling
    Deliver(1, {MakeEvent(200, kClassCamera, 2, 3)});
    ASSERT_TRUE(PassOver());
    QTreeWidget* list = monitor->EventList();
    ASSERT_TRUE(monitor->SortEventList(2));
    EXPECT_EQ(ColumnTexts(list, 2), (QStringList{"4", "30", "200"})); // numbers, not texts
    ASSERT_TRUE(monitor->SortEventList(2));
    EXPECT_EQ(ColumnTexts(list, 2), (QStringList{"200", "30", "4"}));
    ASSERT_TRUE(monitor->SortEventList(3));
    EXPECT_EQ(ColumnTexts(list, 3), (QStringList{"Motion", "Motion", "Sensor"}));
    EXPECT_EQ(ColumnTexts(list, 1), (QStringList{"DVR1", "DVR2", "DVR1"})); // ties by DVR name
}

TEST_F(MonitorFixture, TheLiveListIsEmptiedBeforeItsRow65537AndKeepsCounting)
{
    AddDvrs(2);
    Open(5);
    monitor->OnTracking();
    std::vector<EventRecord> first, second;
    for (uint32_t k = 0; k < 40000; ++k) {
        first.push_back(MakeEvent(k + 1, kClassBackupHistory, 0, 0));
        second.push_back(MakeEvent(k + 1, kClassBackupHistory, 0, 1));
    }
    Deliver(0, first);
    Deliver(1, second);
    // Generous: a sanitised build on a loaded machine lists 80,000 rows slowly.
    ASSERT_TRUE(PassOver(180000));
    QTreeWidget* list = monitor->EventList();
    ASSERT_EQ(list->topLevelItemCount(), 80000 - 65536);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "65537");
    EXPECT_EQ(monitor->Results(), 80000);
}

TEST_F(MonitorFixture, SettingsWordsConnectionTextAndTheCheckToggles)
{
    AddDvrs(2, false);
    document->deviceList[1]->addressType = CDVR::AddressLookup;
    Open(7, {0, 1, 2, 0, 0, 0, 0, 2});
    EXPECT_EQ(monitor->MaxPollingCombo()->currentText(), "7");
    EXPECT_FALSE(monitor->ShowCheck(kTypeMotion)->isChecked());
    EXPECT_TRUE(monitor->ShowCheck(kTypeSensor)->isChecked());
    EXPECT_EQ(monitor->AlarmCombo(kTypeSensor)->currentText(), "Off");
    EXPECT_EQ(monitor->AlarmCombo(kTypeRecord)->currentText(), "Beep");

    // "All Event" checks every box, then clears them, saving each time.
    const int savesBefore = saves;
    monitor->OnAllEvent();
    EXPECT_EQ(document->eventSettings.eventWords, (std::array<uint16_t, 8>{1, 1, 2, 1, 1, 1, 1, 2}));
    monitor->OnAllEvent();
    EXPECT_EQ(document->eventSettings.eventWords, (std::array<uint16_t, 8>{}));
    EXPECT_EQ(saves, savesBefore + 2);
    EXPECT_EQ(document->eventSettings.maximumPolling, 6);

    QTreeWidget* list = monitor->DvrList();
    emit list->itemClicked(list->topLevelItem(0), 0);
    EXPECT_EQ(monitor->findChild<QLabel*>("8654")->text(), "IP: 127.0.0.1, ID : admin, Port: 9000");
    emit list->itemClicked(list->topLevelItem(1), 0);
    EXPECT_EQ(monitor->findChild<QLabel*>("8654")->text(), "QUORIX, ID : admin, Port: 9001");

    // An empty database directory from the settings never becomes a path.
    monitor->SetDatabaseDirectory(QString());
    EXPECT_EQ(monitor->DatabaseDirectory(), DefaultDatabaseDirectory());

    // A right click checks every row, the next one clears them.
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Unchecked);
    emit list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Checked);
    emit list->customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

TEST_F(MonitorFixture, WritersRacingStopAndTheEndOfTheMonitorLoseAndRepeatNothing)
{
    AddDvrs(8);
    std::vector<EventRecord> batch;
    for (uint32_t k = 1; k <= 50; ++k)
        batch.push_back(MakeEvent(k, kClassCamera, 2, static_cast<int>(k)));
    for (int round = 0; round < 120; ++round) {
        fake = FakeInstances{};
        Open(8);
        monitor->OnTracking();
        for (int row = 0; row < 8; ++row) {
            // As a DVR answers: from the newest stored event on.
            const std::size_t stored =
                eventdb::ReadAll(dir.filePath(QStringLiteral("DB/DVR%1.dat").arg(row + 1))).size();
            Deliver(row, std::vector<EventRecord>(batch.begin() + static_cast<long>(stored ? stored - 1 : 0),
                                                  batch.end()));
        }
        // A writer is running: the pass is stopped, or the monitor goes, or
        // the pass runs to its end.
        switch (round % 3) {
        case 0:
            monitor->OnStop();
            Pump(1);
            break;
        case 1:
            break;
        case 2:
            ASSERT_TRUE(PassOver());
            for (int row = 0; row < 8; ++row)
                EXPECT_EQ(Status(row), monitor::kStatusDone);
            break;
        }
        monitor.reset();
        // Every batch is the same: whatever was written holds each event once.
        for (int row = 0; row < 8; ++row) {
            const std::vector<EventRecord> stored =
                eventdb::ReadAll(dir.filePath(QStringLiteral("DB/DVR%1.dat").arg(row + 1)));
            ASSERT_TRUE(stored.empty() || stored.size() == batch.size()) << round << " " << stored.size();
        }
    }
}

// Two viewers on one database folder poll the same DVR at the same moment:
// both writers store their answers at once, round after round. The DVR's
// file holds every event it logged once, and nothing else.
TEST_F(MonitorFixture, TwoMonitorsOnOneDatabaseStoreEachEventOnce)
{
    constexpr int kRounds = 8, kPerRound = 3000, kReachBack = 700;
    AddDvrs(1);
    std::vector<EventRecord> log;
    for (uint32_t k = 0; k < kRounds * kPerRound; ++k)
        log.push_back(MotionAt(k + 1, {2024, 5, 6, 10 + int(k / 3600), int(k / 60 % 60), int(k % 60)}));
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<EventRecord> answer(log.begin() + std::max(0, round * kPerRound - kReachBack),
                                              log.begin() + (round + 1) * kPerRound);
        fake = FakeInstances{};
        Open(5);
        FakeInstances otherFake;
        CEventDlg other(document.get(), &otherFake, [] {});
        other.OnInitDialog();
        monitor->OnTracking();
        other.OnTracking();
        ASSERT_EQ(otherFake.polls.size(), 1u);
        const int otherSlot = otherFake.polls[0].slot;
        otherFake.tables[static_cast<std::size_t>(otherSlot)] = BatchTable(answer);
        Deliver(0, answer);
        otherFake.connected[static_cast<std::size_t>(otherSlot)] = false;
        other.OnInstanceNotice(vyrdax::WM_VIDEO_PROGRESS, 1, otherSlot);
        ASSERT_TRUE(PumpUntil([&] { return monitor->Idle() && other.Idle(); }, 20000));
        EXPECT_EQ(Status(0), kStatusDone);
        EXPECT_EQ(other.RowText(0, 2), kStatusDone);
        monitor.reset();
    }
    std::map<std::pair<uint32_t, uint32_t>, int> times;
    int notLogged = 0;
    for (const EventRecord& r : eventdb::ReadAll(dir.filePath("DB/DVR1.dat"))) {
        const bool logged = r.key >= 1 && r.key <= log.size() && r.packedTime == log[r.key - 1].packedTime &&
                            r.channelMask == log[r.key - 1].channelMask;
        notLogged += !logged;
        ++times[{r.key, r.packedTime}];
    }
    EXPECT_EQ(notLogged, 0);
    EXPECT_EQ(times.size(), log.size());
    EXPECT_EQ(std::count_if(times.begin(), times.end(), [](const auto& t) { return t.second != 1; }), 0);
    EXPECT_EQ(QFileInfo(dir.filePath("DB/DVR1.dat")).size() % 24, 0);
}

TEST_F(MonitorFixture, RowsFarDownTheListTimeOutToo)
{
    setenv("VYR_TEST_TIME_DIVISOR", "600", 1); // 300 ms
    AddDvrs(1100, false);
    AddDvrs(2, true);
    Open(5);
    monitor->OnTracking();
    ASSERT_EQ(fake.polls.size(), 2u);
    EXPECT_EQ(fake.polls[0].row, 1100);
    ASSERT_TRUE(PassOver(3000));
    EXPECT_EQ(Status(1100), kStatusTimeOut);
    EXPECT_EQ(Status(1101), kStatusTimeOut);
    EXPECT_EQ(monitor->Done(), 2);
}

TEST_F(MonitorFixture, NotRespondingPlaysTheAlarmWaveFromTheSoundDirectory)
{
    // The viewer runs in its program directory, where the skin's sounds are.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(SOUND_DIRECTORY "/..")));
    AddDvrs(1);
    Open();
    monitor->OnTracking();
    ASSERT_TRUE(PumpUntil([&] { return fake.polls.size() == 1u; }, 3000));
    Progress(SlotOf(0), 3);
    EXPECT_EQ(monitor->AlarmsStarted(), 1);
    EXPECT_TRUE(PumpUntil([&] { return !sound.QueuedLengths().empty(); }, 3000));
    const auto length = QFile(QStringLiteral(SOUND_DIRECTORY "/alarm.wav")).size();
    ASSERT_FALSE(sound.QueuedLengths().empty());
    // The data chunk of the canonical 44-byte header, played without waiting.
    EXPECT_EQ(static_cast<qint64>(sound.QueuedLengths()[0]), length - 44);
    EXPECT_EQ(sound.state->format.samplesPerSecond, 8000);
    platform::StopSound();
    QDir::setCurrent(previous);
}

// A batch of 65,536 beeping events: stored and listed in one go, and one
// alarm, played away from the window's thread on the test's sound device.
TEST_F(MonitorFixture, AFullBatchOfBeepingEventsSoundsOnceAndLeavesTheWindowFree)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QStringLiteral(SOUND_DIRECTORY "/..")));
    AddDvrs(1);
    Open(5, {2, 2, 2, 2, 2, 2, 2, 2});
    monitor->OnTracking();
    std::vector<EventRecord> batch;
    for (uint32_t k = 0; k < 65536; ++k)
        batch.push_back(MotionAt(k + 1, {2024, 5, 6, 7 + int(k / 3600), int(k / 60 % 60), int(k % 60)}));
    Deliver(0, batch);
    // Generous: on a loaded machine listing the rows takes a while, a sound
    // per record took minutes.
    ASSERT_TRUE(PassOver(120000));
    EXPECT_EQ(Status(0), kStatusDone);
    EXPECT_EQ(eventdb::ReadAll(dir.filePath("DB/DVR1.dat")).size(), 65536u);
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 65536);
    EXPECT_EQ(monitor->AlarmsStarted(), 1);
    // The one sound reaches the device.
    EXPECT_TRUE(PumpUntil([&] { return !sound.QueuedLengths().empty(); }, 10000));
    {
        std::lock_guard<std::mutex> lock(sound.state->lock);
        EXPECT_EQ(sound.state->opens, 1);
    }
    platform::StopSound();
    QDir::setCurrent(previous);
}

// The sound thread against the window's thread: sounds asked for in bursts
// and the player destroyed at once, hundreds of times; requests fold, every
// thread is joined, and the sounds reach the device.
TEST_F(MonitorFixture, AlarmSoundsAskedForAndDestroyedInARace)
{
    const std::string wave = QStringLiteral(SOUND_DIRECTORY "/alarm.wav").toStdString();
    int played = 0;
    for (int round = 0; round < 300; ++round) {
        AlarmSound alarm;
        const int asked = 1 + round % 5;
        for (int k = 0; k < asked; ++k)
            alarm.Play(wave);
        if (round % 3 == 0)
            PumpUntil([&] { return alarm.Played() > 0; }, 5000);
        ASSERT_LE(alarm.Played(), asked);
        played += alarm.Played();
    }
    EXPECT_GE(played, 100); // every third round waited for its sound
    EXPECT_FALSE(sound.QueuedLengths().empty());
    platform::StopSound();
}
