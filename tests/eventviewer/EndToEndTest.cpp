// The event viewer against simulated DVRs on 127.0.0.1: one serving events,
// one refusing the login, one silent after the login, a port with nothing
// listening and a socket that takes the connection and never answers.
#include "SimProcess.h"
#include "ViewerFixture.h"
#include "EventViewer/dialogs/CSystemSetupDlg.h"
#include "LoopGaps.h"
#include "NetworkWaits.h"
#include "RandomOperatorSeeds.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <random>
#include <set>
#include <sys/socket.h>

namespace {

// A listening socket on 127.0.0.1 that never accepts: the kernel completes
// the connection, nobody answers.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port that was free a moment ago and has nothing listening on it.
int ClosedPort()
{
    SilentListener probe;
    return probe.port();
}

void AppendEvents(const QString& path, uint32_t firstKey, int count)
{
    std::vector<EventRecord> records;
    for (uint32_t key = firstKey; key < firstKey + static_cast<uint32_t>(count); ++key)
        records.push_back(MakeEvent(key, kClassCamera, 1 + key % 3, static_cast<int>(key)));
    WriteEventsFile(path, records, true);
}

} // namespace

TEST_F(ViewerFixture, APassEndsEveryKindOfDvrAndASecondPassStoresOnlyNewEvents)
{
    // Three DVRs must answer their logins in time: 2.5 s rather than the
    // divisor's 0.5 s, which a loaded machine can miss; the silent one then
    // waits out 45 s.
    RelaxTimeouts(4);
    const QString eventsFile = dir.filePath("sim-events.bin");
    AppendEvents(eventsFile, 1, 5);
    SimProcess events, refusing, silent;
    std::string error;
    ASSERT_TRUE(events.start({"--events-file", eventsFile.toStdString(), "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(refusing.start({"--password", "secret", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(silent.start({"--fault", "silence", "--channels", "4"}, &error)) << error;
    SilentListener neverAnswers;
    ASSERT_GT(neverAnswers.port(), 0);
    const int closedPort = ClosedPort();
    WriteSites({{"Events", events.port(), ""},
                {"Refusing", refusing.port(), ""},
                {"Silent", silent.port(), ""},
                {"Closed", closedPort, ""},
                {"NoAnswer", neverAnswers.port(), ""}});
    Start();
    ASSERT_EQ(View()->InstancesCreated(), 16);
    CEventDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->PollTimeoutMs(), 45000);
    Pump(200); // the start-up timers of the view
    monitor->OnTracking();
    ASSERT_TRUE(PumpUntil([&] { return monitor->Idle(); }, 120000));
    const char* const statuses[] = {"Done", "Login Error", "Time Out", "Port Number Incorrect", "Not Responding"};
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(monitor->RowText(row, 2), statuses[row]) << row;
    EXPECT_EQ(monitor->Done(), 5);
    EXPECT_EQ(monitor->NotResponding(), 1);
    EXPECT_GE(monitor->AlarmsStarted(), 1); // "Not Responding" sounds with every alarm off
    EXPECT_EQ(monitor->RowText(0, 1), "2024/05/06 07:08:05");
    EXPECT_EQ(StoredKeys(dir.filePath("DB/Events.dat")), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 5);
    EXPECT_NE(events.waitForLog("REPLY EVENTS 5"), "");
    EXPECT_NE(silent.waitForLog("CMD 32"), "");
    EXPECT_FALSE(QFile::exists(dir.filePath("DB/Refusing.dat")));

    // The site list keeps the checks; the second pass polls the events DVR
    // alone, from five minutes before its newest stored event.
    for (int row = 1; row < 5; ++row)
        monitor->SetRowChecked(row, false);
    AppendEvents(eventsFile, 6, 3);
    ASSERT_TRUE(RunPass(20000));
    EXPECT_EQ(monitor->RowText(0, 2), "Done");
    EXPECT_EQ(monitor->RowText(1, 2), "");
    // The DVR answered with the five minutes before the newest stored
    // event: the five stored events again and the three new ones; only the
    // new ones are stored and shown.
    EXPECT_NE(events.waitForLog("REPLY EVENTS 8"), "");
    EXPECT_EQ(StoredKeys(dir.filePath("DB/Events.dat")), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 3);
    EXPECT_EQ(monitor->RowText(0, 1), "2024/05/06 07:08:08");

    ASSERT_TRUE(CloseAndWait());
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_FALSE(View()->isConnect(slot)) << slot;
    // Every check went into "device.vyr".
    SettingsDocument saved(ViewerVariant::Event, dir.path());
    saved.OnNewDocument();
    ASSERT_EQ(saved.deviceList.size(), 5u);
    EXPECT_EQ(saved.deviceList[0]->PollingFlag(), 1);
    EXPECT_EQ(saved.deviceList[1]->PollingFlag(), 0);
}

// A DVR with nothing in its log answers each poll with a list of no events:
// the row ends "Done" every pass, nothing is stored or listed, and nobody is
// told of an error.
TEST_F(ViewerFixture, ADvrWithAnEmptyLogEndsEachPassDoneAndStoresNothing)
{
    RelaxTimeouts();
    const QString eventsFile = dir.filePath("empty-events.bin");
    WriteEventsFile(eventsFile, {});
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--events-file", eventsFile.toStdString(), "--channels", "4"}, &error)) << error;
    WriteSites({{"Empty", sim.port(), ""}});
    Start();
    CEventDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(RunPass(60000));
        EXPECT_EQ(monitor->RowText(0, 2), "Done");
        EXPECT_EQ(LogLinesStartingWith(sim, "REPLY EVENTS 0 "), pass);
        EXPECT_EQ(monitor->NotResponding(), 0);
        EXPECT_EQ(monitor->EventList()->topLevelItemCount(), 0);
        EXPECT_TRUE(StoredKeys(dir.filePath("DB/Empty.dat")).empty());
        EXPECT_EQ(QFileInfo(dir.filePath("DB/Empty.dat")).size(), 0);
        EXPECT_EQ(monitor->RowText(0, 1), "0") << "no event, so no time of the newest";
    }
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    ASSERT_TRUE(CloseAndWait());
}

// More DVRs than "Maximum Polling No." on one simulator that answers at once:
// one pass polls every one of them, once, and stores its whole log.
TEST_F(ViewerFixture, OnePassPollsEveryDvrBeyondTheMaximumPollingNumber)
{
    RelaxTimeouts();
    SimProcess sim;
    std::string error;
    ASSERT_TRUE(sim.start({"--events", "50", "--channels", "4"}, &error)) << error;
    int loginsBefore = 0;
    for (const int maxPolling : {5, 3}) {
        SCOPED_TRACE(maxPolling);
        ASSERT_TRUE(QDir(dir.filePath("DB")).removeRecursively());
        std::vector<std::tuple<QString, int, QString>> sites;
        for (int i = 1; i <= 12; ++i)
            sites.emplace_back(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')), sim.port(), QString());
        StartOn(sites, maxPolling);
        CEventDlg* monitor = Monitor();
        ASSERT_NE(monitor, nullptr);
        ASSERT_TRUE(RunPass(240000));
        EXPECT_EQ(monitor->Done(), 12);
        EXPECT_EQ(monitor->SummaryText(), "Done: 12 DVR,   Total Results: 600 Item,  Not Responding: 0 DVR");
        for (int row = 0; row < 12; ++row) {
            EXPECT_EQ(monitor->RowText(row, 2).toStdString(), "Done") << row;
            const QString path = dir.filePath(QStringLiteral("DB/R%1.dat").arg(row + 1, 2, 10, QLatin1Char('0')));
            EXPECT_EQ(StoredKeys(path).size(), 50u) << row;
        }
        // Each DVR logged in once in the pass.
        ASSERT_TRUE(PumpUntil([&] { return LogLinesStartingWith(sim, "LOGIN ") >= loginsBefore + 12; }, 5000));
        Pump(300);
        EXPECT_EQ(LogLinesStartingWith(sim, "LOGIN "), loginsBefore + 12);
        loginsBefore = LogLinesStartingWith(sim, "LOGIN ");
        ASSERT_TRUE(CloseAndForget());
    }
}

// Thirty DVRs over the sixteen instances, some silent after the login and
// some refusing it: every one ends in the pass, the answering ones with
// their whole log stored.
TEST_F(ViewerFixture, ThirtyDvrsSomeSilentSomeRefusingAllEndInOnePass)
{
    // The silent ones wait out the per-DVR time-out: 90 s.
    RelaxTimeouts(2);
    SimProcess answering, silent, refusing;
    std::string error;
    ASSERT_TRUE(answering.start({"--events", "50", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(silent.start({"--fault", "silence", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(refusing.start({"--password", "secret", "--channels", "4"}, &error)) << error;
    std::vector<std::tuple<QString, int, QString>> sites;
    std::vector<QString> expected;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("S%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        const bool isSilent = i % 6 == 2, isRefusing = i % 6 == 4;
        sites.emplace_back(name, (isSilent ? silent : isRefusing ? refusing : answering).port(), QString());
        expected.push_back(isSilent ? "Time Out" : isRefusing ? "Login Error" : "Done");
    }
    StartOn(sites, 16);
    CEventDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(RunPass(400000));
    EXPECT_EQ(monitor->Done(), 30);
    for (int row = 0; row < 30; ++row) {
        EXPECT_EQ(monitor->RowText(row, 2), expected[static_cast<std::size_t>(row)])
            << row << " " << monitor->RowText(row, 2).toStdString();
        const QString path = dir.filePath(QStringLiteral("DB/S%1.dat").arg(row + 1, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(StoredKeys(path).size(), expected[static_cast<std::size_t>(row)] == "Done" ? 50u : 0u) << row;
    }
    ASSERT_TRUE(CloseAndWait());
}

// DVRs whose connection ends after the login (closed, reset, killed while
// the log is asked for), one that stays silent and one that sends garbage
// instead of its log, with the control's own
// minute of data time-out: the window answers throughout, every row ends at
// the monitor's own time-out, and the next pass comes its interval later.
TEST_F(ViewerFixture, ConnectionsThatEndAfterTheLoginEndTheirRowsOnTimeAndTheWindowAnswers)
{
    SimProcess closing, resetting, killed, silent, garbage;
    std::string error;
    ASSERT_TRUE(closing.start({"--fault", "close", "--fault-after", "0", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(resetting.start({"--fault", "reset", "--fault-after", "0", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(killed.start({"--fault", "silence", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(silent.start({"--fault", "silence", "--channels", "4"}, &error)) << error;
    ASSERT_TRUE(garbage.start({"--fault", "garbage", "--fault-after", "0", "--channels", "4"}, &error)) << error;
    WriteSites({{"Closing", closing.port(), ""},
                {"Resetting", resetting.port(), ""},
                {"Killed", killed.port(), ""},
                {"Silent", silent.port(), ""},
                {"Garbage", garbage.port(), ""}},
               5, 1); // a pass every minute
    // The monitor's 180 s become 9 s; the control, which takes its time-outs
    // at its first session, keeps its own minute, the wait that froze.
    RelaxTimeouts(20);
    Start();
    unsetenv("VYR_TEST_TIME_DIVISOR"); // set again for the tests after by TearDown
    CEventDlg* monitor = Monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(monitor->PollTimeoutMs(), 9000);
    Pump(200);
    // The window answers throughout: no call on its thread waits for a DVR,
    // on its socket or on a thread that does, as the control's minute of
    // data time-out once made it.
    testsupport::LoopGaps gaps;
    testsupport::NetworkWaits waits;
    QElapsedTimer clock;
    clock.start();
    monitor->OnTracking();
    ASSERT_TRUE(PumpUntil([&] { return !monitor->Idle(); }, 5000));
    // The DVR loses power while it is asked for its log.
    ASSERT_TRUE(PumpUntil([&] { return LogLinesStartingWith(killed, "CMD 32") > 0; }, 5000));
    killed.kill();
    gaps.Resume(); // the test's own wait for the simulator's end
    // The closing and the resetting DVR may each take the request just
    // before their link ends. The pass's first batch (a DVR that answered)
    // starts the polling interval; later ones do not. Each moment is known
    // between two looks of the test: the last that had not seen it and the
    // first that had, whatever the machine's load made of the time between.
    struct Seen {
        qint64 notYet = 0, at = 0;
    };
    std::optional<Seen> firstAnswer, passEnd;
    std::array<bool, 2> answered{};
    qint64 lookBefore = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            const qint64 look = clock.elapsed();
            bool any = false;
            for (int row = 0; row < monitor->RowCount(); ++row) {
                const QString status = monitor->RowText(row, 2);
                const bool answer = status == "Ready" || status == "Write DB" || status == "Done";
                any = any || answer;
                if (row < 2)
                    answered[static_cast<std::size_t>(row)] = answered[static_cast<std::size_t>(row)] || answer;
            }
            if (any && !firstAnswer)
                firstAnswer = Seen{lookBefore, look};
            if (monitor->Idle())
                passEnd = Seen{lookBefore, look};
            lookBefore = look;
            return passEnd.has_value();
        },
        30000));
    // A row's time-out runs from its poll, which began after the clock did.
    // The monitor's timers fire on the window's loop: a loaded machine that
    // holds the loop makes them that much late, and no more.
    EXPECT_GE(passEnd->at, monitor->PollTimeoutMs());
    EXPECT_LT(passEnd->at, 12000 + gaps.Longest()) << "a row outlasted its time-out; the longest gap of the loop "
                                                      << gaps.Longest() << " ms";
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(monitor->RowText(row, 2), answered[static_cast<std::size_t>(row)] ? "Done" : "Time Out")
            << row << " " << monitor->RowText(row, 2).toStdString();
    for (int row = 2; row < 4; ++row)
        EXPECT_EQ(monitor->RowText(row, 2), "Time Out") << row;
    EXPECT_EQ(waits.Count(), 0) << "the longest " << waits.LongestMs() << " ms";
    EXPECT_LT(gaps.LongestAsleep(), 1000) << "the longest gap " << gaps.Longest() << " ms";

    // The next pass is due one polling interval (a minute) after the pass's
    // first batch, or after its end when no DVR answered, and starts once its
    // ready timer has run: never before (a tenth of a second for the timers'
    // rounding), and late by no more than the loop was held.
    const Seen start = firstAnswer.value_or(*passEnd);
    const qint64 promise = 60000 + CEventDlg::kReadyToStartMs;
    qint64 nextNotYet = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (!monitor->Idle())
                return true;
            nextNotYet = clock.elapsed();
            return false;
        },
        75000 + gaps.Longest()));
    const qint64 nextAt = clock.elapsed();
    std::printf("next pass %lld..%lld ms after %s\n", static_cast<long long>(nextNotYet - start.at),
                static_cast<long long>(nextAt - start.notYet), firstAnswer ? "the first batch" : "the pass's end");
    EXPECT_GE(nextAt - start.notYet, promise - 100) << (firstAnswer ? "from the first batch" : "from the pass's end");
    EXPECT_LE(nextNotYet - start.at, promise + 2500 + gaps.Longest())
        << (firstAnswer ? "from the first batch" : "from the pass's end") << "; the longest gap of the loop "
        << gaps.Longest() << " ms";
    EXPECT_EQ(waits.Count(), 0) << "the longest " << waits.LongestMs() << " ms";
    EXPECT_LT(gaps.LongestAsleep(), 1000) << "the longest gap " << gaps.Longest() << " ms";
    ASSERT_TRUE(CloseAndWait());
}

// ---- the operator at random ---------------------------------------------------

namespace {

// What the operator does: the monitor's buttons, the DVR ticks, the system
// setup (left alone, or with a database backup), and what befalls the DVRs:
// one loses power, comes back, has its clock moved or logs events.
enum class Press { Tracking, Stop, Tick, AllEvent, Setup, Kill, Restart, Clock, Log, Look };
const char* PressName(Press p)
{
    static const char* const names[] = {"Tracking", "Stop", "Tick", "AllEvent", "Setup",
                                        "Kill",     "Restart", "Clock", "Log", "Look"};
    return names[static_cast<int>(p)];
}

enum SetupChoice { kSetupOk, kSetupCancel, kSetupBackupOk, kSetupBackupCancel, kSetupChoices };

struct OperatorAction {
    Press press;
    int dvr;      // the row or DVR of Tick, Kill, Restart, Clock and Log
    int argument; // Setup: the choice; Clock: seconds (back when negative); Log: events
    int thenMs;   // how long the operator waits before the next one
};

constexpr int kOperatorDvrs = 3;

std::vector<OperatorAction> EventOperatorActions(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const std::vector<std::pair<Press, int>> weights = {
        {Press::Tracking, 16}, {Press::Stop, 12}, {Press::Tick, 8},     {Press::AllEvent, 3}, {Press::Setup, 4},
        {Press::Kill, 5},      {Press::Restart, 7}, {Press::Clock, 10}, {Press::Log, 20},     {Press::Look, 10}};
    std::vector<OperatorAction> actions;
    for (int k = 0; k < count; ++k) {
        const Press press = testsupport::PickWeighted(random, weights);
        const int dvr = pick(kOperatorDvrs);
        int argument = 0;
        if (press == Press::Setup)
            argument = pick(kSetupChoices);
        else if (press == Press::Log)
            argument = 1 + pick(12);
        else if (press == Press::Clock) {
            // Back by the hour the autumn repeats, back or ahead by up to a
            // day, back by up to three days, or ahead by a few minutes.
            switch (pick(5)) {
            case 0: argument = -3600; break;
            case 1: argument = -1 - pick(86400); break;
            case 2: argument = 1 + pick(86400); break;
            case 3: argument = -86401 - pick(2 * 86400); break;
            default: argument = 60 + pick(600); break;
            }
        }
        // Presses close together (the two seconds after Tracking and a
        // pass's own start are where a stop was lost) and looks long enough
        // for passes to run.
        const int thenMs = press == Press::Look ? 1000 + pick(3000) : pick(4) == 0 ? pick(100) : pick(1200);
        actions.push_back({press, dvr, argument, thenMs});
    }
    return actions;
}

std::string EventActionList(const std::vector<OperatorAction>& actions)
{
    std::string list;
    for (std::size_t k = 0; k < actions.size(); ++k) {
        const OperatorAction& a = actions[k];
        list += std::to_string(k) + ":" + PressName(a.press);
        if (a.press == Press::Tick || a.press == Press::Kill || a.press == Press::Restart)
            list += "(" + std::to_string(a.dvr) + ")";
        else if (a.press == Press::Clock || a.press == Press::Log)
            list += "(" + std::to_string(a.dvr) + "," + std::to_string(a.argument) + ")";
        else if (a.press == Press::Setup)
            list += "(" + std::to_string(a.argument) + ")";
        list += "+" + std::to_string(a.thenMs) + (k % 8 == 7 ? "\n" : " ");
    }
    return list;
}

// The records of a database file as an independent reader decodes them:
// "key|time|..." lines of eventdat.py, or the layout read here.
std::vector<std::pair<uint32_t, QString>> DecodedRecords(const QString& path, std::string* problem)
{
    std::vector<std::pair<uint32_t, QString>> records;
    QFile file(path);
    if (!file.exists())
        return records;
    if (file.size() % 24 != 0)
        *problem += path.toStdString() + " holds " + std::to_string(file.size() % 24) +
                    " bytes after its last whole record\n";
#ifdef EVENTDAT_SCRIPT
    QProcess decoder;
    decoder.start(PYTHON3_EXECUTABLE, {EVENTDAT_SCRIPT, path});
    if (!decoder.waitForFinished(60000) || decoder.exitCode() != 0) {
        *problem += "eventdat.py could not read " + path.toStdString() + "\n";
        return records;
    }
    for (const QByteArray& line : decoder.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('|');
        if (fields.size() >= 2)
            records.emplace_back(fields[0].toUInt(), QString::fromLatin1(fields[1]));
    }
#else
    if (!file.open(QIODevice::ReadOnly))
        return records;
    const QByteArray bytes = file.readAll();
    for (int at = 0; at + 24 <= bytes.size(); at += 24) {
        auto u32 = [&](int offset) {
            uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = v << 8 | static_cast<uint8_t>(bytes[at + offset + i]);
            return v;
        };
        records.emplace_back(u32(0), EventTimeText(u32(4)));
    }
#endif
    return records;
}

} // namespace

// Three DVRs of the simulator, each with its own event log, and an operator
// who presses the monitor's buttons, ticks DVRs and opens the system setup
// at random moments, while the DVRs lose power, come back, have their
// clocks moved (back by the autumn's hour, by up to a day or by up to three,
// or ahead) and log events. Passes come every 3 s and the hour is 20 s (the
// schedule shortened), so presses meet passes running, starting and
// scheduled. After each press:
// - once Stop (or a backup) stopped monitoring, "Tracking" and "Stop" are
//   back within the buttons' two seconds, and no pass starts until Tracking;
// - once Tracking was pressed, a pass starts within the ready timer's two
//   seconds, "Stop" can be pressed, and passes keep coming;
// - a pass that runs to its end has finished every DVR ticked throughout
//   it, and every such DVR that was up throughout ends "Done", having stored
//   what it logged before the pass from five minutes before its newest
//   stored event on; the live list holds only stored events of the ticked
//   types, none listed by an earlier pass.
// At the end every DVR is up and ticked and an hour of passes runs: every
// event a DVR logged within a day of its clock's newest reading is then
// stored once, across the backups the operator made, and nothing is stored
// that no DVR logged (read by an independent reader).
// The seed and the whole action list are printed first.
class EventRandomOperator : public ViewerFixture, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The buttons' and the ready timer's two seconds, and what a loaded
    // machine with the sanitizers may add to them.
    static constexpr int kButtonsBoundMs = 2000 + 5000;
    // The interval's 3 s, a retry's 3 s, the ready timer's 2 s and the
    // margin: the longest a tracking monitor rests between passes.
    static constexpr int kRestBoundMs = 3000 + 3000 + 2000 + 10000;
    static constexpr int64_t kDay = 86400;
    // The monitor's schedule shortened: the hour between passes that reach
    // a day back becomes 20 s.
    static constexpr int kIntervalDivisor = 180;
    static constexpr int kHourMs = CEventDlg::kWidePollEveryMs / kIntervalDivisor;

    struct Dvr {
        std::unique_ptr<SimProcess> sim;
        int port = 0;
        QString eventsFile;
        std::vector<EventRecord> log;
        std::vector<bool> loggedBehind; // logged while its clock stood behind its newest event
        std::vector<int64_t> loggedAt;  // the clock's reading of each event
        int64_t clock = 0;              // wall-clock seconds
        int64_t newest = 0;
        bool up = false;
    };
    struct PassWatch {
        uint64_t number = 0;
        std::vector<bool> tickedThroughout;
        std::vector<bool> upThroughout;
        std::vector<std::size_t> logged;         // each DVR's events when the pass began
        std::vector<int64_t> newestStored;       // the latest "Time" seen in the pass, per row
        std::array<bool, 8> shown{};
    };

    void SetUp() override
    {
        ViewerFixture::SetUp();
        setenv("VYR_TEST_INTERVAL_DIVISOR", std::to_string(kIntervalDivisor).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("VYR_TEST_INTERVAL_DIVISOR");
        ViewerFixture::TearDown();
    }

    bool StartDvr(Dvr& d)
    {
        std::vector<std::string> args = {"--events-file", d.eventsFile.toStdString(), "--channels", "1"};
        if (d.port) {
            args.push_back("--port");
            args.push_back(std::to_string(d.port));
        }
        // The port of a DVR that lost power may be held a moment longer.
        for (int attempt = 0; attempt < 20; ++attempt) {
            auto sim = std::make_unique<SimProcess>();
            std::string error;
            if (sim->start(args, &error)) {
                d.port = sim->port();
                d.sim = std::move(sim);
                d.up = true;
                return true;
            }
            Pump(100);
        }
        return false;
    }

    void WriteLog(const Dvr& d)
    {
        // Whole or not at all: the simulator reads the file at each request.
        const QString part = d.eventsFile + ".part";
        WriteEventsFile(part, d.log);
        ASSERT_EQ(std::rename(QFile::encodeName(part).constData(), QFile::encodeName(d.eventsFile).constData()), 0);
    }

    void LogEvents(int i, int count)
    {
        Dvr& d = dvrs[static_cast<std::size_t>(i)];
        for (int k = 0; k < count; ++k) {
            const uint32_t key = static_cast<uint32_t>((i + 1) * 1000000 + d.log.size());
            EventRecord r = MakeEvent(key, static_cast<uint16_t>(kClassMenuChange + key % 6), 1 + key % 3, 0,
                                      static_cast<uint8_t>(20 + key % 2));
            r.packedTime = PackEventTime(ReadingOf(d.clock));
            d.loggedBehind.push_back(d.clock < d.newest);
            d.loggedAt.push_back(d.clock);
            d.newest = std::max(d.newest, d.clock);
            d.log.push_back(r);
            d.clock += 1 + static_cast<int64_t>(key % 5);
        }
        WriteLog(d);
    }

    std::string State()
    {
        CEventDlg* m = Monitor();
        std::string text = "at " + std::to_string(clock.elapsed()) + " ms: pass " + std::to_string(m->Passes()) +
                           (m->Idle() ? " idle" : " running") + (m->StopRequested() ? ", stop requested" : "") +
                           (m->PassStartPending() ? ", a pass start waits" : "") + ", Tracking " +
                           (m->TrackingButton()->isEnabled() ? "enabled" : "greyed") + ", Stop " +
                           (m->StopButton()->isEnabled() ? "enabled" : "greyed") + "; operator " +
                           (tracking ? "tracking since " + std::to_string(trackingMs)
                                     : "stopped since " + std::to_string(stopMs)) +
                           "\n";
        for (int row = 0; row < m->RowCount(); ++row)
            text += "  " + m->RowText(row, 0).toStdString() + " [" + (RowTicked(row) ? "x" : " ") + "] " +
                    m->RowText(row, 1).toStdString() + " \"" + m->RowText(row, 2).toStdString() + "\"" +
                    (dvrs[static_cast<std::size_t>(row)].up ? "" : " (down)") + "\n";
        return text;
    }

    bool RowTicked(int row)
    {
        return Monitor()->DvrList()->topLevelItem(row)->checkState(0) == Qt::Checked;
    }

    void Fail(const std::string& what)
    {
        if (broken)
            return;
        broken = true;
        ADD_FAILURE() << what << "\n" << State() << "after action " << current;
    }

    // Follows the monitor between the operator's actions (a timer while the
    // test waits, and around each action, so nothing the operator does is
    // taken for what the monitor did).
    void Observe()
    {
        CEventDlg* m = Monitor();
        if (!m || broken)
            return;
        const qint64 now = clock.elapsed();
        const uint64_t passes = m->Passes();
        if (passes != seenPasses) {
            if (!tracking)
                Fail("a pass started after Stop");
            watch = PassWatch{passes, {}, {}, {}, {}, {}};
            for (int row = 0; row < kOperatorDvrs; ++row) {
                watch->tickedThroughout.push_back(RowTicked(row));
                watch->upThroughout.push_back(dvrs[static_cast<std::size_t>(row)].up);
                watch->logged.push_back(dvrs[static_cast<std::size_t>(row)].log.size());
                watch->newestStored.push_back(TimeTextSeconds(m->RowText(row, 1)));
            }
            for (int type = 0; type < 8; ++type)
                watch->shown[static_cast<std::size_t>(type)] = m->ShowCheck(type)->isChecked();
            // A pass that began and ended between two looks is not judged.
            if (passes != seenPasses + 1)
                watch.reset();
            seenPasses = passes;
            running = true;
        }
        if (running && watch)
            for (int row = 0; row < kOperatorDvrs; ++row)
                watch->newestStored[static_cast<std::size_t>(row)] = std::max(
                    watch->newestStored[static_cast<std::size_t>(row)], TimeTextSeconds(m->RowText(row, 1)));
        if (running && m->Idle()) {
            running = false;
            restSinceMs = now;
            if (!m->StopRequested() && watch && watch->number == passes)
                JudgePass();
            watch.reset();
        }
        QPushButton* trackingButton = m->TrackingButton();
        QPushButton* stopButton = m->StopButton();
        if (!tracking && now - stopMs > kButtonsBoundMs && !(trackingButton->isEnabled() && stopButton->isEnabled()))
            Fail("the buttons are not back " + std::to_string(now - stopMs) + " ms after the stop of action " +
                 stopAction);
        if (tracking && now - trackingMs > kButtonsBoundMs) {
            if (seenPasses == passesAtTracking)
                Fail("no pass started " + std::to_string(now - trackingMs) + " ms after the Tracking of action " +
                     trackingAction);
            if (!stopButton->isEnabled())
                Fail("Stop is greyed while the monitor tracks");
            if (!running && now - restSinceMs > kRestBoundMs)
                Fail("no pass for " + std::to_string(now - restSinceMs) + " ms while the monitor tracks");
        }
    }

    void JudgePass()
    {
        CEventDlg* m = Monitor();
        ++passesJudged;
        for (int row = 0; row < kOperatorDvrs; ++row) {
            if (!watch->tickedThroughout[static_cast<std::size_t>(row)])
                continue;
            const QString status = m->RowText(row, 2);
            if (status.isEmpty() || status == "Polling" || status == "Ready" || status == "Write DB")
                Fail("pass " + std::to_string(watch->number) + " ended without finishing ticked row " +
                     std::to_string(row));
            else if (watch->upThroughout[static_cast<std::size_t>(row)] && status != "Done")
                Fail("pass " + std::to_string(watch->number) + " ended row " + std::to_string(row) +
                     " of a DVR up throughout with \"" + status.toStdString() + "\"");
            else if (status == "Done")
                ++rowsDone;
            if (status == "Done" && watch->upThroughout[static_cast<std::size_t>(row)])
                JudgeStored(row);
        }
        JudgeLiveList();
        lastJudged = watch->number;
    }

    // The events of `row`'s DVR, across the database and its backups.
    std::set<std::pair<uint32_t, QString>> StoredOf(int row)
    {
        std::set<std::pair<uint32_t, QString>> stored;
        QStringList folders = QDir(dir.path()).entryList({"DB-*"}, QDir::Dirs);
        folders << "DB";
        for (const QString& folder : folders)
            for (const EventRecord& r :
                 eventdb::ReadAll(dir.filePath(folder + QStringLiteral("/D%1.dat").arg(row + 1))))
                stored.emplace(r.key, EventTimeText(r.packedTime));
        return stored;
    }

    static int64_t TimeTextSeconds(const QString& text)
    {
        const QDateTime t = QDateTime::fromString(text, "yyyy/MM/dd HH:mm:ss");
        if (!t.isValid())
            return std::numeric_limits<int64_t>::min();
        return WallClockSeconds(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                t.time().minute(), t.time().second());
    }

    // A pass that ended a DVR "Done" stored every event it had logged before
    // the pass began from five minutes before its newest stored one on.
    void JudgeStored(int row)
    {
        const Dvr& d = dvrs[static_cast<std::size_t>(row)];
        const int64_t newest = watch->newestStored[static_cast<std::size_t>(row)];
        const int64_t from = newest == std::numeric_limits<int64_t>::min()
                                 ? newest
                                 : newest - CEventDlg::kPollOverlapSeconds;
        const std::set<std::pair<uint32_t, QString>> stored = StoredOf(row);
        for (std::size_t k = 0; k < watch->logged[static_cast<std::size_t>(row)]; ++k)
            if (d.loggedAt[k] >= from && !stored.count({d.log[k].key, EventTimeText(d.log[k].packedTime)}))
                return Fail("pass " + std::to_string(watch->number) + " did not store event " +
                            std::to_string(d.log[k].key) + "@" + EventTimeText(d.log[k].packedTime).toStdString() +
                            " of row " + std::to_string(row) + ", logged before it began");
    }

    // With the show boxes as they were when the pass began, the live list
    // holds stored events of ticked types only, none listed by a pass before.
    void JudgeLiveList()
    {
        CEventDlg* m = Monitor();
        for (int type = 0; type < 8; ++type)
            if (m->ShowCheck(type)->isChecked() != watch->shown[static_cast<std::size_t>(type)])
                return;
        std::vector<std::set<std::pair<uint32_t, QString>>> stored;
        for (int row = 0; row < kOperatorDvrs; ++row)
            stored.push_back(StoredOf(row));
        QTreeWidget* list = m->EventList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            const std::size_t row = static_cast<std::size_t>(item->text(1).mid(1).toInt() - 1);
            const std::pair<uint32_t, QString> id{item->text(2).toUInt(), item->text(4)};
            const std::string shown = item->text(1).toStdString() + " " + std::to_string(id.first) + "@" +
                                      id.second.toStdString();
            if (row >= stored.size() || !stored[row].count(id))
                return Fail("pass " + std::to_string(watch->number) + " lists " + shown + ", which is not stored");
            if (!listed.emplace(row, id).second)
                return Fail("pass " + std::to_string(watch->number) + " lists " + shown + " again");
            const auto logged = std::find_if(dvrs[row].log.begin(), dvrs[row].log.end(), [&](const EventRecord& r) {
                return r.key == id.first && EventTimeText(r.packedTime) == id.second;
            });
            if (logged == dvrs[row].log.end())
                return Fail("pass " + std::to_string(watch->number) + " lists " + shown + ", never logged");
            const EventType type = DescribeEvent(*logged).type;
            if (type != kTypeNone && !watch->shown[static_cast<std::size_t>(type)])
                return Fail("pass " + std::to_string(watch->number) + " lists " + shown + " of an unticked type");
        }
    }

    void Do(const OperatorAction& a)
    {
        CEventDlg* m = Monitor();
        Dvr& d = dvrs[static_cast<std::size_t>(a.dvr)];
        switch (a.press) {
        case Press::Tracking: {
            const bool enabled = m->TrackingButton()->isEnabled();
            const uint64_t before = m->Passes();
            m->TrackingButton()->click();
            if (enabled) {
                if (!tracking)
                    restSinceMs = clock.elapsed();
                tracking = true;
                trackingMs = clock.elapsed();
                trackingAction = current;
                passesAtTracking = before;
            }
            break;
        }
        case Press::Stop:
            if (m->StopButton()->isEnabled()) {
                m->StopButton()->click();
                tracking = false;
                stopMs = clock.elapsed();
                stopAction = current;
            }
            break;
        case Press::Tick:
            m->SetRowChecked(a.dvr, !RowTicked(a.dvr));
            if (watch)
                watch->tickedThroughout[static_cast<std::size_t>(a.dvr)] = false;
            break;
        case Press::AllEvent:
            m->findChild<QPushButton*>(QString::number(IDC_ALL_EVENT))->click();
            break;
        case Press::Setup: {
            bool seen = false;
            QTimer::singleShot(std::min(a.thenMs, 600), [&] {
                auto* setup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!setup)
                    return;
                seen = true;
                if (a.argument == kSetupBackupOk || a.argument == kSetupBackupCancel) {
                    // A backup stops polling first.
                    setup->findChild<QPushButton*>(QString::number(IDC_BACKUP_DATABASE))->click();
                    tracking = false;
                    stopMs = clock.elapsed();
                    stopAction = current;
                }
                if (a.argument == kSetupOk || a.argument == kSetupBackupOk)
                    setup->accept();
                else
                    setup->reject();
            });
            View()->OpenSystemSetup();
            if (!seen)
                Fail("the system setup did not open");
            break;
        }
        case Press::Kill:
            if (d.up) {
                d.sim->kill();
                d.up = false;
                if (watch)
                    watch->upThroughout[static_cast<std::size_t>(a.dvr)] = false;
            }
            break;
        case Press::Restart:
            if (!d.up && !StartDvr(d))
                Fail("DVR " + std::to_string(a.dvr) + " could not start again on its port");
            break;
        case Press::Clock:
            d.clock += a.argument;
            break;
        case Press::Log:
            LogEvents(a.dvr, a.argument);
            break;
        case Press::Look:
            break;
        }
    }

    // Every event each DVR logged is stored once, across the database and
    // its backups, and nothing else is stored.
    void CheckStored()
    {
        // The backups in the order they were made, then the database.
        QStringList folders;
        std::vector<std::pair<QDateTime, QString>> backups;
        for (const QString& name : QDir(dir.path()).entryList({"DB-*"}, QDir::Dirs))
            backups.emplace_back(QDateTime::fromString(name.mid(3), "MMddyyyyHHmmss"), dir.filePath(name));
        std::sort(backups.begin(), backups.end());
        for (const auto& b : backups)
            folders << b.second;
        folders << dir.filePath("DB");
        std::string problems;
        for (int i = 0; i < kOperatorDvrs; ++i) {
            const Dvr& d = dvrs[static_cast<std::size_t>(i)];
            const QString name = QStringLiteral("D%1").arg(i + 1);
            std::vector<std::pair<uint32_t, QString>> chain;
            for (const QString& folder : folders) {
                std::vector<std::pair<uint32_t, QString>> records =
                    DecodedRecords(folder + "/" + name + ".dat", &problems);
                // A database made by a backup starts with the DVR's last record.
                if (!chain.empty() && !records.empty() && records.front() == chain.back())
                    records.erase(records.begin());
                chain.insert(chain.end(), records.begin(), records.end());
            }
            std::map<std::pair<uint32_t, QString>, int> stored;
            for (const auto& r : chain)
                ++stored[r];
            int never = 0, neverBehind = 0, twice = 0, outOfReach = 0;
            std::string examples;
            for (std::size_t k = 0; k < d.log.size(); ++k) {
                const std::pair<uint32_t, QString> r{d.log[k].key, EventTimeText(d.log[k].packedTime)};
                const auto it = stored.find(r);
                const int times = it == stored.end() ? 0 : it->second;
                // Logged more than a day behind the clock's newest reading,
                // it is out of reach of every poll.
                if (times == 0 && d.loggedAt[k] < d.newest - kDay) {
                    ++outOfReach;
                } else if (times == 0) {
                    ++never;
                    neverBehind += d.loggedBehind[k];
                    if (never <= 3)
                        examples += " " + std::to_string(r.first) + "@" + r.second.toStdString() +
                                    (d.loggedBehind[k] ? "(behind)" : "");
                } else if (times > 1) {
                    ++twice;
                }
                if (it != stored.end())
                    stored.erase(it);
            }
            if (never)
                problems += name.toStdString() + ": " + std::to_string(never) + " of " +
                            std::to_string(d.log.size()) + " logged events never stored, " +
                            std::to_string(neverBehind) +
                            " of them logged while its clock stood behind its newest event;" + examples + "\n";
            if (twice)
                problems += name.toStdString() + ": " + std::to_string(twice) + " events stored more than once\n";
            if (outOfReach)
                std::printf("%s: %d events logged more than a day behind its clock's newest reading not stored\n",
                            name.toLatin1().constData(), outOfReach);
            if (!stored.empty())
                problems += name.toStdString() + ": " + std::to_string(stored.size()) +
                            " stored records it never logged, the first " + std::to_string(stored.begin()->first.first) +
                            "@" + stored.begin()->first.second.toStdString() + "\n";
        }
        EXPECT_EQ(problems, "") << "over " << backups.size() << " backups";
    }

    // Runs one seed's actions on a viewer of its own.
    void Run(uint32_t seed, int count)
    {
        const std::vector<OperatorAction> actions = EventOperatorActions(seed, count);
        std::printf("random operator seed %u (repeat with VYR_RANDOM_OPERATOR_SEED=%u), %d actions:\n%s\n", seed, seed,
                    count, EventActionList(actions).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        ASSERT_TRUE(QDir(dir.filePath("DB")).removeRecursively());
        for (const QString& backup : QDir(dir.path()).entryList({"DB-*"}, QDir::Dirs))
            ASSERT_TRUE(QDir(dir.filePath(backup)).removeRecursively());
        dvrs = std::vector<Dvr>(kOperatorDvrs);
        std::vector<std::tuple<QString, int, QString>> sites;
        for (int i = 0; i < kOperatorDvrs; ++i) {
            Dvr& d = dvrs[static_cast<std::size_t>(i)];
            d.eventsFile = dir.filePath(QStringLiteral("events%1.bin").arg(i + 1));
            d.clock = WallClockSeconds(2024, 5, 6, 7, 0, 0) + i * 600;
            LogEvents(i, 5);
            ASSERT_TRUE(StartDvr(d));
            sites.emplace_back(QStringLiteral("D%1").arg(i + 1), d.port, QString());
        }
        // One DVR at a time up to all three, by the seed; a pass every 9
        // minutes, here every 3 s.
        WriteSites(sites, 1 + static_cast<int>(seed % kOperatorDvrs), 9);
        // The monitor's 180 s per DVR become 9 s, for DVRs that lose power
        // in a session; the control keeps its own time-outs.
        RelaxTimeouts(20);
        Start();
        unsetenv("VYR_TEST_TIME_DIVISOR");
        ASSERT_NE(Monitor(), nullptr);
        boxes.clear();

        broken = false;
        tracking = false;
        stopAction = "none";
        clock.start();
        stopMs = -kButtonsBoundMs; // nothing was pressed yet
        seenPasses = Monitor()->Passes();
        running = false;
        watch.reset();
        listed.clear();
        passesJudged = rowsDone = 0;
        lastJudged = 0;
        QTimer observer;
        QObject::connect(&observer, &QTimer::timeout, [this] { Observe(); });
        observer.start(20);
        for (std::size_t k = 0; k < actions.size() && !broken && !HasFatalFailure(); ++k) {
            current = std::to_string(k) + " " + PressName(actions[k].press);
            Observe();
            Do(actions[k]);
            Observe();
            Pump(actions[k].thenMs);
        }

        // Every DVR up and ticked, and a pass that begins now runs to its end.
        if (!broken) {
            current = "the last pass";
            for (Dvr& d : dvrs)
                ASSERT_TRUE(d.up || StartDvr(d));
            for (int row = 0; row < kOperatorDvrs; ++row)
                Monitor()->SetRowChecked(row, true);
            Observe();
            if (Monitor()->StopButton()->isEnabled())
                Do({Press::Stop, 0, 0, 0});
            EXPECT_TRUE(PumpUntil([&] { return broken || Monitor()->TrackingButton()->isEnabled(); }, 30000));
            Observe();
            const uint64_t before = Monitor()->Passes();
            Do({Press::Tracking, 0, 0, 0});
            // The passes of an hour, the last of which reaches a day back.
            const qint64 hourFrom = clock.elapsed();
            uint64_t passesAtHour = 0;
            EXPECT_TRUE(PumpUntil(
                [&] {
                    if (!passesAtHour && clock.elapsed() - hourFrom > kHourMs)
                        passesAtHour = std::max<uint64_t>(Monitor()->Passes(), before + 1);
                    return broken || (passesAtHour && lastJudged > passesAtHour);
                },
                kHourMs + 90000))
                << State();
            if (!broken) {
                Do({Press::Stop, 0, 0, 0});
                EXPECT_TRUE(PumpUntil([&] { return broken || Monitor()->TrackingButton()->isEnabled(); }, 30000));
            }
        }
        observer.stop();
        std::printf("random operator seed %u: %d passes ran to their end, %d rows done, %d backups, %s\n", seed,
                    passesJudged, rowsDone, static_cast<int>(QDir(dir.path()).entryList({"DB-*"}, QDir::Dirs).size()),
                    broken ? "stopped at a fault" : "every press answered");
        std::fflush(stdout);
        if (!broken)
            CheckStored();
        ASSERT_TRUE(CloseAndForget());
        dvrs.clear();
    }

    std::vector<Dvr> dvrs;
    QElapsedTimer clock;
    bool broken = false;
    bool tracking = false; // the operator's last word: Tracking, or Stop (a backup)
    qint64 trackingMs = 0, stopMs = 0, restSinceMs = 0;
    uint64_t seenPasses = 0, passesAtTracking = 0;
    bool running = false;
    std::optional<PassWatch> watch;
    std::set<std::pair<std::size_t, std::pair<uint32_t, QString>>> listed; // by the judged passes
    int passesJudged = 0, rowsDone = 0;
    uint64_t lastJudged = 0;
    std::string current, stopAction = "none", trackingAction;
};

// The suite's seeds, each a test of its own so that they run side by side:
// 70 actions and the last hour take about a minute and a half. Seeds
// named by the environment run 100 actions each, in the test of seed 1 only.
TEST_P(EventRandomOperator, EveryPressLeavesTheOperatorWhatComesNextAndEveryEventIsStoredOnce)
{
    const std::vector<uint32_t> suite = {GetParam()};
    const std::vector<uint32_t> seeds = testsupport::RandomOperatorSeeds(suite);
    if (seeds != suite && GetParam() != 1)
        GTEST_SKIP() << "the environment's seeds run in the test of seed 1";
    for (uint32_t seed : seeds)
        Run(seed, seeds == suite ? 70 : 100);
}

INSTANTIATE_TEST_SUITE_P(Suite, EventRandomOperator, ::testing::Values(1u, 2u, 3u));
