// A host that calls the control's dispatch methods in random order at random
// moments: live and remote sessions on two simulated DVRs (one that paces its
// play-back, one held back only by TCP), local play-back of recordings on the
// PC, every play command, new play-back times while playing, the closing of
// the panes, unbinding, disconnecting, layouts, and DVRs that lose power and
// come back. Most calls are looked at for what must follow, on every channel
// the call concerns, with the directed tests' bounds:
// - the call returns (nothing hangs), and nothing crashes or trips a
//   sanitizer: the control runs in a child process, which this test watches;
// - a channel connected in a live session shows video, and so again once its
//   DVR comes back;
// - a play-back asked for from a time shows that time's recording within two
//   seconds, and from then on plays at its recorded rate, losing nothing and
//   showing nothing of the play-back before it;
// - Pause and Stop stand every pane still, Play and Resume go on from the
//   paused frame at the recorded rate, Fast forward goes faster and Rewind
//   goes back; the same for the recordings on the PC.
// The session a play command reaches is the one the DVRs saw log in, with
// the channels they were last asked for. The seed and every call are printed
// first, so a run that a crash ends names how to repeat it.
#include "EndWithTest.h"
#include "LinkHarness.h"
#include "PlaybackFixture.h"
#include "RandomOperatorSeeds.h"
#include "SimOptions.h"
#include "control/PlayState.h"
#include "control/StatusTexts.h"
#include "control/interface/VyrdaxInterface.h"
#include "control/playback/CLocalPlayback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>
#include <utility>

namespace {

using namespace linktest;
using namespace vyrdax;
using platform::Variant;

constexpr const char* kChildSeed = "VYR_RANDOM_CALLER_CHILD_SEED";
constexpr const char* kChildCalls = "VYR_RANDOM_CALLER_CHILD_CALLS";
constexpr int kDvrs = 2;
// Recordings on the PC: four cameras, staggered, of this many seconds.
constexpr int kRecordedSeconds = 40;
constexpr int kLocalCameras = 4;
constexpr int kDvrChannels = 8;
constexpr int kFps = 30;
// A call returns at once (the slowest, a play command, sleeps a fifth of a
// second; a send to a DVR that stopped reading waits its time-out, a
// twentieth of a minute here); the rest is what a machine loaded by two
// sanitizer suites may take.
constexpr int kCallBoundMs = 3000 + 12000;
// A live channel asked for shows its first picture as soon as the DVR's key
// frame is decoded.
constexpr int kLiveMs = 1000 + 6000;
// What a loaded machine may hold a thread for: the new time's margin.
constexpr int64_t kLoadMarginMs = kNewTimeBoundMs - 2000;
// How long a play-back is watched for its pace, from its first frame.
constexpr int64_t kPlayWatchedMs = 1000 + kLoadMarginMs;
// How long the panes are watched standing still after a pause or a stop;
// the frame a display had in hand as it came may still show.
constexpr int kStillMs = 1000;
// What the DVR held back only by TCP has on the link as a rewind comes, a few
// hundred frames, goes to the display well within this.
constexpr int kLinkHeldMs = 30000;
// The DVR that paces itself skips what its own clock missed.
constexpr int64_t kPacedDvrSkipMs = 1000;
// Play, unlike Resume, empties the queues: it goes on at most a queue of
// frames past the paused one, and the pictures up to the simulator's next key
// frame, which the frames emptied leave nothing to decode from.
const int64_t kQueuedMs = (CFrameQueue::kSlots + dvrsim::SimOptions{}.gop) * kFrameStepMs;

enum class Call {
    Bind, BackupMode, Connect, Disconnect, ClearInfo, Search, PlayFrom, Command, CloseDisp, EndPlay,
    LocalStart, LocalPress, Layout, Replace, KillDvr, RestartDvr, Look,
    Round, // drawn only: a round of the calls above
};

struct Action {
    Call call;
    int a = 0, b = 0;
    int thenMs = 0;
    bool looked = false; // what follows it is looked at before the next call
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
    case Call::PlayFrom:
        s << "StartDVRPlaybackTime now-" << x.a << "s";
        if (x.b)
            s << ", the receive thread held after its first frame until the next call returns";
        break;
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
    case Call::Look:
    case Call::Round: s << "look"; break;
    }
    s << (x.looked ? ", looked at, then " : ", then ") << x.thenMs << " ms";
    return s.str();
}


