// A live session's life: channels joining and leaving, the end of the last
// one, and a DVR that dies and comes back.
#include "LinkHarness.h"
#include "PlaybackFixture.h"

#include "control/PlayState.h"
#include "control/StatusTexts.h"
#include "control/display/StreamHeader.h"
#include "control/playback/CLocalPlayback.h"

#include <dirent.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace {

using namespace linktest;
using namespace vyrdax;

using SessionTest = LinkTest;

TEST_F(SessionTest, ChannelsJoinAndLeaveThroughTheMaskAndTheLastOneLogsOut)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "4"}));
    Bind(0, "Front", 4, sim.Port());
    Bind(1, "Back", 9, sim.Port());
    Bind(2, "", 1, sim.Port()); // no name
    ctrl->SetConnectInfo("High", "Guest", "", "", "127.0.0.1", static_cast<int16_t>(sim.Port()), 0, 41, 0, 11);

    EXPECT_FALSE(ctrl->Connect(2));
    EXPECT_FALSE(ctrl->Connect(40)); // the mask reaches channels 0..31 only
    EXPECT_FALSE(ctrl->ReceiveThreadRunning());
    EXPECT_FALSE(ctrl->isConnect(0));

    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED));
    EXPECT_TRUE(sim.WaitLog("MASK 00000001"));
    ASSERT_TRUE(ctrl->Connect(1));
    EXPECT_TRUE(sim.WaitLog("MASK 00000003"));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED, 0, 2));
    EXPECT_FALSE(ctrl->Connect(2));
    EXPECT_FALSE(ctrl->Connect(40));
    EXPECT_FALSE(ctrl->isConnect(2));
    PumpFor(300);
    EXPECT_EQ(sim.Count("MASK "), 2);
    EXPECT_EQ(ctrl->ChannelMask(), 3u);

    ctrl->DisConnectSvr(0);
    EXPECT_TRUE(sim.WaitLog("MASK 00000002"));
    EXPECT_FALSE(ctrl->isConnect(0));
    EXPECT_TRUE(ctrl->isConnect(1));
    EXPECT_TRUE(ctrl->LoggedIn());
    EXPECT_EQ(sim.Count("LOGOUT"), 0);
    ASSERT_EQ(host.Count(WM_VIDEO_DISCONNECTED), 1);
    EXPECT_EQ(host.Of(WM_VIDEO_DISCONNECTED)[0].lParam, 4);
    EXPECT_EQ(ctrl->GetStatus(0), 0);

    ctrl->DisConnectSvr(1);
    EXPECT_TRUE(sim.WaitLog("LOGOUT"));
    ASSERT_EQ(host.Count(WM_VIDEO_DISCONNECTED), 2);
    EXPECT_EQ(host.Of(WM_VIDEO_DISCONNECTED)[1].lParam, 9);
    EXPECT_FALSE(ctrl->LoggedIn());
    EXPECT_FALSE(ctrl->isConnect(1));
    // A session the host ended is not set up again.
    PumpFor(1500);
    EXPECT_EQ(sim.Count("LOGIN "), 1);

    // And it starts again on request.
    ASSERT_TRUE(ctrl->Connect(1));
    EXPECT_TRUE(sim.WaitLog("LOGIN ", 2));
    EXPECT_TRUE(WaitMessage(WM_VIDEO_STARTED, 0, 3));
    EXPECT_TRUE(ctrl->isConnect(1));
}

TEST_F(SessionTest, TheTestsSimulatorServesASessionLongerThanItsLeaseAndEndsWithItsObject)
{
    int pid = 0;
    {
        SimDvr sim;
        // A short lease stands for any clock: the test's hold renews it.
        sim.SetLease(1);
        ASSERT_TRUE(sim.Start({"--channels", "1", "--fps", "10"}));
        pid = sim.Pid();
        Bind(0, "Front", 0, sim.Port());
        ASSERT_TRUE(ctrl->Connect(0));
        ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED));
        for (int lease = 0; lease < 5; ++lease) {
            const uint64_t before = ctrl->Channel(0).framesShown.load();
            EXPECT_TRUE(PumpUntil([&] { return ctrl->Channel(0).framesShown.load() > before; }, 3000)) << lease;
            PumpFor(1000);
        }
        EXPECT_TRUE(ctrl->isConnect(0));
        EXPECT_EQ(sim.Count("LOGIN "), 1);
        EXPECT_EQ(sim.Count("LEASE"), 0);
        EXPECT_EQ(host.Count(WM_VIDEO_DISCONNECTED), 0);
    }
    // Gone with its object, reaped by it: the session ends.
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(PumpUntil([&] { return !ctrl->LoggedIn(); }, 5000));
}

TEST_F(SessionTest, IsConnectIsFalseWhileLoggedOutWhateverTheChannelFlags)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "1"}));
    Bind(0, "Front", 0, sim.Port());
    ASSERT_TRUE(ctrl->Connect(0));
    EXPECT_EQ(ctrl->Channel(0).stopped.load(), 0);
    EXPECT_FALSE(ctrl->isConnect(0)); // connecting, not yet logged in
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED));
    EXPECT_TRUE(ctrl->isConnect(0));
    sim.Kill();
    // 3 s of silence ends the session; the channel is still wanted.
    ASSERT_TRUE(PumpUntil([&] { return !ctrl->LoggedIn(); }, 6000));
    EXPECT_EQ(ctrl->Channel(0).stopped.load(), 0);
    EXPECT_FALSE(ctrl->isConnect(0));
}

