// A host that calls the control's dispatch methods in random order at random
// moments: live and remote sessions on two simulated DVRs (one that paces its
// play-back, one held back only by TCP), local play-back of recordings on the
// PC, every play command, new play-back times while playing, the closing of
// the panes, unbinding, disconnecting, layouts, and DVRs that lose power and
// come back. After each call it checks
// what must follow:
// - the call returns (nothing hangs), and nothing crashes or trips a
//   sanitizer: the control runs in a child process, which this test watches;
// - a channel connected in a live session shows video;
// - a play-back asked for from a time shows that time's recording within two
//   seconds, and from then on plays at its recorded rate, losing nothing and
//   showing nothing of the play-back before it; after a play command, the
//   play-back goes on at its recorded rate.
// The seed and every call are printed first, so a run that a crash ends
// names how to repeat it.
#include "EndWithTest.h"
#include "LinkHarness.h"
#include "PlaybackFixture.h"
#include "RandomOperatorSeeds.h"
#include "control/PlayState.h"
#include "control/StatusTexts.h"
#include "control/interface/VyrdaxInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <array>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>

namespace {

using namespace linktest;
using namespace vyrdax;
using platform::Variant;

constexpr const char* kChildSeed = "VYR_RANDOM_CALLER_CHILD_SEED";
constexpr const char* kChildCalls = "VYR_RANDOM_CALLER_CHILD_CALLS";
constexpr int kDvrs = 2;
// Recordings on the PC: four cameras, staggered, of this many seconds.
constexpr int kRecordedSeconds = 40;
constexpr int kDvrChannels = 8;
constexpr int kFps = 30;
// The promises: a call returns at once (the slowest, a play command, sleeps
// a fifth of a second; a send to a DVR that stopped reading waits its time-out,
// a twentieth of a minute here); a new play-back time shows within two
// seconds. The rest is what a machine loaded by two sanitizer suites may take.
constexpr int kCallBoundMs = 3000 + 12000;
constexpr int kNewTimeMs = 2000 + 4000;
// A live channel asked for shows its first picture as soon as the DVR's key
// frame is decoded.
constexpr int kLiveMs = 1000 + 6000;
// How far the recording may run ahead of the wall clock before a frame is
// shown early: the clock's reference may be another channel's first frame, a
// few frames after channel 0's. And a step in the stream that loses a frame.
constexpr int64_t kEarlyMs = 250;
constexpr int64_t kLostMs = 1000 * 5 / (2 * kFps);

// How long a call is looked at to see what follows it.
constexpr int kWatchedMs = 3000;

enum class Call {
    Bind, BackupMode, Connect, Disconnect, ClearInfo, Search, PlayFrom, Command, CloseDisp, EndPlay,
    LocalStart, LocalPress, Layout, Replace, KillDvr, RestartDvr, Look,
};

struct Action {
    Call call;
    int a = 0, b = 0;
    int thenMs = 0;
};

const char* CommandName(int command)
{
    switch (command) {
    case CMD_PLAY: return "play";
    case CMD_FAST_FORWARD: return "fast forward";
    case CMD_REWIND: return "rewind";
    case CMD_PAUSE: return "pause";
    case CMD_STOP: return "stop";
    case CMD_RESUME: return "resume";
    default: return "?";
    }
}

std::string Describe(const Action& x)
{
    std::ostringstream s;
    switch (x.call) {
    case Call::Bind: s << "SetConnectInfo channels 1.." << x.b << " to DVR " << x.a; break;
    case Call::BackupMode: s << "SetBackupMode " << x.a; break;
    case Call::Connect: s << "Connect " << x.a; break;
    case Call::Disconnect: s << "DisConnectSvr " << x.a; break;
    case Call::ClearInfo: s << "ClearInfo " << x.a; break;
    case Call::Search: s << "GetBackupInfo now-" << x.a << "s " << x.b; break;
    case Call::PlayFrom: s << "StartDVRPlaybackTime now-" << x.a << "s"; break;
    case Call::Command: s << "CmdToDVR " << x.a << " (" << CommandName(x.a) << ")"; break;
    case Call::CloseDisp: s << "CloseDispThread"; break;
    case Call::EndPlay: s << "EndPlayFile"; break;
    case Call::LocalStart: s << "StartLocalPlayback recordings+" << x.a << "s"; break;
    case Call::LocalPress:
        if (x.a == 0 || x.a == 4)
            s << (x.a == 0 ? "PauseFile" : "StopFile");
        else
            s << "PlayFile " << x.a;
        break;
    case Call::Layout: s << "setDispChannel " << x.a; break;
    case Call::Replace: s << "ReplaceWnd " << x.a << " " << x.b; break;
    case Call::KillDvr: s << "DVR " << x.a << " loses power"; break;
    case Call::RestartDvr: s << "DVR " << x.a << " comes back"; break;
    case Call::Look: s << "look"; break;
    }
    s << ", then " << x.thenMs << " ms";
    return s.str();
}

// The calls of one seed. Play-back calls come most often, and half of them
// are looked at for long enough to see what follows.
std::vector<Action> Calls(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    struct Weighted {
        Call call;
        int weight;
    };
    const std::vector<Weighted> calls = {
        {Call::Bind, 12},      {Call::BackupMode, 6}, {Call::Connect, 8},    {Call::Disconnect, 5},
        {Call::ClearInfo, 4},  {Call::Search, 4},     {Call::PlayFrom, 16},  {Call::Command, 14},
        {Call::CloseDisp, 8},  {Call::EndPlay, 6},    {Call::LocalPress, 3}, {Call::LocalStart, 3},
        {Call::Layout, 2},
        {Call::Replace, 3},    {Call::KillDvr, 2},    {Call::RestartDvr, 4}, {Call::Look, 4},
    };
    int total = 0;
    for (const Weighted& w : calls)
        total += w.weight;
    static const int kCommands[] = {CMD_PLAY, CMD_FAST_FORWARD, CMD_REWIND, CMD_PAUSE, CMD_STOP, CMD_RESUME};
    static const int kModes[] = {1, 4, 6, 9, 10, 16, 36, 64};
    std::vector<Action> actions;
    for (int k = 0; k < count; ++k) {
        int r = pick(total);
        Action x{Call::Look};
        for (const Weighted& w : calls) {
            if (r < w.weight) {
                x.call = w.call;
                break;
            }
            r -= w.weight;
        }
        switch (x.call) {
        case Call::Bind:
            // The DVR held back only by TCP more often: its display threads
            // wait for nearly every frame.
            x.a = pick(3) == 0 ? 0 : 1;
            x.b = 1 + pick(kDvrChannels);
            break;
        case Call::BackupMode: x.a = pick(3) == 0 ? 0 : 1; break;
        case Call::Connect:
        case Call::Disconnect:
        case Call::ClearInfo: x.a = pick(3) == 0 ? -1 : pick(kDvrChannels); break;
        case Call::Search: x.a = 60 * (1 + pick(120)); x.b = pick(2); break;
        case Call::PlayFrom: x.a = 60 * (5 + pick(240)); break;
        case Call::Command: x.a = kCommands[pick(6)]; break;
        case Call::LocalPress: x.a = pick(5); break;
        case Call::LocalStart: x.a = pick(kRecordedSeconds); break;
        case Call::Layout: x.a = kModes[pick(8)]; break;
        case Call::Replace: x.a = kModes[pick(8)]; x.b = pick(4) * 4; break;
        case Call::KillDvr:
        case Call::RestartDvr: x.a = pick(kDvrs); break;
        default: break;
        }
        const bool watched = (x.call == Call::PlayFrom || x.call == Call::Command || x.call == Call::Connect) &&
                             pick(2) == 0;
        x.thenMs = watched ? kWatchedMs + pick(2000) : pick(4) == 0 ? 300 + pick(1200) : pick(300);
        actions.push_back(x);
    }
    return actions;
}

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Every frame the remote play-back clock paces on channel 0: its stream time
// and when it was paced, which is when the frame before it was shown.
struct Paced {
    int64_t streamMs, atMs;
};
std::mutex pacedLock;
std::vector<Paced> paced;
void NotePaced(int channel, const FrameInfo& record)
{
    if (channel != 0 || !record.IsPlayback())
        return;
    const int64_t streamMs = int64_t{record.Word(FrameInfo::kStreamTime)} * 1000 +
                             record.Word(FrameInfo::kStreamMicroseconds) / 1000;
    std::lock_guard<std::mutex> lock(pacedLock);
    paced.push_back({streamMs, NowMs()});
}
std::size_t PacedCount()
{
    std::lock_guard<std::mutex> lock(pacedLock);
    return paced.size();
}
std::vector<Paced> PacedSince(std::size_t first)
{
    std::lock_guard<std::mutex> lock(pacedLock);
    return std::vector<Paced>(paced.begin() + static_cast<long>(std::min(first, paced.size())), paced.end());
}

// The child: one control in this process, driven by one seed's calls.
class RandomCaller : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        CVyrdaxCtrl::SetPlaybackClockHookForTests(&NotePaced);
        recordedFrom = recordtest::LocalTime(2026, 12, 14, 10, 29, 40);
        playbacktest::WriteRecordings(recordings.path(),
                                      playbacktest::StaggeredSegments(recordedFrom, kRecordedSeconds));
        for (int d = 0; d < kDvrs; ++d) {
            ASSERT_TRUE(StartDvr(d, 0));
            ports[d] = dvrs[d].Port();
        }
    }
    void TearDown() override
    {
        LinkTest::TearDown();
        CVyrdaxCtrl::SetPlaybackClockHookForTests(nullptr);
    }

    bool StartDvr(int d, int port)
    {
        std::vector<std::string> args = {"--channels", std::to_string(kDvrChannels), "--fps", std::to_string(kFps)};
        if (d == 1)
            args.insert(args.end(), {"--playback-pace", "tcp", "--seek-ms", "300"});
        alive[d] = dvrs[d].Start(args, port);
        return alive[d];
    }

    Variant Invoke(int dispid, std::vector<Variant> args)
    {
        Variant r;
        EXPECT_EQ(ctrl->Invoke(dispid, args, &r), platform::S_OK) << dispid;
        return r;
    }
    static Variant S(int v) { return Variant::Short(static_cast<int16_t>(v)); }
    static Variant L(int64_t v) { return Variant::Long(static_cast<int32_t>(v)); }
    static Variant T(const std::string& s) { return Variant::String(std::u16string(s.begin(), s.end())); }

    void Do(const Action& x)
    {
        switch (x.call) {
        case Call::Bind:
            dvr = x.a;
            for (int ch = 0; ch < x.b; ++ch)
                Invoke(DISPID_SetConnectInfo, {T("Cam" + std::to_string(ch + 1)), T("Guest"), T(""), T(""),
                                               T("127.0.0.1"), S(ports[x.a]), S(0), S(ch + 1), S(0), S(ch)});
            break;
        case Call::BackupMode: Invoke(DISPID_SetBackupMode, {S(x.a)}); break;
        case Call::Connect: Invoke(DISPID_Connect, {S(x.a)}); break;
        case Call::Disconnect: Invoke(DISPID_DisConnectSvr, {S(x.a)}); break;
        case Call::ClearInfo: Invoke(DISPID_ClearInfo, {S(x.a)}); break;
        case Call::Search: Invoke(DISPID_GetBackupInfo, {L(std::time(nullptr) - x.a), S(x.b)}); break;
        case Call::PlayFrom: Invoke(DISPID_StartDVRPlaybackTime, {L(askedFrom), L(0), S(0)}); break;
        case Call::Command: Invoke(DISPID_CmdToDVR, {L(x.a), L(0), S(0)}); break;
        case Call::CloseDisp: Invoke(DISPID_CloseDispThread, {}); break;
        case Call::EndPlay: Invoke(DISPID_EndPlayFile, {}); break;
        case Call::LocalStart: {
            const std::time_t start = recordedFrom + x.a;
            Invoke(DISPID_GetTimeDataL, {T(recordings.path()), T(playbacktest::DayPattern(start))});
            Invoke(DISPID_StartLocalPlayback, {S(playbacktest::SlotOf(start)), L(start)});
            break;
        }
        case Call::LocalPress:
            if (x.a == 0)
                Invoke(DISPID_PauseFile, {});
            else if (x.a == 4)
                Invoke(DISPID_StopFile, {});
            else
                Invoke(DISPID_PlayFile, {L(x.a)});
            break;
        case Call::Layout: Invoke(DISPID_setDispChannel, {S(x.a)}); break;
        case Call::Replace: Invoke(DISPID_ReplaceWnd, {S(x.a), S(x.b), S(x.b), S(x.b), S(x.b), S(0), S(x.b)}); break;
        case Call::KillDvr:
            dvrs[x.a].Kill();
            alive[x.a] = false;
            break;
        case Call::RestartDvr:
            if (!alive[x.a]) {
                ASSERT_TRUE(StartDvr(x.a, ports[x.a])) << "DVR " << x.a << " did not come back on its port";
            }
            break;
        case Call::Look: break;
        }
    }

    // Channel 0 is bound in the session's layout, as a remote session needs.
    bool ChannelBound(int ch) const
    {
        return !ctrl->GetChannelName(static_cast<int16_t>(ch)).empty() &&
               ctrl->Channel(ch).displayIndex.load() != -1;
    }
    bool DvrsAlive() const { return alive[0] && alive[1]; }

    // A live channel asked for shows video, unless its session ends.
    void CheckLive(const Action& x, const QElapsedTimer& since)
    {
        const int ch = x.a;
        if (ch < 0 || ctrl->RemoteMode() != 0 || ctrl->EventLogMode() || !DvrsAlive() || !ChannelBound(ch) ||
            !ctrl->isReady(static_cast<int16_t>(ch)))
            return PumpFor(x.thenMs);
        const uint64_t shown = ctrl->Channel(ch).framesShown.load();
        const bool moved = PumpUntil([&] { return ctrl->Channel(ch).framesShown.load() > shown; }, kLiveMs);
        if (!moved && ctrl->RemoteMode() == 0 && ctrl->isConnect(static_cast<int16_t>(ch)))
            ADD_FAILURE() << "live channel " << ch << " connected but showed nothing in " << kLiveMs << " ms";
        std::printf("  looked: live channel %d %s after %lld ms\n", ch, moved ? "showed video" : "ended its session",
                    static_cast<long long>(since.elapsed()));
        PumpFor(std::max<int>(0, x.thenMs - static_cast<int>(since.elapsed())));
    }

    // A play-back from a time, or one played on: what the clock paces.
    void CheckPlayback(const Action& x, std::size_t before, const QElapsedTimer& since)
    {
        const bool fromTime = x.call == Call::PlayFrom;
        // Asked of a session that can play: the DVR it is bound to is up, and
        // channel 0, which every check looks at, is bound and wanted from the
        // DVR (a session opened for another channel alone plays that one). A
        // play command goes on with a play-back the calls since its start
        // left as it was. Recordings on the PC may play meanwhile: they are
        // paced by their own clock.
        const bool asked = ctrl->RemoteMode() > 0 && !ctrl->EventLogMode() && alive[dvr] && ChannelBound(0) &&
                           ctrl->Channel(0).stopped.load() == 0 &&
                           (fromTime || (playing && ctrl->LoggedIn() && CVyrdaxCtrl::PlayState() == PLAY_PLAYING));
        playing = false;
        if (!asked)
            return PumpFor(x.thenMs);
        const int64_t askedMs = askedFrom * 1000;
        std::size_t first = before;
        if (fromTime) {
            // The new time's first frame, within the promise; a session that
            // ended meanwhile (the search it was, a DVR that could not keep
            // it) has told its host so, and shows nothing.
            const bool shown = PumpUntil(
                [&] {
                    const std::vector<Paced> p = PacedSince(before);
                    for (std::size_t k = 0; k < p.size(); ++k)
                        if (p[k].streamMs >= askedMs && p[k].streamMs < askedMs + 1000) {
                            first = before + k;
                            return true;
                        }
                    return false;
                },
                kNewTimeMs);
            if (!shown) {
                if (ctrl->LoggedIn() && ctrl->RemoteMode() > 0)
                    ADD_FAILURE() << "the play-back from " << askedFrom << " did not show within " << kNewTimeMs
                                  << " ms: " << Summary(PacedSince(before), askedMs);
                return PumpFor(std::max<int>(0, x.thenMs - static_cast<int>(since.elapsed())));
            }
        }
        PumpFor(std::max<int>(0, x.thenMs - static_cast<int>(since.elapsed())));
        if (!ctrl->LoggedIn() || CVyrdaxCtrl::PlayState() != PLAY_PLAYING)
            return; // the session ended while it played: nothing more to follow
        const std::vector<Paced> p = PacedSince(first);
        if (p.size() < 2)
            return ADD_FAILURE() << "the play-back did not go on: " << Summary(p, askedMs);
        playing = true;
        // From the first frame on: never shown before its time, and, from a
        // new time or after a pause, nothing of it lost and nothing of
        // another play-back shown. Command 6 empties the queues by design;
        // frames of a rewind still queued at a resume go backwards.
        // A session stays with the DVR it logged in to: channels bound to
        // the other one meanwhile move there only at the next login. The
        // DVR that took the command is the one that plays.
        for (int d = 0; d < kDvrs; ++d)
            if (dvrs[d].Count("PLAYBACK") != commandsTaken[d])
                playedBy = d;
        const bool byTcp = playedBy == 1;
        const bool whole = fromTime || x.a == CMD_RESUME;
        int64_t earliest = 0, lost = 0, foreign = 0;
        for (std::size_t k = 1; k < p.size(); ++k) {
            earliest = std::min(earliest, (p[k].atMs - p[0].atMs) - (p[k - 1].streamMs - p[0].streamMs));
            const int64_t step = p[k].streamMs - p[k - 1].streamMs;
            // The DVR that paces itself skips what its own clock missed.
            if (whole && ((fromTime && step < 0) || step > (byTcp ? kLostMs : 1000)))
                ++lost;
            // Earlier than the asked time, or far beyond what any showing
            // of this play-back, early or not, could have reached.
            if (fromTime && (p[k].streamMs < askedMs || p[k].streamMs > askedMs + (p[k].atMs - p[0].atMs) + 60000))
                ++foreign;
        }
        const std::string from = byTcp ? "from the DVR held back by TCP" : "from the DVR that paces itself";
        std::printf("  looked: %zu frames of play-back %s%s, %lld ms of it over %lld ms\n", p.size(),
                    fromTime ? "from the asked time " : "", from.c_str(),
                    static_cast<long long>(p.back().streamMs - p[0].streamMs),
                    static_cast<long long>(p.back().atMs - p[0].atMs));
        EXPECT_GT(earliest, -kEarlyMs) << "a frame shown " << -earliest << " ms before its time " << from << ": "
                                       << Summary(p, askedMs);
        EXPECT_EQ(lost, 0) << "frames lost or out of order " << from << ": " << Summary(p, askedMs);
        EXPECT_EQ(foreign, 0) << "frames of another play-back after the one from " << askedFrom << " " << from << ": "
                              << Summary(p, askedMs);
    }

    // The paced frames, for a failure's message: stream times from the asked
    // time, against the wall clock from the first.
    static std::string Summary(const std::vector<Paced>& p, int64_t askedMs)
    {
        std::ostringstream s;
        s << p.size() << " frames (stream ms from the asked time @ wall ms):";
        for (std::size_t k = 0; k < p.size(); k += std::max<std::size_t>(1, p.size() / 40))
            s << " " << p[k].streamMs - askedMs << "@" << p[k].atMs - p[0].atMs;
        s << "; steps of more than " << kLostMs << " ms:";
        for (std::size_t k = 1; k < p.size(); ++k)
            if (p[k].streamMs - p[k - 1].streamMs > kLostMs || p[k].streamMs < p[k - 1].streamMs)
                s << " " << p[k - 1].streamMs - askedMs << "->" << p[k].streamMs - askedMs << "@"
                  << p[k].atMs - p[0].atMs;
        return s.str();
    }

    void Run(uint32_t seed, int count)
    {
        const std::vector<Action> actions = Calls(seed, count);
        std::printf("random caller seed %u (repeat with VYR_RANDOM_OPERATOR_SEED=%u), %d calls:\n", seed, seed, count);
        for (std::size_t k = 0; k < actions.size(); ++k)
            std::printf("  %zu: %s\n", k, Describe(actions[k]).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (std::size_t k = 0; k < actions.size() && !HasFatalFailure(); ++k) {
            const Action& x = actions[k];
            SCOPED_TRACE("call " + std::to_string(k) + ": " + Describe(x));
            if (x.call == Call::PlayFrom)
                askedFrom = std::time(nullptr) - x.a;
            std::printf("call %zu\n", k);
            std::fflush(stdout);
            const std::size_t before = PacedCount();
            for (int d = 0; d < kDvrs; ++d)
                commandsTaken[d] = dvrs[d].Count("PLAYBACK");
            QElapsedTimer since;
            since.start();
            Do(x);
            const int64_t took = since.elapsed();
            std::printf("returned %zu in %lld ms\n", k, static_cast<long long>(took));
            std::fflush(stdout);
            EXPECT_LT(took, kCallBoundMs) << "the call did not return";
            // What leaves a play-back going for a play command to go on with.
            if (x.call != Call::Command && x.call != Call::Look && x.call != Call::Layout && x.call != Call::Replace)
                playing = false;
            if (x.call == Call::Command && x.a == CMD_STOP)
                playing = false;
            // A call the next one follows at once is not looked at; the
            // ones looked at are given the time to show what follows.
            const bool watched = x.thenMs >= kWatchedMs;
            if (watched && x.call == Call::Connect)
                CheckLive(x, since);
            else if (watched && (x.call == Call::PlayFrom ||
                                 (x.call == Call::Command && (x.a == CMD_PLAY || x.a == CMD_RESUME))))
                CheckPlayback(x, before, since);
            else
                PumpFor(x.thenMs);
        }
        std::printf("random caller seed %u done\n", seed);
        std::fflush(stdout);
    }

    recordtest::TempDir recordings;
    std::time_t recordedFrom = 0;
    std::array<SimDvr, kDvrs> dvrs;
    std::array<int, kDvrs> ports{};
    std::array<bool, kDvrs> alive{};
    int dvr = 0;            // the DVR the channels were last bound to
    bool playing = false;   // a play-back was seen going, and nothing since stopped it
    int playedBy = 0;       // the DVR that took the last play command
    std::array<int, kDvrs> commandsTaken{}; // each DVR's play commands before the current call
    std::time_t askedFrom = 0; // the last play-back time asked for
};