// The calls of one seed. Play-back calls come most often; most of the calls
// whose effect shows are looked at, the rest followed at once.
std::vector<Action> Calls(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    const std::vector<std::pair<Call, int>> weights = {
        {Call::Bind, 12},      {Call::BackupMode, 6}, {Call::Connect, 8},    {Call::Disconnect, 5},
        {Call::ClearInfo, 4},  {Call::Search, 4},     {Call::PlayFrom, 16},  {Call::Command, 20},
        {Call::CloseDisp, 5},  {Call::EndPlay, 4},    {Call::LocalPress, 3}, {Call::LocalStart, 3},
        {Call::Layout, 2},     {Call::Replace, 3},    {Call::KillDvr, 2},    {Call::RestartDvr, 8},
        {Call::Look, 4},       {Call::Round, 8},
    };
    static const int kCommands[] = {CMD_PLAY, CMD_FAST_FORWARD, CMD_REWIND, CMD_PAUSE, CMD_STOP, CMD_RESUME};
    static const int kAtSpeedOne[] = {CMD_PAUSE, CMD_PAUSE, CMD_STOP, CMD_PLAY, CMD_RESUME};
    static const int kModes[] = {1, 4, 6, 9, 10, 16, 36, 64};
    std::vector<Action> actions;
    // Timed as an operator times them; most of the calls whose effect shows
    // are looked at, the rest followed at once. What follows a time asked
    // for while held is the next one's to look at.
    auto push = [&](Action y) {
        const bool remote = y.call == Call::PlayFrom || y.call == Call::Command || y.call == Call::Connect;
        const bool longer = remote && pick(2) == 0;
        y.thenMs = longer ? pick(2000) : pick(4) == 0 ? 300 + pick(1200) : pick(300);
        y.looked = y.looked || longer || (remote && y.thenMs >= 300) || y.call == Call::LocalStart ||
                   y.call == Call::LocalPress || y.call == Call::RestartDvr;
        y.looked = y.looked && !(y.call == Call::PlayFrom && y.b);
        if (y.looked)
            y.thenMs /= 8;
        actions.push_back(y);
    };
    // What an operator does next, at once: another time while the machine
    // holds the receive thread just after this one's first frame (earlier,
    // so that this one's frames still to come on the other channels are
    // later than it, and far enough back to tell their frames apart), or
    // play on after a pause.
    auto playFrom = [&](int secondsAgo, bool held, bool looked) {
        push({Call::PlayFrom, secondsAgo, held, 0, looked});
        if (held)
            push({Call::PlayFrom, secondsAgo + 60 * (15 + pick(60)), 0, 0, true});
    };
    auto command = [&](int command, bool looked) {
        const bool playOn = command == CMD_PAUSE && pick(3) != 0;
        push({Call::Command, command, 0, 0, looked || playOn});
        if (playOn)
            push({Call::Command, pick(3) == 0 ? CMD_PLAY : CMD_RESUME, 0, 0, true});
    };
    std::array<bool, kDvrs> down{};
    while (static_cast<int>(actions.size()) < count) {
        Action x{testsupport::PickWeighted(random, weights)};
        switch (x.call) {
        case Call::Round:
            // An operator's usual round: the session before it left,
            // cameras of one DVR, a time asked for, and what is pressed
            // while it plays, each looked at; sometimes the panes closed.
            push({Call::Disconnect, -1});
            push({Call::Bind, pick(3) == 0 ? 0 : 1, 2 + pick(kDvrChannels - 1)});
            playFrom(60 * (5 + pick(240)), pick(2) == 0, true);
            // The panes closed while it plays, as a viewer closing does.
            if (pick(3) == 0)
                push({pick(2) == 0 ? Call::CloseDisp : Call::EndPlay});
            // Faster or back only last: what those leave on the link is
            // what a play shows next.
            for (int n = 1 + pick(3); n > 0; --n)
                command(n == 1 ? kCommands[pick(6)] : kAtSpeedOne[pick(5)], true);
            continue;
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
        case Call::PlayFrom: playFrom(60 * (5 + pick(240)), pick(3) == 0, false); continue;
        case Call::Command: command(kCommands[pick(6)], false); continue;
        case Call::LocalPress: x.a = pick(5); break;
        case Call::LocalStart: x.a = pick(kRecordedSeconds); break;
        case Call::Layout: x.a = kModes[pick(8)]; break;
        case Call::Replace: x.a = kModes[pick(8)]; x.b = pick(4) * 4; break;
        case Call::KillDvr:
        case Call::RestartDvr:
            // A DVR that lost power comes back before long.
            x.a = pick(kDvrs);
            if (x.call == Call::RestartDvr && down[x.a ^ 1])
                x.a ^= 1;
            down[x.a] = x.call == Call::KillDvr;
            break;
        default: break;
        }
        push(x);
    }
    return actions;
}