TEST_F(SessionTest, DvrThatDiesAndComesBackIsLoggedInToAgain)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "2"}));
    const int port = sim.Port();
    Bind(0, "Front", 2, port);
    Bind(1, "Back", 3, port);
    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(ctrl->Connect(1));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED, 0, 2));

    sim.Kill();
    std::set<QString> titlesSeen;
    WatchTitles(0, &titlesSeen);
    QString titleAtRestart;
    host.onMessage = [&](const HostWindow::Entry& e) {
        if (e.message == WM_VIDEO_STARTED && e.lParam == 2)
            titleAtRestart = Title(0);
    };
    const auto killedAt = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> lostAt;
    auto watch = [&] {
        if (!lostAt && !ctrl->LoggedIn())
            lostAt = std::chrono::steady_clock::now();
    };
    PumpUntil(
        [&] {
            watch();
            return titlesSeen.count(text::kRequestDisconnect) > 0;
        },
        3000);
    ASSERT_TRUE(sim.Start({"--channels", "2"}, port));
    ASSERT_TRUE(PumpUntil(
        [&] {
            watch();
            return host.Count(WM_VIDEO_STARTED) >= 4;
        },
        12000));
    // The killed DVR's connection ends the old link at once, well before
    // the 3 s of silence would; the next ticks set it up again.
    ASSERT_TRUE(lostAt.has_value());
    EXPECT_LT(*lostAt - killedAt, std::chrono::milliseconds(2000));
    EXPECT_TRUE(titlesSeen.count(text::kRequestDisconnect)) << "the lost link is shown";
    std::vector<int> started = host.LParams(WM_VIDEO_STARTED);
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<int>{2, 2, 3, 3}));
    EXPECT_EQ(sim.Count("LOGIN "), 1);
    EXPECT_TRUE(sim.WaitLog("MASK 00000003"));
    EXPECT_EQ(titleAtRestart.toStdString(), text::kConnectCompleted);
}

TEST_F(SessionTest, ClearInfoAndDestructionReturnWhileTheHostIsSlowToAnswer)
{
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", "1", "--alarm", "6", "--alarm-every", "1"}));
    Bind(0, "Front", 0, sim.Port());
    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_ALARM, 0, 3));
    // Every frame now sends two alarms; each keeps the receive thread
    // waiting on the host for 30 ms.
    host.handlerDelayMs = 30;
    PumpFor(300);
    ctrl->DisConnectSvr(0);
    const auto start = std::chrono::steady_clock::now();
    ctrl->ClearInfo(0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_FALSE(ctrl->ReceiveThreadRunning());
    EXPECT_FALSE(ctrl->isReady(0));

    // Destruction in the middle of a stream of host messages.
    Bind(0, "Front", 0, sim.Port());
    ASSERT_TRUE(ctrl->Connect(0));
    const int before = host.Count(WM_VIDEO_ALARM);
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_VIDEO_ALARM) > before + 3; }, 5000));
    EXPECT_LT(DestroyControl(), kCloseBound);
}


// ---- the display and receive threads' waits ------------------------------------

// Waits on the test's thread, the event loop left alone.
bool SpinUntil(const std::function<bool()>& done, int ms)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A remote play-back session on a DVR of the test's own, which sends a key
// frame for each stream time once the play-back is asked for, and then a
// sign of life every half second: the link stays up for as long as a loaded
// machine makes a test take, well within the tests' shortened silence
// time-out. The display's play-back clock hook is `clockHook` while it
// lasts.
struct RemotePlayback {
    static constexpr int kSignsOfLife = 120;
    RemotePlayback(std::vector<std::pair<uint32_t, uint32_t>> streamTimes, CVyrdaxCtrl::RecordHook clockHook)
        : dvr([streamTimes](int) {
              HostileScript script;
              script.loginReply = Header(PACKET_SESSION, LOGIN_ACCEPTED);
              for (const auto& [seconds, micro] : streamTimes) {
                  Video v;
                  v.seconds = seconds;
                  v.micro = micro;
                  v.status = FrameInfo::kPlaybackState;
                  v.payload = RealFrames()[0].bytes;
                  HostileStep step;
                  step.bytes = VideoPacket(v);
                  step.afterCommand = CMD_PLAY_FROM_TIME;
                  script.steps.push_back(step);
              }
              for (int k = 0; k < kSignsOfLife; ++k) {
                  HostileStep life;
                  life.bytes = Header(PACKET_CONTROL, REPLY_ACK);
                  life.delayMs = 500;
                  script.steps.push_back(life);
              }
              return script;
          })
    {
        CVyrdaxCtrl::SetPlaybackClockHookForTests(clockHook);
    }
    ~RemotePlayback() { CVyrdaxCtrl::SetPlaybackClockHookForTests(nullptr); }
    FakeDvr dvr;
};

void Start(CVyrdaxCtrl* ctrl, int port)
{
    ctrl->SetBackupMode(1);
    ctrl->SetConnectInfo("Front", "Guest", "", "", "127.0.0.1", static_cast<int16_t>(port), 0, 1, 0, 0);
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(std::time(nullptr) - 600), 0, 0);
}

// The second clock read of the remote play-back clock, the one its second
// frame's wait is worked out from, is made late by this much.
constexpr int kLateReadMs = 800;
std::atomic<int> clockReads{0};
void MakeTheSecondClockReadLate(int channel, const FrameInfo&)
{
    if (channel == 0 && ++clockReads == 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(kLateReadMs));
}

TEST_F(SessionTest, ARemotePlaybackFrameWhoseClockReadIsLateIsStillShownAtItsTime)
{
    // The second frame is 900 ms after the first in the stream; the thread
    // that paces it is held 800 ms between its look at the clock and its
    // wait, as a loaded machine holds it. The wait is for the frame's time,
    // not for what was left of it at the look.
    constexpr uint32_t kStart = 1718454600;
    clockReads = 0;
    RemotePlayback playback({{kStart, 0}, {kStart, 900000}}, &MakeTheSecondClockReadLate);
    Start(ctrl, playback.dvr.Port());
    ChannelSlot& slot = ctrl->Channel(0);
    ASSERT_TRUE(PumpUntil([&] { return slot.framesShown.load() >= 1; }, 30000));
    const int64_t reference = playback::remoteClock.wallMs.load();
    ASSERT_TRUE(PumpUntil([&] { return slot.framesShown.load() >= 2; }, 30000));
    const int64_t shown = NowMs() - reference;
    EXPECT_EQ(clockReads.load(), 2);
    EXPECT_GE(shown, 900) << "shown before its time";
    // Its time, and load's margin; not the late read's 800 ms after it.
    EXPECT_LT(shown, 900 + kLateReadMs / 2) << "the wait counted from the late read";
}

// Voluntary and involuntary context switches of the first thread of this
// process named `name`; -1 when there is none.
long ContextSwitches(const char* name)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    long switches = -1;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        std::getline(std::ifstream(dir + "/comm"), comm);
        if (comm != name)
            continue;
        std::ifstream status(dir + "/status");
        switches = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::stol(line.substr(line.find(':') + 1));
        break;
    }
    closedir(tasks);
    return switches;
}