// Run only as the child of a test below, which names its seed.
TEST_F(RandomCaller, CallsOfOneSeed)
{
    const char* seed = std::getenv(kChildSeed);
    if (!seed)
        GTEST_SKIP() << "started by RandomCallerSeed with the seed to run";
    const char* calls = std::getenv(kChildCalls);
    Run(static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)), calls ? std::atoi(calls) : 80);
}

// The tests' own binary, run again for one seed in a child process: a crash
// or a sanitizer's report ends the child, not the test, and a call that
// never returns is seen from outside.
void RunChild(uint32_t seed, int calls)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildSeed, QString::number(seed));
    env.insert(kChildCalls, QString::number(calls));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    testsupport::EndWithTest(child);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RandomCaller.CallsOfOneSeed"});
    ASSERT_TRUE(child.waitForStarted(10000));
    std::string output, pending;
    std::string call;           // the call under way, if one is
    QElapsedTimer callClock;    // since it began
    bool hung = false;
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(200);
        pending += child.readAll().toStdString();
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            output += line + "\n";
            if (line.rfind("call ", 0) == 0) {
                call = line.substr(5);
                callClock.start();
            } else if (line.rfind("returned ", 0) == 0) {
                call.clear();
            }
        }
        if (!call.empty() && callClock.elapsed() > kCallBoundMs + 5000) {
            hung = true;
            child.kill();
            child.waitForFinished(10000);
            break;
        }
    }
    output += child.readAll().toStdString() + pending;
    const std::string tail = output.size() > 24000 ? output.substr(output.size() - 24000) : output;
    EXPECT_FALSE(hung) << "seed " << seed << ": call " << call << " did not return\n" << tail;
    if (hung)
        return;
    const bool sanitizer = output.find("AddressSanitizer") != std::string::npos ||
                           output.find("runtime error:") != std::string::npos;
    EXPECT_FALSE(sanitizer) << "seed " << seed << ": the sanitizers reported\n" << tail;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "seed " << seed << ": the control crashed\n" << tail;
    EXPECT_EQ(child.exitCode(), 0) << "seed " << seed << ": what followed a call was not what must\n" << tail;
    EXPECT_NE(output.find("random caller seed " + std::to_string(seed) + " done"), std::string::npos)
        << "seed " << seed << ": the calls did not all run\n" << tail;
}

// The suite's seeds, each a test of its own so that they run side by side:
// 80 calls take 50-100 s on the sanitizer build. Seeds named by the
// environment run 150 calls each, in the test of the first seed only.
constexpr uint32_t kSuiteSeeds[] = {5, 8, 12};
class RandomCallerSeed : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RandomCallerSeed, EveryCallIsFollowedByWhatMustFollowIt)
{
    const std::vector<uint32_t> suite = {GetParam()};
    const std::vector<uint32_t> seeds = testsupport::RandomOperatorSeeds(suite);
    if (seeds != suite && GetParam() != kSuiteSeeds[0])
        GTEST_SKIP() << "the environment's seeds run in the test of seed " << kSuiteSeeds[0];
    for (uint32_t seed : seeds)
        RunChild(seed, seeds == suite ? 80 : 150);
}

INSTANTIATE_TEST_SUITE_P(Suite, RandomCallerSeed, ::testing::ValuesIn(kSuiteSeeds));

} // namespace