// What a DVR's log says its session plays.
enum class DvrPlay { Nothing, Playing, Fast, Back, Paused, Stopped };

// The session as the DVRs saw it: the DVR whose last accepted login has not
// ended, that login's log lines from its acceptance on, and the channels it
// was last asked for.
struct Session {
    int dvr = -1;
    std::vector<std::string> lines;
    uint32_t mask = 0;
    DvrPlay play = DvrPlay::Nothing;
    int playLines = 0; // of the play-back, each a command the DVR took
    bool Has(const std::string& text) const
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(text, 0) == 0; });
    }
};

// The child: one control in this process, driven by one seed's calls.
class RandomCaller : public LinkTest {
protected:
    void SetUp() override
    {
        LinkTest::SetUp();
        CVyrdaxCtrl::SetPlaybackClockHookForTests(&NotePaced);
        CVyrdaxCtrl::SetReceivedFrameHookForTests(&HoldAfterTheFirstFrameOfTheAskedTime);
        recordedFrom = recordtest::LocalTime(2026, 12, 14, 10, 29, 40);
        playbacktest::WriteRecordings(recordings.path(),
                                      playbacktest::StaggeredSegments(recordedFrom, kRecordedSeconds));
        for (int d = 0; d < kDvrs; ++d) {
            ASSERT_TRUE(StartDvr(d, 0));
            ports[d] = dvrs[d].Port();
        }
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
            // Its port stays its own for when it comes back, refusing as a
            // port nothing listens on does.
            held[x.a] = std::make_unique<RefusingPort>(ports[x.a]);
            break;
        case Call::RestartDvr:
            if (!alive[x.a]) {
                held[x.a].reset();
                ASSERT_TRUE(StartDvr(x.a, ports[x.a])) << "DVR " << x.a << " did not come back on its port";
            }
            break;
        case Call::Look:
        case Call::Round: break;
        }
    }

    bool ChannelBound(int ch) const
    {
        return !ctrl->GetChannelName(static_cast<int16_t>(ch)).empty() &&
               ctrl->Channel(ch).displayIndex.load() != -1;
    }

    Session SessionSeen() const
    {
        for (int d = 0; d < kDvrs; ++d) {
            if (!alive[d])
                continue;
            const std::vector<std::string> log = dvrs[d].Log();
            std::size_t accepted = log.size();
            for (std::size_t k = 0; k < log.size(); ++k)
                if (log[k].find(" ACCEPT #") != std::string::npos)
                    accepted = k;
            if (accepted == log.size())
                continue;
            const std::string connection = log[accepted].substr(log[accepted].rfind(' '));
            Session s;
            s.dvr = d;
            bool ended = false;
            for (std::size_t k = accepted; k < log.size(); ++k) {
                const std::string& line = log[k];
                if (line.size() < connection.size() ||
                    line.compare(line.size() - connection.size(), connection.size(), connection) != 0)
                    continue;
                const std::string bare = line.substr(0, line.size() - connection.size());
                s.lines.push_back(bare);
                ended = ended || bare == "LOGOUT" || bare.rfind("CLOSE", 0) == 0;
                if (bare.rfind("MASK ", 0) == 0)
                    s.mask = static_cast<uint32_t>(std::stoul(bare.substr(5), nullptr, 16));
                if (bare.rfind("PLAYBACK", 0) != 0)
                    continue;
                ++s.playLines;
                s.play = bare == "PLAYBACK SPEED 2"    ? DvrPlay::Fast
                         : bare == "PLAYBACK SPEED -2" ? DvrPlay::Back
                         : bare == "PLAYBACK PAUSE"    ? DvrPlay::Paused
                         : bare == "PLAYBACK STOP"     ? DvrPlay::Stopped
                                                       : DvrPlay::Playing;
            }
            if (!ended)
                return s;
        }
        return {};
    }

    // The channels of `mask` the DVR has and the control shows.
    std::vector<int> Shown(uint32_t mask) const
    {
        std::vector<int> chs;
        for (int ch = 0; ch < kDvrChannels; ++ch)
            if ((mask & ~threadless & (1u << ch)) && ChannelBound(ch))
                chs.push_back(ch);
        return chs;
    }
    bool StillPlayingBack() const
    {
        return ctrl->LoggedIn() && ctrl->RemoteMode() > 0 && CVyrdaxCtrl::PlayState() == PLAY_PLAYING;
    }
    static int Left(const QElapsedTimer& since, int64_t ms)
    {
        return static_cast<int>(std::max<int64_t>(0, ms - since.elapsed()));
    }

    // A play-back goes on at its recorded rate on each of `chs` since the
    // call: each shows a frame `belongs` takes within the new time's bound,
    // and is watched for a while from the clock's reference: nothing
    // `belongs` does not take after a channel's first, none shown early
    // against the reference, none lost (steps of at most `maxStepMs`, unless
    // 0) and no crawl. With
    // `goesOnFrom`, each channel's first frame follows the one it showed
    // last, by at most `goesOnMs`.
    void ExpectPlayback(const std::vector<int>& chs, const QElapsedTimer& since, const std::string& what,
                        const std::function<bool(const Paced&)>& belongs, int64_t maxStepMs,
                        const std::array<int64_t, kDvrChannels>* goesOnFrom = nullptr, int64_t goesOnMs = 0)
    {
        std::array<std::vector<Paced>, kDvrChannels> p;
        std::array<std::size_t, kDvrChannels> first{};
        auto eachBegun = [&] {
            bool all = true;
            for (int ch : chs) {
                p[ch] = PacedSince(0, ch);
                for (first[ch] = 0; first[ch] < p[ch].size() && !belongs(p[ch][first[ch]]); ++first[ch]) {
                }
                all = all && first[ch] < p[ch].size();
            }
            return all;
        };
        if (!PumpUntil(eachBegun, Left(since, kNewTimeBoundMs))) {
            if (!StillPlayingBack())
                return; // the session ended meanwhile, as its host was told
            for (int ch : chs)
                if (first[ch] == p[ch].size())
                    ADD_FAILURE() << what << " did not show on channel " << ch << " within " << kNewTimeBoundMs
                                  << " ms: " << Summary(p[ch], 0);
            return;
        }
        // The clock takes the first frame any channel shows as its
        // reference; channels whose first frames are behind it catch up,
        // late, not early. Of the channels' first frames, the one furthest
        // ahead of the wall clock is the latest the reference can be.
        int64_t refAt = 0, refMs = INT64_MIN;
        for (int ch : chs) {
            const Paced& f = p[ch][first[ch]];
            if (refMs == INT64_MIN || f.streamMs - f.atMs > refMs - refAt)
                refAt = f.atMs, refMs = f.streamMs;
        }
        PumpUntil([&] { return NowMs() - refAt >= kPlayWatchedMs || !StillPlayingBack(); }, kPlayWatchedMs + 1000);
        const int64_t endAt = NowMs();
        if (!StillPlayingBack())
            return;
        int frames = 0;
        for (int ch : chs) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const std::vector<Paced> q = PacedSince(0, ch);
            frames += static_cast<int>(q.size());
            int64_t early = 0;
            int others = 0;
            for (std::size_t k = first[ch]; k < q.size(); ++k) {
                others += !belongs(q[k]);
                if (k > first[ch])
                    early = std::max(early, (q[k - 1].streamMs - refMs) - (q[k].atMs - refAt));
            }
            std::string jumps;
            for (std::size_t k = first[ch] + 1; maxStepMs > 0 && k < q.size(); ++k)
                if (q[k].streamMs < q[k - 1].streamMs || q[k].streamMs - q[k - 1].streamMs > maxStepMs)
                    jumps += " " + std::to_string(q[k].streamMs - q[k - 1].streamMs);
            const int64_t behind = (endAt - refAt) - (q.back().streamMs - refMs);
            EXPECT_EQ(others, 0) << "frames of another play-back after " << what << ": " << Summary(q, refMs);
            EXPECT_LT(early, kEarlyBoundMs) << "a frame " << early << " ms before its time in " << what << ": "
                                            << Summary(q, refMs);
            EXPECT_EQ(jumps, "") << what << " jumped by (ms)";
            EXPECT_LT(behind, kLoadMarginMs) << what << " crawled, " << behind << " ms behind after "
                                             << endAt - refAt << " ms: " << Summary(q, refMs);
            if (goesOnFrom) {
                const int64_t step = q[first[ch]].streamMs - (*goesOnFrom)[ch];
                EXPECT_TRUE(step > 0 && step <= goesOnMs)
                    << what << " went on " << step << " ms from the frame it had shown: " << Summary(q, refMs);
            }
        }
        std::printf("  looked: %s, %d frames on %zu channels\n", what.c_str(), frames, chs.size());
    }

    // The paced frames, for a failure's message: stream times from `fromMs`
    // against the wall clock from the first.
    static std::string Summary(const std::vector<Paced>& p, int64_t fromMs)
    {
        std::ostringstream s;
        s << p.size() << " frames (stream ms @ wall ms):";
        for (std::size_t k = 0; k < p.size(); k += std::max<std::size_t>(1, p.size() / 40))
            s << " " << p[k].streamMs - fromMs << "@" << p[k].atMs - p[0].atMs;
        return s.str();
    }

    // The DVR that took the session's login plays back the asked time: it
    // shows on every channel asked of the DVR and bound to a pane.
    void ExpectTheAskedTime(const QElapsedTimer& since)
    {
        const std::string taken = "PLAYBACK " + std::to_string(askedFrom);
        Session s;
        if (!PumpUntil([&] { return (s = SessionSeen()).Has(taken); }, Left(since, kNewTimeBoundMs)))
            return; // no session took it: none could log in, or it ended
        ExpectPlayback(Shown(s.mask), since, "the play-back from " + std::to_string(askedFrom),
                       [&](const Paced& f) { return FromTheAskedTime(f, askedFrom); }, MaxStep(s));
    }
    // How far the stream may step between two frames from the session's DVR.
    static int64_t MaxStep(const Session& s) { return s.dvr == 1 ? kFrameStepMs : kPacedDvrSkipMs; }

    // After a play command to a session that plays back.
    void ExpectTheCommandsEffect(const Action& x, const Session& before, const QElapsedTimer& since)
    {
        // Judged from a play-back looked at since the last change: one a
        // call changed at once may still be on its way.
        const bool reaches = before.dvr >= 0 && before.play != DvrPlay::Nothing && before.play != DvrPlay::Stopped;
        if (!reaches || !settled || ctrl->RemoteMode() == 0)
            return;
        Session s;
        if (!PumpUntil([&] { return (s = SessionSeen()).playLines > before.playLines; }, Left(since, kNewTimeBoundMs)))
            return; // the session ended before the DVR took it
        const std::vector<int> chs = Shown(s.mask);
        switch (x.a) {
        case CMD_PAUSE:
        case CMD_STOP: {
            PumpUntil([] { return false; }, Left(since, kStillMs));
            for (int ch : chs)
                EXPECT_LE(ctrl->Channel(ch).framesShown.load(), shownBefore[ch] + 1)
                    << "channel " << ch << " went on after " << CommandName(x.a);
            std::printf("  looked: %s stood %zu channels still\n", CommandName(x.a), chs.size());
            break;
        }
        case CMD_PLAY:
        case CMD_RESUME: {
            // Play after a rewind or a fast forward from the DVR held back
            // only by TCP shows what those sent, still on the link, first:
            // the rewind's frames are taken over once they come, and the
            // channels' fast-forwarded frames, shown unpaced and so apart,
            // go as a play's frames more than a second from the clock's do.
            if (linkHoldsOtherSpeeds && s.dvr == 1)
                break;
            const bool fromPause = before.play == DvrPlay::Paused && pausedKept;
            ExpectPlayback(chs, since, std::string(CommandName(x.a)) + (fromPause ? " after a pause" : ""),
                           [](const Paced& f) { return f.state == FrameInfo::kPlaybackState; },
                           fromPause ? MaxStep(s) : 0, fromPause ? &streamBefore : nullptr,
                           x.a == CMD_RESUME ? 2 * MaxStep(s) : kQueuedMs + MaxStep(s));
            break;
        }
        case CMD_FAST_FORWARD:
        case CMD_REWIND: {
            std::array<int64_t, kDvrChannels> from{};
            for (int ch : chs)
                from[ch] = ctrl->Channel(ch).shownStreamMs.load();
            // Frames the DVR held back only by TCP sent before a rewind come
            // first, forward; the rewind is looked at once each channel has
            // gone back past where it was (the one that paces itself has
            // nothing on the link).
            if (x.a == CMD_REWIND && s.dvr == 1) {
                const bool back = PumpUntil(
                    [&] {
                        return !ctrl->LoggedIn() || std::all_of(chs.begin(), chs.end(), [&](int ch) {
                                   return ctrl->Channel(ch).shownStreamMs.load() < from[ch];
                               });
                    },
                    kLinkHeldMs);
                if (!ctrl->LoggedIn())
                    break;
                EXPECT_TRUE(back) << "the rewind did not go back within " << kLinkHeldMs << " ms";
                for (int ch : chs)
                    from[ch] = ctrl->Channel(ch).shownStreamMs.load();
            }
            const int64_t fromAt = NowMs();
            PumpUntil([] { return false; }, static_cast<int>(kPlayWatchedMs));
            if (!ctrl->LoggedIn())
                break;
            const int64_t wall = NowMs() - fromAt;
            for (int ch : chs) {
                const int64_t went = ctrl->Channel(ch).shownStreamMs.load() - from[ch];
                if (ctrl->Channel(ch).framesShown.load() == shownBefore[ch]) {
                    ADD_FAILURE() << "channel " << ch << " showed nothing after " << CommandName(x.a);
                    continue;
                }
                ExpectMoved(went, wall, x.a == CMD_FAST_FORWARD ? 2 : 3, "channel " + std::to_string(ch));
            }
            std::printf("  looked: %s on %zu channels of DVR %d after %lld ms\n", CommandName(x.a), chs.size(), s.dvr,
                        static_cast<long long>(since.elapsed()));
            break;
        }
        default: break;
        }
    }

    // A live channel asked for shows video, unless its session ends.
    void ExpectLiveVideo(const std::vector<int>& chs, const QElapsedTimer& since, const char* what)
    {
        for (int ch : chs) {
            const bool moved = PumpUntil([&] { return ctrl->Channel(ch).framesShown.load() > shownBefore[ch]; },
                                         Left(since, kLiveMs));
            if (!moved && ctrl->RemoteMode() == 0 && ctrl->isConnect(static_cast<int16_t>(ch)))
                ADD_FAILURE() << "live channel " << ch << " connected but showed nothing in " << kLiveMs << " ms "
                              << what;
        }
        std::printf("  looked: live video on %zu channels %s after %lld ms\n", chs.size(), what,
                    static_cast<long long>(since.elapsed()));
    }
    // A DVR sends live video unless it plays back.
    static bool Live(const Session& s) { return s.play == DvrPlay::Nothing || s.play == DvrPlay::Stopped; }
    bool LiveSessionWanted(int ch) const
    {
        return ctrl->RemoteMode() == 0 && !ctrl->EventLogMode() && ChannelBound(ch) &&
               ctrl->isReady(static_cast<int16_t>(ch));
    }

    // The recordings on the PC: each camera with a recording at the start
    // shows it, at its recorded rate; Pause and Stop stand every camera
    // still, Play goes on from where it paused, Fast forward goes faster and
    // Rewind goes back. Remote commands share the play state, so only while
    // no remote session is logged in.
    void ExpectTheLocalEffect(const Action& x, const QElapsedTimer& since)
    {
        if (x.call == Call::LocalPress && localPlay == PLAY_STOPPED)
            return; // nothing plays to press for
        CLocalPlayback& local = ctrl->LocalPlayback();
        std::vector<int> cams;
        for (int ch = 0; ch < kLocalCameras; ++ch)
            if (local.View(ch).hasReader)
                cams.push_back(ch);
        if (ctrl->LoggedIn() || cams.empty())
            return;
        const int64_t fromMs = int64_t{recordedFrom} * 1000, endMs = fromMs + kRecordedSeconds * 1000;
        auto shownMs = [&](int ch) { return local.ShownFrameTimeMs(ch); };
        const bool pause = x.call == Call::LocalPress && (x.a == 0 || x.a == 4);
        if (pause) {
            if (localPlay == PLAY_PAUSED)
                return;
            PumpUntil([] { return false; }, Left(since, kStillMs));
            for (int ch : cams)
                EXPECT_LE(local.FramesShown(ch), localShownBefore[ch] + 1)
                    << "camera " << ch << " went on after " << (x.a == 0 ? "PauseFile" : "StopFile");
            std::printf("  looked: %zu cameras stood still\n", cams.size());
            return;
        }
        const int speed = x.call == Call::LocalStart ? 1 : x.a;
        if (x.call == Call::LocalPress && localPlay != PLAY_PAUSED && speed == 1)
            return; // Play while playing changes nothing to look at
        // Each camera with a recording at the start shows from there, the
        // later ones at their own time.
        if (x.call == Call::LocalStart) {
            cams.erase(std::remove_if(cams.begin(), cams.end(), [&](int ch) { return 3 * ch > x.a; }), cams.end());
            const int64_t startMs = fromMs + x.a * 1000;
            const bool shown = PumpUntil(
                [&] {
                    return std::all_of(cams.begin(), cams.end(), [&](int ch) {
                        return local.FramesShown(ch) > localShownBefore[ch] && shownMs(ch) >= startMs - 1000;
                    });
                },
                Left(since, kNewTimeBoundMs));
            EXPECT_TRUE(shown) << "the recordings did not show from " << x.a << " s within " << kNewTimeBoundMs
                               << " ms";
        }
        std::array<int64_t, kLocalCameras> from{};
        for (int ch : cams)
            from[ch] = shownMs(ch);
        const int64_t fromAt = NowMs();
        PumpUntil([] { return false; }, static_cast<int>(kPlayWatchedMs));
        const int64_t wall = NowMs() - fromAt;
        for (int ch : cams) {
            // The end of the recordings, or a camera's start rewinding, stops
            // it where it is.
            const int64_t room = speed == 3 ? from[ch] - (fromMs + 3000 * ch) : endMs - from[ch];
            if (room < (speed == 1 ? 1 : 4) * kPlayWatchedMs || local.EndReached())
                continue;
            ExpectMoved(shownMs(ch) - from[ch], wall, speed, "camera " + std::to_string(ch));
        }
        std::printf("  looked: recordings at speed %d on %zu cameras\n", speed, cams.size());
    }

    // A pane went `went` ms through the recording in `wall` ms at speed 1
    // (play), 2 (fast forward) or 3 (rewind): play keeps its rate, fast
    // forward goes faster, rewind goes back, a loaded machine's hold aside.
    static void ExpectMoved(int64_t went, int64_t wall, int speed, const std::string& what)
    {
        if (speed == 1)
            EXPECT_GT(went, wall - kLoadMarginMs) << what << " played " << went << " ms in " << wall << " ms";
        else if (speed == 2)
            EXPECT_GT(went, wall + wall / 10) << what << " fast-forwarded " << went << " ms in " << wall << " ms";
        else
            EXPECT_LT(went, kLoadMarginMs - wall) << what << " rewound " << -went << " ms in " << wall << " ms";
    }

    // Calls that leave a session and its play-back as they are.
    static bool LeavesTheSession(Call call)
    {
        return call == Call::Look || call == Call::Layout || call == Call::Replace || call == Call::Bind ||
               call == Call::KillDvr || call == Call::RestartDvr;
    }

    // What follows a call looked at.
    void Look(const Action& x, const Session& before, const QElapsedTimer& since)
    {
        switch (x.call) {
        case Call::PlayFrom: ExpectTheAskedTime(since); break;
        case Call::Connect:
            // A live channel, or a session for a play-back asked while none
            // was logged in: of the one channel, or of every one bound.
            if (ctrl->RemoteMode() == 0) {
                const int d = before.dvr >= 0 ? before.dvr : dvr;
                if (x.a >= 0 && alive[d] && LiveSessionWanted(x.a) && Live(before))
                    ExpectLiveVideo({x.a}, since, "after Connect");
            } else if (before.dvr < 0 && ctrl->RemoteMode() == 2) {
                ExpectTheAskedTime(since);
            }
            break;
        case Call::Command: ExpectTheCommandsEffect(x, before, since); break;
        case Call::LocalStart:
        case Call::LocalPress: ExpectTheLocalEffect(x, since); break;
        case Call::RestartDvr:
            if (lostLive.dvr == x.a && dvr == x.a) {
                std::vector<int> chs;
                for (int ch : lostLive.chs)
                    if (LiveSessionWanted(ch))
                        chs.push_back(ch);
                ExpectLiveVideo(chs, since, "once its DVR came back");
            }
            break;
        default: break;
        }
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
            if (x.call == Call::PlayFrom && x.b)
                holdAfterTheFirstFrameOf = askedFrom;
            std::printf("call %zu\n", k);
            std::fflush(stdout);
            // What a call is judged against: the session the DVRs saw and
            // what each pane had shown before it.
            ForgetPaced();
            const Session before = SessionSeen();
            for (int ch = 0; ch < kDvrChannels; ++ch)
                streamBefore[ch] = ctrl->Channel(ch).shownStreamMs.load();
            QElapsedTimer since;
            since.start();
            Do(x);
            // Counted from the call's return, however long a loaded machine
            // keeps the test from it: a frame a display had in hand may still
            // show after.
            for (int ch = 0; ch < kDvrChannels; ++ch)
                shownBefore[ch] = ctrl->Channel(ch).framesShown.load();
            for (int ch = 0; ch < kLocalCameras; ++ch)
                localShownBefore[ch] = ctrl->LocalPlayback().FramesShown(ch);
            const int64_t took = since.elapsed();
            if (std::exchange(receiveHeld, false))
                HoldTheReceiveThread(false);
            std::printf("returned %zu in %lld ms\n", k, static_cast<long long>(took));
            std::fflush(stdout);
            EXPECT_LT(took, kCallBoundMs) << "the call did not return";
            // A channel unbound in a live view loses its display thread,
            // which only a Connect that takes it starts again.
            if (x.call == Call::ClearInfo && x.a >= 0 && ctrl->RemoteMode() == 0)
                threadless |= 1u << x.a;
            else if (x.call == Call::Connect && (x.a >= 0 || (before.dvr < 0 && ctrl->RemoteMode() > 0)))
                threadless &= x.a >= 0 ? ~(1u << x.a) : 0;
            if (x.call == Call::KillDvr && before.dvr == x.a && ctrl->RemoteMode() == 0 && Live(before))
                lostLive = {x.a, Shown(before.mask)};
            else if (!LeavesTheSession(x.call))
                lostLive.dvr = -1;
            if (x.looked)
                Look(x, before, since);
            static const int kLocalPlays[] = {PLAY_PAUSED, PLAY_PLAYING, PLAY_FAST_FORWARD, PLAY_REWINDING, PLAY_STOPPED};
            if (x.call == Call::LocalStart)
                localPlay = PLAY_PLAYING;
            else if (x.call == Call::LocalPress && localPlay != PLAY_STOPPED)
                localPlay = kLocalPlays[x.a];
            else if (!LeavesTheSession(x.call))
                localPlay = PLAY_STOPPED;
            // The DVR held back only by TCP has what it sent faster or back
            // still on the link, which a play shows, until a new time.
            if (x.call == Call::Command && (x.a == CMD_FAST_FORWARD || x.a == CMD_REWIND))
                linkHoldsOtherSpeeds = true;
            else if (x.call == Call::PlayFrom)
                linkHoldsOtherSpeeds = false;
            const bool pausedNow = x.looked && settled && x.call == Call::Command && x.a == CMD_PAUSE &&
                                   before.play == DvrPlay::Playing && !linkHoldsOtherSpeeds;
            if (pausedNow || !LeavesTheSession(x.call))
                pausedKept = pausedNow;
            if (!LeavesTheSession(x.call))
                settled = x.looked && (x.call == Call::PlayFrom || x.call == Call::Command || x.call == Call::Connect);
            if (x.call == Call::PlayFrom && x.b) {
                // Until the receive thread reads this time's first frame on
                // some channel, and is held there; a session to log in first
                // takes longer.
                // Taken back if no frame came; if one did, it is held.
                TheReceiveThreadIsHeld(Left(since, kLiveMs));
                receiveHeld = holdAfterTheFirstFrameOf.exchange(0) == 0 && TheReceiveThreadIsHeld();
                std::printf("  %s\n", receiveHeld ? "held" : "not held: no frame of it came");
                continue;
            }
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
    std::array<std::unique_ptr<RefusingPort>, kDvrs> held;
    int dvr = 0;               // the DVR the channels were last bound to
    std::time_t askedFrom = 0; // the last play-back time asked for
    // The stream time of the frame each pane showed last before the
    // current call, and the frames each pane and camera had shown when it
    // returned.
    std::array<int64_t, kDvrChannels> streamBefore{};
    std::array<uint64_t, kDvrChannels> shownBefore{};
    std::array<uint64_t, kLocalCameras> localShownBefore{};
    // How the recordings on the PC play, as their calls left them; stopped
    // when nothing plays them or another call may have changed that.
    int localPlay = PLAY_STOPPED;
    // Channels with no display thread (bits).
    uint32_t threadless = 0;
    // A fast forward or a rewind since the last time asked for.
    bool linkHoldsOtherSpeeds = false;
    // The receive thread is held until the next call returns.
    bool receiveHeld = false;
    // The last call that changed anything was a remote one looked at.
    bool settled = false;
    // The last call that changed anything paused a play-back seen playing.
    bool pausedKept = false;
    // A live session whose DVR lost power, and its channels, until a call
    // other than looks and layouts.
    struct {
        int dvr = -1;
        std::vector<int> chs;
    } lostLive;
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
constexpr uint32_t kSuiteSeeds[] = {2, 5, 12};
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