std::atomic<int64_t> lastClockRead{0};
void NoteTheClockRead(int channel, const FrameInfo&)
{
    if (channel == 0) {
        lastClockRead = NowMs();
        ++clockReads;
    }
}

// Frames of channel 0 the receive thread has read.
std::atomic<int> framesRead{0};
void NoteTheFrameRead(int channel, const FrameInfo&)
{
    if (channel == 0)
        ++framesRead;
}

TEST_F(SessionTest, AStoppedRemotePlaybackRestsWhileTheDvrStillHasFramesForIt)
{
    // The DVR sends a long stretch at once, half a second apart in the
    // stream, so the display holds each back for its time and the link
    // waits behind a full queue. Paused or stopped in the middle of a
    // frame's wait, the display shows the frame it held and takes nothing
    // more. Paused, the receive thread holds the frame it read for room and
    // reads nothing more, without waking, and drops nothing; stopped, it
    // lets them all go as they come, and nothing is left on the link for
    // the next play-back.
    constexpr uint32_t kStart = 1718454600;
    constexpr int kFrames = 300;
    std::vector<std::pair<uint32_t, uint32_t>> times;
    for (uint32_t k = 0; k < kFrames; ++k)
        times.push_back({kStart + k / 2, (k % 2) * 500000});
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&NoteTheFrameRead);
    for (const int32_t command : {CMD_PAUSE, CMD_STOP}) {
        SCOPED_TRACE(command == CMD_PAUSE ? "paused" : "stopped");
        NewControl();
        clockReads = 0;
        framesRead = 0;
        RemotePlayback playback(times, &NoteTheClockRead);
        Start(ctrl, playback.dvr.Port());
        ChannelSlot& slot = ctrl->Channel(0);
        ASSERT_TRUE(PumpUntil([&] { return slot.framesShown.load() >= 3 && slot.queue.IsFull(); }, 30000));
        // In the middle of a frame's half-second wait.
        ASSERT_TRUE(PumpUntil(
            [&] {
                const int64_t since = NowMs() - lastClockRead.load();
                return since > 100 && since < 300;
            },
            30000));
        ctrl->CmdToDVR(command, 0, 0);
        // The frame the clock held is shown, as every frame that passed the
        // clock is; paused, the queue stays full, and stopped, every frame
        // the DVR sent is read.
        ASSERT_TRUE(PumpUntil(
            [&] {
                return slot.framesShown.load() == static_cast<uint64_t>(clockReads.load()) &&
                       (command == CMD_PAUSE ? slot.queue.IsFull() : framesRead.load() == kFrames);
            },
            30000))
            << framesRead.load() << " frames read";
        const uint64_t shown = slot.framesShown.load();
        const int read = framesRead.load();
        const long before = ContextSwitches("vyr-receive");
        ASSERT_GE(before, 0);
        constexpr int kRestMs = 2000;
        PumpFor(kRestMs);
        const long woken = ContextSwitches("vyr-receive") - before;
        EXPECT_LT(woken, 10 * kRestMs / 1000) << woken << " wake-ups in " << kRestMs << " ms";
        EXPECT_EQ(slot.framesShown.load(), shown) << "a stopped play-back showed frames";
        if (command == CMD_STOP) {
            EXPECT_EQ(slot.queue.Backlog(), -1) << "a stopped play-back queued frames";
        } else {
            EXPECT_EQ(framesRead.load(), read) << "a paused play-back read on, dropping what it held";
        }
        EXPECT_TRUE(ctrl->isConnect(0));
        DestroyControl();
    }
}

// When the receive thread read each play-back frame of channel 0, and that
// frame's stream time; it waits here while the test holds it.
std::mutex readLock;
std::vector<int64_t> playbackReadAt, playbackReadMs; // under readLock
void NoteTheFrameReadOfAPlayback(int channel, const FrameInfo& record)
{
    WaitWhileTheReceiveThreadIsHeld();
    if (channel != 0 || !record.IsPlayback())
        return;
    std::lock_guard<std::mutex> lock(readLock);
    playbackReadAt.push_back(NowMs());
    playbackReadMs.push_back(int64_t{record.Word(FrameInfo::kStreamTime)} * 1000 +
                             record.Word(FrameInfo::kStreamMicroseconds) / 1000);
}

// The display thread of channel 0 held up once, for longer than a second as
// a loaded machine may hold it, as it shows the `framesToDisplayHold`th
// play-back frame from when that is set.
constexpr int kDisplayHoldMs = 1200;
std::atomic<int> framesToDisplayHold{0};
void HoldTheDisplayOnce(int channel)
{
    if (channel == 0 && --framesToDisplayHold == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(kDisplayHoldMs));
}

// A remote play-back from a DVR that sends as fast as the link takes it and
// seeks for a while after each new time, as a real one does; the frames the
// clock paces on channel 0 are noted.
// They run in a ctest entry of their own with the product's link time-outs,
// and skip under the shortened ones: each play-back is a one-shot session
// whose login a loaded machine can keep from its answer for longer than the
// half second left of the login time-out, and the session then ends, by the
// product's rule, with nothing ever shown. What these tests look at is the
// play-back's pace, which no time-out of the link shortens.
class FastPlaybackTest : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        if (!RealTimeouts())
            GTEST_SKIP() << "runs with the product's time-outs only";
        ASSERT_TRUE(sim.Start({"--channels", "1", "--fps", "30", "--playback-pace", "tcp", "--seek-ms", "300"}));
        ForgetPaced();
        CVyrdaxCtrl::SetPlaybackClockHookForTests(&NotePaced);
        ctrl->SetBackupMode(1);
        Bind(0, "Front", 0, sim.Port());
    }
    // Until the frames paced from the `from`th on span `ms`.
    static bool PlayFor(int64_t ms, std::size_t from)
    {
        return PumpUntil(
            [&] {
                const std::vector<Paced> p = PacedSoFar();
                return p.size() > from + 1 && p.back().atMs - p[from].atMs >= ms;
            },
            60000);
    }
    SimDvr sim;
    // The times the tests ask for are hours before this.
    const std::time_t now = std::time(nullptr);
};

TEST_F(FastPlaybackTest, ARemotePlaybackFromADvrSendingFasterThanRealTimePlaysAtItsRecordedRate)
{
    // The DVR sends play-back as fast as the link takes it, and goes on with
    // live video for a while after each play-back command, as one that
    // seeks: live frames come after the command has emptied the queues. The
    // second play-back is asked for at once after a stop, while the machine
    // holds the receive thread, so the first one's frames are still on the
    // link behind the commands, play-back frames as the new ones are. The
    // display is held up once in each for over a second. The clock takes
    // its reference from the asked play-back's stream, and the link is held
    // back to the display's pace, which reads each frame as soon as the
    // display makes room for it: the recording plays at its own rate, with
    // no frame lost.
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&NoteTheFrameReadOfAPlayback);
    CVyrdaxCtrl::SetDecodedFrameHookForTests(&HoldTheDisplayOnce);
    // Long enough for the frames queued before the link is held back to be
    // shown, and the display's hold, several times over.
    constexpr int64_t kSpanMs = 7000;
    for (const bool afterAStop : {false, true}) {
        SCOPED_TRACE(afterAStop ? "asked at once after a stop" : "the first play-back");
        const std::time_t asked = afterAStop ? now - 5400 : now - 3600;
        {
            std::lock_guard<std::mutex> lock(readLock);
            // Both, or the next reader pairs a frame's time with another's.
            playbackReadAt.clear();
            playbackReadMs.clear();
        }
        // About two seconds in.
        framesToDisplayHold = 60;
        const std::size_t before = PacedSoFar().size();
        if (afterAStop) {
            HoldTheReceiveThread(true);
            ASSERT_TRUE(TheReceiveThreadIsHeld());
            ctrl->CmdToDVR(CMD_STOP, 0, 0);
        }
        const int64_t askedAt = NowMs();
        ctrl->StartDVRPlaybackTime(static_cast<int32_t>(asked), 0, 0);
        HoldTheReceiveThread(false);
        std::size_t first = 0;
        // A machine's load makes frames late, never early, and loses none:
        // frames shown as the DVR sends them would come ever earlier, and a
        // frame dropped would skip the stream ahead.
        const std::vector<Paced> p = ExpectThePlaybackFrom(asked, before, askedAt, kSpanMs, &first);
        ASSERT_FALSE(p.empty());
        EXPECT_LT(framesToDisplayHold.load(), 0) << "the display was never held";
        // Once the queue is full, each frame read waits for the room the
        // display's next take makes, a frame interval, not for the whole
        // time a frame may be held: the link stands still only as long as
        // the machine holds the display, or the receive thread itself. A
        // stand-still while the display went on taking frames, more than a
        // loaded machine's slice of them, is the link waiting for room the
        // display had made.
        const int64_t settled = p[first].atMs + 1000;
        int64_t stood = 0;
        {
            std::lock_guard<std::mutex> lock(readLock);
            for (std::size_t k = 1; k < playbackReadAt.size(); ++k) {
                const int64_t from = playbackReadAt[k - 1], to = playbackReadAt[k];
                if (from < settled || to > p.back().atMs || to - from <= 250)
                    continue;
                const auto taken = std::count_if(p.begin(), p.end(),
                                                 [&](const Paced& f) { return f.atMs > from && f.atMs < to; });
                if (taken > 6)
                    stood += to - from;
            }
        }
        EXPECT_LT(stood, (p.back().atMs - settled) / 2)
            << "the link stood still for " << stood << " ms waiting for room the display had made";
    }
}

TEST_F(FastPlaybackTest, ANewTimeAskedInAnyPlayStateIsShownWithinTwoSecondsAtItsRateAndNothingOfTheOldAfterIt)
{
    // As the backup viewer's timeline does, without a stop: the old
    // play-back's frames are still on the link behind the command, play-back
    // frames as the new ones are. None of them may become the clock's
    // reference, nor be shown once the new time is; earlier and later times
    // alike, asked while playing, paused, stopped or fast-forwarding.
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    ASSERT_TRUE(PlayFor(2000, 0));
    const struct {
        int32_t command; // what the operator pressed before (0 none: playing)
        std::time_t asked;
        const char* what;
    } asks[] = {{0, now - 7200, "earlier, playing"},
                {0, now - 1800, "later, playing"},
                {CMD_PAUSE, now - 5400, "earlier, paused"},
                {CMD_STOP, now - 900, "later, stopped"},
                {CMD_FAST_FORWARD, now - 6000, "earlier, fast-forwarding"}};
    for (const auto& [command, asked, what] : asks) {
        SCOPED_TRACE(what);
        if (command != 0) {
            ctrl->CmdToDVR(command, 0, 0);
            PumpFor(1000);
        }
        const std::size_t before = PacedSoFar().size();
        const int64_t askedAt = NowMs();
        ctrl->StartDVRPlaybackTime(static_cast<int32_t>(asked), 0, 0);
        std::size_t first = 0;
        ASSERT_FALSE(ExpectThePlaybackFrom(asked, before, askedAt, 3000, &first).empty());
        ASSERT_TRUE(PlayFor(1000, first));
    }
}

TEST_F(FastPlaybackTest, EveryChannelShowsTheLastOfTimesAskedWhileTheOneBeforeHadBegunOnSomeChannelsOnly)
{
    // Each time but the last asked for as the machine holds the receive thread just
    // after the first frame of the one before, the other channels' behind it.
    SimDvr four;
    ASSERT_TRUE(four.Start({"--channels", "4", "--fps", "30", "--playback-pace", "tcp", "--seek-ms", "300"}));
    for (int ch = 0; ch < 4; ++ch)
        Bind(ch, "C" + std::to_string(ch), ch, four.Port());
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&HoldAfterTheFirstFrameOfTheAskedTime);
    for (const std::vector<std::time_t>& times : std::vector<std::vector<std::time_t>>{
             {now - 3600}, {now - 1800, now - 7200}, {now - 5400, now - 9000, now - 10800}}) {
        SCOPED_TRACE(times.size());
        ForgetPaced();
        int64_t askedAt = 0;
        for (std::size_t i = 0; i < times.size(); ++i) {
            holdAfterTheFirstFrameOf = i + 1 < times.size() ? times[i] : 0;
            askedAt = NowMs();
            ctrl->StartDVRPlaybackTime(static_cast<int32_t>(times[i]), 0, 0);
            HoldTheReceiveThread(false);
            ASSERT_TRUE(i + 1 == times.size() || TheReceiveThreadIsHeld());
        }
        for (int ch = 0; ch < 4; ++ch) {
            SCOPED_TRACE(ch);
            std::size_t first = 0;
            ASSERT_FALSE(ExpectThePlaybackFrom(times.back(), 0, askedAt, 2000, &first, 60000, ch).empty());
        }
    }
}

// While set, the display of channel 0 takes 3 ms over each frame, as on a
// loaded machine.
std::atomic<bool> displaySlowed{false};
void SlowTheDisplay(int channel)
{
    if (channel == 0 && displaySlowed.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
}

// What the receive thread read of the play-back from its `mark`th frame on:
// how many frames it read before the first that ran backwards (all of them
// if none did), and when it read that one (-1 for none).
struct ReadSince {
    std::size_t forward = 0;
    int64_t backwardAt = -1;
};
ReadSince ReadSinceMark(std::size_t mark)
{
    std::lock_guard<std::mutex> lock(readLock);
    ReadSince r;
    for (std::size_t k = mark; k < playbackReadMs.size(); ++k, ++r.forward) {
        if (k > mark && playbackReadMs[k] < playbackReadMs[k - 1]) {
            r.backwardAt = playbackReadAt[k];
            break;
        }
    }
    return r;
}
std::size_t ReadMark()
{
    std::lock_guard<std::mutex> lock(readLock);
    return playbackReadMs.size();
}

// The receive thread held after it has read the frame before a key frame of
// channel 0's play-back (the simulator's groups are 15 frames), until the
// test lets it go: the next frame it reads is that key frame.
std::atomic<int> framesSinceKey{-1};
std::atomic<bool> holdBeforeAKeyFrame{false}, heldBeforeAKeyFrame{false};
void HoldTheReadBeforeAKeyFrame(int channel, const FrameInfo& record)
{
    if (channel != 0 || !record.IsPlayback())
        return;
    ++framesRead;
    if (record.IsKeyFrame())
        framesSinceKey = 0;
    else if (framesSinceKey.load() >= 0)
        ++framesSinceKey;
    if (framesSinceKey.load() != 14 || !holdBeforeAKeyFrame.exchange(false))
        return;
    heldBeforeAKeyFrame = true;
    SpinUntil([] { return !heldBeforeAKeyFrame.load(); }, 30000);
}

TEST_F(FastPlaybackTest, ANewTimeAskedAfterTheHostLeftThePlaybackForLiveVideoIsShownAndNothingOfTheOld)
{
    // A host that sets the control back to live video while the DVR plays
    // back, with no stop, and then asks for a time again: the play-back the
    // DVR went on with ran ahead meanwhile, shown as live video is, and the
    // first of its frames on the link after the ask, a key frame here, is
    // far from the last the play-back showed. None of them may pass for the
    // DVR's play-back from the new time.
    framesRead = 0;
    framesSinceKey = -1;
    holdBeforeAKeyFrame = false;
    heldBeforeAKeyFrame = false;
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&HoldTheReadBeforeAKeyFrame);
    struct LetGo {
        ~LetGo() { holdBeforeAKeyFrame = heldBeforeAKeyFrame = false; }
    } letGo;
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    ASSERT_TRUE(PlayFor(2000, 0));
    ctrl->SetBackupMode(0);
    // More than the two seconds of stream in which a frame still goes on
    // from the last the play-back showed.
    const int readBefore = framesRead.load();
    ASSERT_TRUE(PumpUntil([&] { return framesRead.load() > readBefore + 30 * 4; }, 30000));
    holdBeforeAKeyFrame = true;
    ASSERT_TRUE(PumpUntil([&] { return heldBeforeAKeyFrame.load(); }, 30000));
    const std::time_t asked = now - 7200;
    const std::size_t before = PacedSoFar().size();
    const int64_t askedAt = NowMs();
    ctrl->SetBackupMode(1);
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(asked), 0, 0);
    heldBeforeAKeyFrame = false;
    std::size_t first = 0;
    ExpectThePlaybackFrom(asked, before, askedAt, 2000, &first);
}

// Channel 0's display held from the first frame the receive thread reads
// while armed, as a display thread the machine has not run yet: that frame
// is queued, and nothing takes it until the test lets the display go.
std::atomic<CVyrdaxCtrl*> holdTheDisplayOf{nullptr};
void HoldTheDisplayAtTheFirstFrame(int channel, const FrameInfo&)
{
    if (channel != 0)
        return;
    if (CVyrdaxCtrl* held = holdTheDisplayOf.exchange(nullptr))
        held->Channel(0).displayRestart = 0;
}

TEST_F(FastPlaybackTest, ANewTimeAskedBeforeTheDisplayTookTheSessionsFirstFrameIsShown)
{
    // The session's first frame carries the stream headers, and a new time
    // empties the queue. A time asked for while that frame still waits there,
    // as when a host asks twice in a row as the session begins, still shows.
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&HoldTheDisplayAtTheFirstFrame);
    struct LetGo {
        CVyrdaxCtrl* ctrl;
        ~LetGo()
        {
            holdTheDisplayOf = nullptr;
            ctrl->Channel(0).displayRestart = 1;
            ctrl->Channel(0).displayThread.Wake();
        }
    } letGo{ctrl};
    holdTheDisplayOf = ctrl;
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    // The headers have gone out with a frame the display has not taken.
    ASSERT_TRUE(PumpUntil(
        [&] { return ctrl->LoggedIn() && ctrl->Channel(0).firstFrame.load() == 0 && !holdTheDisplayOf.load(); },
        30000));
    ASSERT_TRUE(PacedSoFar().empty());
    const std::time_t asked = now - 7200;
    const int64_t askedAt = NowMs();
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(asked), 0, 0);
    ctrl->Channel(0).displayRestart = 1;
    ctrl->Channel(0).displayThread.Wake();
    std::size_t first = 0;
    ExpectThePlaybackFrom(asked, 0, askedAt, 1000, &first, kNewTimeBoundMs + 1000);
}

TEST_F(FastPlaybackTest, PlayAfterARewindGoesOnForwardAtItsRateWithoutTheRewindsFrames)
{
    // What the link holds at the rewind runs forward, and the rewind's frames
    // behind it backwards; the play's own come after both. Neither may be
    // shown as the play's: each would be due before the last and go out at
    // once, and the play's own frames after them too. Played while frames
    // sent before the rewind are still on the link, those may be taken for
    // the play until the rewind's show that they are not; played at once,
    // the DVR may have sent nothing of the rewind, and what comes is shown.
    CVyrdaxCtrl::SetDecodedFrameHookForTests(&SlowTheDisplay);
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&NoteTheFrameReadOfAPlayback);
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    ASSERT_TRUE(PlayFor(2000, 0));
    enum Play { AfterTheRewindsFrames, WhileOlderFramesAreOnTheLink, AtOnce, AfterAFastForward };
    // The frames the link held at a rewind, learnt from the first; each
    // rewind finds a few hundred more or fewer. Played with a quarter of
    // them still on the link, or a half when the rewind's frames came first.
    std::size_t held = 0, leftOnLink = 0;
    std::vector<Play> plays = {AfterTheRewindsFrames, WhileOlderFramesAreOnTheLink, AtOnce, AfterAFastForward};
    for (std::size_t n = 0; n < plays.size(); ++n) {
        const Play play = plays[n];
        SCOPED_TRACE(play);
        const std::size_t mark = ReadMark();
        displaySlowed = play == WhileOlderFramesAreOnTheLink;
        ctrl->CmdToDVR(CMD_REWIND, 0, 0);
        if (play == AfterTheRewindsFrames || play == AfterAFastForward) {
            ASSERT_TRUE(PumpUntil([&] { return ReadSinceMark(mark).backwardAt >= 0; }, 30000));
            PumpFor(500);
            if (play == AfterTheRewindsFrames) {
                held = ReadSinceMark(mark).forward;
                leftOnLink = held / 4;
            } else {
                // Played as soon as the DVR fast-forwards, the rewind's
                // frames still on the link ahead of the fast forward's.
                ctrl->CmdToDVR(CMD_FAST_FORWARD, 0, 0);
                ASSERT_TRUE(sim.WaitLog("PLAYBACK SPEED 2", 1, 30000));
            }
        } else if (play == WhileOlderFramesAreOnTheLink) {
            const std::size_t readBeforePlay = held - leftOnLink;
            ASSERT_TRUE(PumpUntil(
                [&] {
                    const ReadSince r = ReadSinceMark(mark);
                    return r.forward >= readBeforePlay || r.backwardAt >= 0;
                },
                30000));
            if (ReadSinceMark(mark).backwardAt >= 0) {
                // Played as the first was: once more, earlier.
                ASSERT_LT(leftOnLink, held) << "the rewind's frames came before the play, " << held << " held";
                leftOnLink = std::min(held, leftOnLink * 2);
                plays.insert(plays.begin() + static_cast<std::ptrdiff_t>(n) + 1, play);
            }
        }
        const std::size_t before = PacedSoFar().size();
        const int64_t playedAt = NowMs();
        ctrl->CmdToDVR(CMD_RESUME, 0, 0);
        displaySlowed = false;
        // The frame the display held at the play may be looked at; from the
        // next one on the play runs forward, but for one step back where
        // what was taken for it turned out to be sent before the rewind.
        std::size_t first = before + 1;
        int back = 0;
        auto played = [&] {
            const std::vector<Paced> p = PacedSoFar();
            first = before + 1;
            back = 0;
            for (std::size_t k = before + 2; k < p.size(); ++k) {
                if (p[k].streamMs < p[k - 1].streamMs) {
                    ++back;
                    first = k;
                }
            }
            // Played on for a while after the rewind's frames came.
            const int64_t backwardAt = ReadSinceMark(mark).backwardAt;
            const bool rewindsFramesCame = play != WhileOlderFramesAreOnTheLink || backwardAt >= 0;
            return rewindsFramesCame && p.size() > first + 1 &&
                   p.back().atMs - std::max(p[first].atMs, backwardAt) >= 3000;
        };
        ASSERT_TRUE(PumpUntil(played, 60000)) << "the play was never shown";
        const std::vector<Paced> p = PacedSoFar();
        EXPECT_LE(back, 1) << "the rewind's frames were shown after the play";
        // Shown once the play was given and the link had brought what came
        // before it.
        const int64_t due = std::max(playedAt, ReadSinceMark(mark).backwardAt);
        EXPECT_LT(p[first].atMs - due, kNewTimeBoundMs) << "the play was shown late";
        // The fast forward's frames on the link go at their times: they
        // skip frames, and none goes early.
        ExpectEveryFrameAtItsTime(p, first, play == AfterAFastForward ? INT64_MAX : kFrameStepMs);
    }
}

TEST_F(FastPlaybackTest, PauseThenPlayGoesOnFromThePausedFrameWithNoFrameLostAndNoBurst)
{
    // Paused, the display takes nothing and the DVR's frames wait on the
    // link; played again, the play-back goes on from where it was.
    CVyrdaxCtrl::SetReceivedFrameHookForTests(&NoteTheFrameReadOfAPlayback);
    const std::size_t readFrom = ReadMark();
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    ASSERT_TRUE(PlayFor(2000, 0));
    std::vector<std::size_t> plays;
    for (int pause = 1; pause <= 3; ++pause) {
        SCOPED_TRACE(pause);
        ctrl->CmdToDVR(CMD_PAUSE, 0, 0);
        ASSERT_TRUE(sim.WaitLog("PLAYBACK PAUSE", pause, 30000));
        PumpFor(2000);
        plays.push_back(PacedSoFar().size());
        ctrl->CmdToDVR(CMD_RESUME, 0, 0);
        ASSERT_TRUE(PlayFor(2000, plays.back()));
    }
    const std::vector<Paced> p = PacedSoFar();
    std::vector<int64_t> read;
    {
        std::lock_guard<std::mutex> lock(readLock);
        read.assign(playbackReadMs.begin() + static_cast<std::ptrdiff_t>(readFrom), playbackReadMs.end());
    }
    // Nothing the DVR sent from the first frame paced on is lost on the link.
    std::size_t r = 0;
    while (r < read.size() && read[r] != p.front().streamMs)
        ++r;
    ASSERT_LT(r, read.size()) << "the first frame paced was never read";
    std::string readJumps;
    for (++r; r < read.size() && read[r] <= p.back().streamMs; ++r)
        if (read[r] - read[r - 1] <= 0 || read[r] - read[r - 1] > kFrameStepMs)
            readJumps += " " + std::to_string(read[r] - read[r - 1]);
    EXPECT_EQ(readJumps, "") << "the link's stream jumped by (ms):";
    // The frame the display took just as the pause came is shown without
    // the clock; that frame, read from the link, is all the paced stream
    // may miss, and only where a pause was.
    const std::set<int64_t> readTimes(read.begin(), read.end());
    std::string jumps;
    for (std::size_t k = 1; k < p.size(); ++k) {
        const int64_t step = p[k].streamMs - p[k - 1].streamMs;
        if (step > 0 && step <= kFrameStepMs)
            continue;
        const bool atAPause = std::find(plays.begin(), plays.end(), k) != plays.end();
        const bool oneFrameReadBetween =
            step <= 2 * kFrameStepMs &&
            std::any_of(readTimes.upper_bound(p[k - 1].streamMs), readTimes.lower_bound(p[k].streamMs),
                        [](int64_t) { return true; });
        if (!atAPause || !oneFrameReadBetween)
            jumps += " " + std::to_string(step) + "@" + std::to_string(k);
    }
    EXPECT_EQ(jumps, "") << "the paced stream jumped by (ms@frame):";
    for (const std::size_t from : plays) {
        const Pace pace = PaceOf(p, from);
        EXPECT_LT(pace.early, kEarlyBoundMs) << "after a play, a frame " << pace.early << " ms before its time";
    }
}

// The display thread of channel 0 held up for half a second at every 45th
// frame, as a loaded machine holds it.
std::atomic<int> framesDecoded{0};
void HoldEveryFortyFifthFrame(int channel)
{
    if (channel == 0 && ++framesDecoded % 45 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

TEST_F(FastPlaybackTest, APlaybackWhoseDisplayIsHeldUpAsOnALoadedMachineLosesNoFrame)
{
    // The frames the DVR sent meanwhile wait on the link, not dropped: the
    // play-back runs late for a moment and goes on with the next frame.
    framesDecoded = 0;
    CVyrdaxCtrl::SetDecodedFrameHookForTests(&HoldEveryFortyFifthFrame);
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(now - 3600), 0, 0);
    ASSERT_TRUE(PlayFor(8000, 0));
    EXPECT_GE(framesDecoded.load(), 45 * 3);
    ExpectEveryFrameAtItsTime(PacedSoFar(), 0);
}

TEST_F(FastPlaybackTest, ADvrPlaybackAskedWhileRecordingsOnThePcPlayIsPacedByItsOwnFramesAndSoAreThey)
{
    // A host that asks a DVR's play-back of a control whose recordings on
    // the PC still play, with no EndPlayFile first: the recordings are of
    // another day than the DVR's stream, so neither can be paced by the
    // other's frames. The DVR's plays from its asked time at its rate, and
    // the recordings go on at theirs.
    recordtest::TempDir recordings;
    constexpr int kRecordedSeconds = 40;
    const std::time_t recordedFrom = recordtest::LocalTime(2026, 12, 14, 10, 29, 40);
    playbacktest::WriteRecordings(recordings.path(), playbacktest::StaggeredSegments(recordedFrom, kRecordedSeconds));
    CLocalPlayback& local = ctrl->LocalPlayback();
    playbacktest::StartPlaybackOfDay(ctrl, recordings.path(), recordedFrom);
    ASSERT_TRUE(PumpUntil([&] { return local.FramesShown(0) >= 10; }, 30000)) << "the recordings did not play";

    const std::time_t asked = std::time(nullptr) - 3600;
    const int64_t localAtAsk = local.ShownFrameTimeMs(0), localAskedAt = NowMs();
    // The DVR is held up over the login, as a loaded machine holds it: its
    // answer comes later than any shortened login time-out would wait, and
    // long before the product's own.
    ctrl->StartDVRPlaybackTime(static_cast<int32_t>(asked), 0, 0);
    sim.HoldFor(1200);
    const int64_t askedAt = NowMs();
    std::size_t first = 0;
    ASSERT_FALSE(ExpectThePlaybackFrom(asked, 0, askedAt, 3000, &first).empty());
    const int64_t localPlayed = local.ShownFrameTimeMs(0) - localAtAsk, wallPlayed = NowMs() - localAskedAt;
    // The recordings went on, and no faster than the wall clock: a frame
    // shown when due is at most a frame interval (100 ms) ahead.
    EXPECT_GT(localPlayed, wallPlayed / 3) << "the recordings stood still while the DVR's play-back played";
    EXPECT_LT(localPlayed, wallPlayed + 200) << "the recordings played faster than recorded";
}

// A host that switches the control out of remote play-back just before the
// GUI thread handles the loss of the link: the handler then finds nothing to
// end, and the receive thread must take the session down as the mode it is
// now in says. The control's event filter, it takes each of the control's
// messages before the control does.
class SwitchBeforeTheLoss : public QObject, public platform::MessageReceiver {
public:
    SwitchBeforeTheLoss(CVyrdaxCtrl* control, int16_t backupMode) : control_(control), mode_(backupMode) {}
    bool eventFilter(QObject*, QEvent* event) override { return platform::HandleMessageEvent(event, this); }
    platform::LRESULT OnMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        if (message == WM_DVR_REMOTE_LINK_LOST) {
            control_->SetBackupMode(mode_);
            ++switched;
        }
        return control_->OnMessage(message, wParam, lParam);
    }
    int switched = 0;

private:
    CVyrdaxCtrl* control_;
    int16_t mode_;
};

TEST_F(SessionTest, ARemoteSessionSwitchedToLiveOrEventLogBeforeItsLossIsHandledEndsAsThatMode)
{
    for (const int16_t mode : {int16_t{0}, int16_t{3}}) {
        SCOPED_TRACE(mode);
        // The first session's DVR closes the link once the play-back is asked
        // for; every later login is answered and left open.
        FakeDvr dvr([](int login) {
            HostileScript script;
            script.loginReply = Header(PACKET_SESSION, LOGIN_ACCEPTED);
            if (login == 0) {
                HostileStep close;
                close.afterCommand = CMD_PLAY_FROM_TIME;
                close.end = HostileStep::End::Close;
                script.steps.push_back(close);
            }
            return script;
        });
        NewControl();
        SwitchBeforeTheLoss switcher(ctrl, mode);
        ctrl->installEventFilter(&switcher);
        Start(ctrl, dvr.Port());
        ASSERT_TRUE(PumpUntil([&] { return switcher.switched == 1; }, 30000));
        if (mode == 0) {
            // Live now: the lost link is logged out and set up again.
            EXPECT_TRUE(PumpUntil([&] { return dvr.Logins() == 2 && ctrl->LoggedIn(); }, 30000))
                << "logins " << dvr.Logins();
        } else {
            // An event-log session does not come back by itself.
            EXPECT_TRUE(PumpUntil([&] { return !ctrl->LoggedIn(); }, 30000));
            PumpFor(1000);
            EXPECT_EQ(dvr.Logins(), 1);
        }
        ctrl->removeEventFilter(&switcher);
        DestroyControl();
    }
}

// Display threads held in their decode until the close has asked each to
// stop, and a hold beyond that, as a slow decode holds them.
constexpr int kHoldMs = 500;
std::array<std::atomic<platform::WorkerThread*>, kChannelCount> heldDisplays{};
std::atomic<int> displaysHeld{0};
void HoldUntilAskedToStop(int channel)
{
    platform::WorkerThread* thread = heldDisplays[channel].exchange(nullptr);
    if (!thread)
        return;
    ++displaysHeld;
    SpinUntil([thread] { return thread->StopRequested(); }, 30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
}

TEST_F(SessionTest, ACloseWaitsForOneHeldDecodeNotOneAfterAnotherForEveryChannel)
{
    constexpr int kChannels = 8;
    SimDvr sim;
    ASSERT_TRUE(sim.Start({"--channels", std::to_string(kChannels), "--fps", "15"}));
    for (int ch = 0; ch < kChannels; ++ch)
        Bind(ch, "C" + std::to_string(ch), ch, sim.Port());
    for (int ch = 0; ch < kChannels; ++ch)
        ASSERT_TRUE(ctrl->Connect(static_cast<int16_t>(ch)));
    ASSERT_TRUE(WaitMessage(WM_VIDEO_STARTED, 0, kChannels, 30000));
    displaysHeld = 0;
    for (int ch = 0; ch < kChannels; ++ch)
        heldDisplays[ch] = &ctrl->Channel(ch).displayThread;
    CVyrdaxCtrl::SetDecodedFrameHookForTests(&HoldUntilAskedToStop);
    ASSERT_TRUE(PumpUntil([&] { return displaysHeld.load() == kChannels; }, 30000));
    const auto took = DestroyControl();
    EXPECT_GE(took.count(), kHoldMs) << "the close did not wait for the held decodes";
    // One hold and load's margin; one after another would be eight.
    EXPECT_LT(took.count(), kHoldMs + 1000);
}

// The display's looks at an empty queue that it slept through: a frame that
// comes between two is taken at the second, not at once.
std::atomic<int> lookStage{0}; // 1: hold the next frame shown, 2: note when the next one is
std::atomic<int64_t> frameLetGoAt{0}, nextFrameAt{0};
void HoldOneFrameThenNoteTheNext(int channel)
{
    if (channel != 0)
        return;
    if (lookStage == 1) {
        // Longer than any take interval: the thread looks at once after it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        frameLetGoAt = NowMs();
        lookStage = 2;
    } else if (lookStage == 2) {
        nextFrameAt = NowMs();
        lookStage = 0;
    }
}

TEST_F(SessionTest, AFrameThatComesWhileTheLiveDisplaySleepsIsTakenAtItsNextLook)
{
    // The DVR sends no video of its own, only a sign of life well within
    // the tests' shortened silence time-out, so that the link stays up for
    // as many runs as a loaded machine makes the test take.
    FakeDvr dvr(FakeDvr::Mode::Watch, LOGIN_ACCEPTED, 0, 0, 500);
    Bind(0, "Front", 0, dvr.Port());
    ASSERT_TRUE(ctrl->Connect(0));
    ASSERT_TRUE(PumpUntil([&] { return ctrl->LoggedIn(); }, 30000));
    CVyrdaxCtrl::SetDecodedFrameHookForTests(&HoldOneFrameThenNoteTheNext);
    ChannelSlot& slot = ctrl->Channel(0);
    // Key frames of the channel, the first with the stream headers in front,
    // queued as the receive thread queues them.
    const Bytes& picture = RealFrames()[0].bytes;
    auto queue = [&](bool withHeaders) {
        Bytes payload;
        if (withHeaders) {
            StreamHeader header = kStreamHeaderTemplate;
            PatchStreamHeader(header, kRealFrameWidth, kRealFrameHeight, false);
            payload.assign(header.begin(), header.end());
        }
        payload.insert(payload.end(), picture.begin(), picture.end());
        Video v;
        const Bytes packet = VideoPacket(v, static_cast<uint32_t>(payload.size()));
        DvrPacketHeader h;
        std::memcpy(h.bytes.data(), packet.data(), h.bytes.size());
        return slot.QueueFrame(payload.data(), h.ToFrameInfo());
    };
    int told = 0;
    for (int run = 0; run < 50 && told < 3; ++run) {
        SCOPED_TRACE(run);
        lookStage = 1;
        ASSERT_TRUE(queue(run == 0));
        ASSERT_TRUE(SpinUntil([&] { return lookStage.load() == 2; }, 30000));
        const int64_t letGo = frameLetGoAt.load();
        // The look after the held frame finds the queue empty: the looks
        // that follow are 100 ms apart from it.
        ASSERT_TRUE(SpinUntil([&] { return slot.awaitingFrame.load(); }, 30000));
        const int64_t sleeping = NowMs();
        // Half-way between the first look and the second.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(letGo + 150)));
        const int64_t queuedAt = NowMs();
        ASSERT_TRUE(queue(false));
        ASSERT_TRUE(SpinUntil([&] { return lookStage.load() == 0; }, 30000));
        // The machine held a thread too long to tell when the looks were.
        if (sleeping - letGo > 40 || queuedAt - letGo > 160)
            continue;
        ++told;
        const int64_t after = nextFrameAt.load() - queuedAt;
        EXPECT_GE(after, 40) << "taken at once, not at the look after it";
        EXPECT_LT(after, 100 + 1000);
    }
    EXPECT_GE(told, 3) << "the machine never let the test tell";
}

} // namespace
