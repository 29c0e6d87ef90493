// Local playback of channels whose recordings break off: gaps of several
// lengths in the master's recording and in the others', across a 20-minute
// file split and across midnight, files that cannot be opened, cameras that
// begin later. Every channel must show each of its recorded frames that a
// reader can open once, in time order, stay black while it has nothing to
// show and show its pictures while its recording plays.
#include "MessageHost.h"
#include "PlaybackFixture.h"
#include "RandomOperatorSeeds.h"
#include "RecordTestSupport.h"

#include "control/CVyrdaxCtrl.h"
#include "control/PlayState.h"
#include "control/backup/CBackupMaker.h"
#include "control/playback/CLocalPlayback.h"
#include "control/record/MovieFormat.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace vyrdax;
using platform::Variant;
using vyrmovie::CMovieFileReader;
using playbacktest::Segment;
using playbacktest::SegmentFile;
using recordtest::LocalTime;
using testsupport::MessageHost;
using testsupport::PumpFor;
using testsupport::PumpUntil;

// The PC time (ms) a frame's header holds.
int64_t FrameTimeMs(const recordtest::ParsedFrame& f)
{
    return static_cast<int64_t>(static_cast<int32_t>(recordtest::LE32(f.header + 24))) * 1000 +
           recordtest::LE32(f.header + 20) / 1000;
}

// The PC times (ms) of every frame (every key frame, `keysOnly`) recorded
// for a channel in a movie file that has its index beside it, in time order.
std::vector<int64_t> RecordedTimes(const std::string& directory, int channel, bool keysOnly = false)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%02d.mp4", channel);
    std::vector<int64_t> times;
    for (const auto& e : fs::recursive_directory_iterator(directory)) {
        const std::string name = e.path().filename().string();
        if (name.size() < 7 || name.compare(name.size() - 7, 7, suffix) != 0 ||
            !fs::exists(e.path().string() + "i"))
            continue;
        for (const recordtest::ParsedFrame& f : recordtest::ParseMovie(e.path().string()).frames)
            if (f.key || !keysOnly)
                times.push_back(FrameTimeMs(f));
    }
    std::sort(times.begin(), times.end());
    return times;
}

// A window of a channel's recording time in which another channel must be
// black (or, not `black`, must show a picture).
struct PaneWindow {
    int channel;      // must be black ...
    int byChannel;    // ... while this one shows a frame ...
    std::time_t from; // ... of this time or later
    std::time_t to;   // and before this one
    bool black = true;
    int fromMs = 0, toMs = 0; // added to `from` and `to`
    int64_t FromMs() const { return from * int64_t{1000} + fromMs; }
    int64_t ToMs() const { return to * int64_t{1000} + toMs; }
};

// Frames of a channel's recording that are not to be shown: from `fromMs`
// (PC time) up to and not including `toMs`.
struct LostSpan {
    int channel;
    int64_t fromMs, toMs;
};

// Reads a test makes late, as a busy machine makes a thread late among
// those woken with it: the next read of `lateFirstRead`'s channel, once;
// while `lateMasterReads` is set every read a master other than camera 0
// makes in rewind; and reads a test holds back (ScopedLateReads::Hold).
// Every read is counted: threads that rest read nothing.
std::atomic<int> lateFirstRead{-1};
std::atomic<bool> lateMasterReads{false};
std::atomic<int> readsMade{0};
// A channel's next read for which `when` holds is held, once, until `until`
// holds, the test ends or 30 s have passed; `holding` while it is.
struct HeldRead {
    std::atomic<int> channel{-1};
    std::function<bool()> when, until; // set before `channel`
    std::atomic<bool> holding{false};
};
std::array<HeldRead, 2> heldReads;
std::atomic<bool> heldReleased{false};
void LateReads(int channel)
{
    ++readsMade;
    int expected = channel;
    if (lateFirstRead.compare_exchange_strong(expected, -1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return;
    }
    for (HeldRead& held : heldReads) {
        expected = channel;
        if (held.channel.load() != channel || !held.when() || !held.channel.compare_exchange_strong(expected, -1))
            continue;
        held.holding = true;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!heldReleased.load() && !held.until() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        held.holding = false;
        return;
    }
    if (lateMasterReads.load() && channel != 0 && channel == playback::masterChannel.load() &&
        playback::state.load() == PLAY_REWINDING)
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
}
struct ScopedLateReads {
    ScopedLateReads()
    {
        heldReleased = false;
        CLocalPlayback::SetBeforeReadHookForTests(LateReads);
    }
    ~ScopedLateReads()
    {
        // A read still held ends before the play-back's threads are joined.
        heldReleased = true;
        CLocalPlayback::SetBeforeReadHookForTests(nullptr);
        lateFirstRead = -1;
        lateMasterReads = false;
        for (HeldRead& held : heldReads)
            held.channel = -1;
    }
    // Holds `channel`'s next read for which `when` holds until `until` holds;
    // `slot` 0 or 1, for two holds at once. True while held.
    const std::atomic<bool>& Hold(int channel, std::function<bool()> until,
                                  std::function<bool()> when = [] { return true; }, int slot = 0)
    {
        HeldRead& held = heldReads[static_cast<std::size_t>(slot)];
        held.when = std::move(when);
        held.until = std::move(until);
        held.channel = channel;
        return held.holding;
    }
};

class PlaybackGaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(800, 600);
        host.show();
        ctrl = new CVyrdaxCtrl(&host);
    }
    void TearDown() override
    {
        ctrl->Invoke(DISPID_EndPlayFile, {}, &r);
        ctrl->Release();
    }

    // Writes the segments' recordings, `fps` frames a second, and lays out
    // `panes` panes: how a test begins.
    CLocalPlayback& Open(const std::vector<Segment>& segments, int panes = 4)
    {
        playbacktest::WriteRecordings(dir.path(), segments, fps);
        ctrl->Invoke(DISPID_setDispChannel, {Variant::Short(static_cast<int16_t>(panes))}, &r);
        return ctrl->LocalPlayback();
    }

    // Whether `holds` comes to hold for each of cameras `from` to `to` - 1
    // at once within `ms`.
    static bool EachCamera(int from, int to, const std::function<bool(int)>& holds, int ms)
    {
        return PumpUntil(
            [&] {
                for (int ch = from; ch < to; ++ch)
                    if (!holds(ch))
                        return false;
                return true;
            },
            ms);
    }

    // Whether cameras 0 to `cameras` - 1 all come to end flag `flag` within
    // 30 s; given `start`, also each in the month before that of `start`:
    // its walk back to the start of the recordings has ended.
    bool AllAt(int flag, int cameras, std::time_t start = 0)
    {
        const int month = playbacktest::Local(start).tm_mon, monthBefore = month == 0 ? 12 : month;
        return EachCamera(0, cameras, [&](int ch) {
            const CLocalPlayback::ChannelView v = ctrl->LocalPlayback().View(ch);
            return v.endFlag == flag && (start == 0 || v.month == monthBefore);
        }, 30000);
    }

    // How many frames each of cameras 0 to `cameras` - 1 has shown.
    std::vector<std::size_t> ShownCounts(int cameras) const
    {
        std::vector<std::size_t> counts;
        for (int ch = 0; ch < cameras; ++ch)
            counts.push_back(ctrl->LocalPlayback().ShownTimes(ch).size());
        return counts;
    }

    // Records the segments, plays them from `start` until every channel has
    // shown its last frame, and checks every channel's frames and windows.
    // `beforeStart` runs once the recordings are written, `afterStart` once
    // playback has found its files.
    void PlayAndCheck(const std::vector<Segment>& segments, std::time_t start, const std::vector<PaneWindow>& windows,
                      const std::function<void()>& afterStart = {}, const std::function<void()>& beforeStart = {})
    {
        CLocalPlayback& engine = Open(segments);
        // A channel with damaged frames: its recording as written, less
        // what is lost (the parser stops at the damage).
        std::map<int, std::vector<int64_t>> written;
        for (const LostSpan& l : lost)
            written[l.channel] = RecordedTimes(dir.path(), l.channel);
        if (beforeStart)
            beforeStart();
        engine.KeepShownTimes(true);
        playbacktest::StartPlaybackOfDay(ctrl, dir.path(), start);
        if (afterStart)
            afterStart();

        std::map<int, std::vector<int64_t>> recorded = written;
        for (const Segment& s : segments)
            if (!recorded.count(s.channel))
                recorded[s.channel] = RecordedTimes(dir.path(), s.channel);
        for (const LostSpan& l : lost) {
            std::vector<int64_t>& times = recorded[l.channel];
            const auto isLost = [&](int64_t t) { return t >= l.fromMs && t < l.toMs; };
            times.erase(std::remove_if(times.begin(), times.end(), isLost), times.end());
        }
        // Per window: the looks, and the looks that found the pane wrong with
        // the first time at which one did.
        std::vector<int> windowSeen(windows.size(), 0), windowWrong(windows.size(), 0);
        std::vector<int64_t> firstWrong(windows.size(), 0);
        const bool done = PumpUntil(
            [&] {
                for (std::size_t k = 0; k < windows.size(); ++k) {
                    const PaneWindow& w = windows[k];
                    const int64_t t = engine.ShownFrameTimeMs(w.byChannel);
                    if (t < w.FromMs() || t >= w.ToMs())
                        continue;
                    ++windowSeen[k];
                    if (playbacktest::Black(ctrl->Pane(w.channel)->PictureCopy()) != w.black && !windowWrong[k]++)
                        firstWrong[k] = t;
                }
                return std::all_of(recorded.begin(), recorded.end(),
                                   [&](const auto& c) { return engine.ShownFrameTimeMs(c.first) == c.second.back(); });
            },
            90000);
        EXPECT_TRUE(done) << "not every channel reached its last frame";
        for (const auto& [ch, times] : recorded) {
            SCOPED_TRACE("channel " + std::to_string(ch));
            const std::vector<int64_t> shown = engine.ShownTimes(ch);
            ASSERT_FALSE(times.empty());
            // The first difference says where a channel skipped or repeated.
            const auto mismatch = std::mismatch(shown.begin(), shown.end(), times.begin(), times.end());
            EXPECT_TRUE(mismatch.first == shown.end() && mismatch.second == times.end())
                << "shown " << shown.size() << " of " << times.size() << " frames; first difference at "
                << (mismatch.first - shown.begin()) << ": shown "
                << (mismatch.first == shown.end() ? -1 : *mismatch.first) << ", recorded "
                << (mismatch.second == times.end() ? -1 : *mismatch.second);
        }
        for (std::size_t k = 0; k < windows.size(); ++k) {
            const PaneWindow& w = windows[k];
            EXPECT_GT(windowSeen[k], 0) << "window " << k << " never watched";
            EXPECT_EQ(windowWrong[k], 0) << "channel " << w.channel << (w.black ? " not black" : " black") << " in "
                                         << windowWrong[k] << " of " << windowSeen[k] << " looks while channel "
                                         << w.byChannel << " showed its frames of " << w.FromMs() << " to "
                                         << w.ToMs() << " ms, first at " << firstWrong[k];
        }
    }

    // Nothing changes, so no thread may read. The threads woken by the last
    // change read again and wait, handing the master on a few times between
    // them: that dies out, and a quiet fifth of a second follows within
    // seconds however busy the machine; a thread woken for nothing over and
    // over reads thousands of times a second and never falls quiet.
    void ExpectThreadsRest(const std::string& after, int cameras)
    {
        QElapsedTimer settling;
        settling.start();
        int last = readsMade.load(), spanReads = 0;
        do {
            PumpFor(200);
            spanReads = readsMade.load() - last;
            last += spanReads;
        } while (spanReads > 0 && settling.elapsed() < 10000);
        EXPECT_EQ(spanReads, 0) << "the play-back threads still read after " << after << ": " << spanReads
                                << " reads in a fifth of a second";
        PumpFor(1000);
        EXPECT_LE(readsMade.load() - last, cameras) << "the play-back threads read again after " << after;
    }

    // One camera records from 10:29:50 in `firstCameraFiles` files (2 s
    // each but the last), fifteen from 10:30:04, in the next half-hour;
    // playback starts from the 10:00 half-hour. The fifteen are black until
    // their time and then play in step with the first camera.
    void PlayLateCameras(int firstCameraFiles)
    {
        const std::time_t first = LocalTime(2026, 12, 14, 10, 29, 50);
        const std::time_t later = first + 14;
        std::vector<Segment> segments;
        for (int k = 0; k < firstCameraFiles; ++k)
            segments.push_back({0, "F.Cam0", first + 2 * k, k + 1 < firstCameraFiles ? 2 : 22 - 2 * k});
        std::vector<PaneWindow> windows;
        for (int ch = 1; ch < 16; ++ch) {
            segments.push_back({ch, "F.Cam" + std::to_string(ch), later, 6});
            windows.push_back({ch, 0, first, later - 1});
            windows.push_back({ch, 0, later + 1, later + 5, false});
        }
        PlayAndCheck(segments, LocalTime(2026, 12, 14, 10, 0, 0), windows);
    }

    recordtest::ScopedTimeZone zone{"UTC"};
    recordtest::TempDir dir;
    MessageHost host;
    CVyrdaxCtrl* ctrl = nullptr;
    Variant r; // what the control's methods return
    int fps = 10;               // of the recordings PlayAndCheck writes
    std::vector<LostSpan> lost; // frames PlayAndCheck expects not shown
};

TEST_F(PlaybackGaps, GapsInTheMastersRecordingAndInAnothersSkipNoFrameOfAnyChannel)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    // Channel 0, the master at the start, breaks off for 6 s and for 2 s;
    // channel 2 for 8 s; channel 1 runs on throughout.
    PlayAndCheck({{0, "F.Cam0", t0, 4},
                  {0, "F.Cam0", t0 + 10, 3},
                  {0, "F.Cam0", t0 + 15, 4},
                  {1, "M.Cam1", t0, 19},
                  {2, "R.Cam2", t0 + 1, 3},
                  {2, "R.Cam2", t0 + 12, 7}},
                 t0, {{0, 1, t0 + 5, t0 + 9}, {2, 1, t0 + 6, t0 + 11}});
}

TEST_F(PlaybackGaps, AMasterGapAcrossMidnightAndAChannelSplitAtMidnightPlayEveryFrame)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 23, 59, 50);
    // Channel 1 is the master (earliest) and breaks off for 7 s over
    // midnight; channel 0 records through midnight, where its file splits.
    PlayAndCheck({{1, "F.Cam1", t0, 5},
                  {1, "F.Cam1", t0 + 12, 6},
                  {0, "F.Cam0", t0 + 1, 16},
                  {3, "F.Cam3", t0 + 2, 3},
                  {3, "F.Cam3", t0 + 14, 3}},
                 t0, {{1, 0, t0 + 6, t0 + 11}, {3, 0, t0 + 6, t0 + 13}});
}

TEST_F(PlaybackGaps, AMasterGapAtATwentyMinuteSplitPlaysEveryFrame)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 19, 52);
    // Channel 0 records across 10:20:00, where its file splits; channel 1,
    // the master, stops at 10:19:56 and starts again at 10:20:03.
    PlayAndCheck({{1, "F.Cam1", t0, 4}, {1, "F.Cam1", t0 + 11, 6}, {0, "F.Cam0", t0 + 1, 15}}, t0,
                 {{1, 0, t0 + 5, t0 + 10}});
}

// Played forward across the autumn night of Europe/Berlin: the 02:10 file
// of each of the two 02:00 hours (the second one named a second later,
// never over the first), and a recording through the moment the clock goes
// back, which splits into a file named 02:00:00 again. Every frame plays,
// in true time order.
TEST_F(PlaybackGaps, TheAutumnNightPlaysBothOfItsTwoOClockHoursInOrder)
{
    recordtest::ScopedTimeZone berlin("Europe/Berlin");
    const std::time_t firstTen = 1792887000; // 2026-10-25 02:10:00 CEST
    const std::time_t secondTen = firstTen + 3600; // 02:10:00 CET
    const std::time_t beforeChange = 1792889992; // 02:59:52 CEST
    PlayAndCheck({{0, "F.Cam0", firstTen, 4}, {0, "F.Cam0", beforeChange, 16}, {0, "F.Cam0", secondTen, 4},
                  {1, "F.Cam1", firstTen + 1, 3}, {1, "F.Cam1", secondTen + 1, 3}},
                 firstTen, {});
    const std::vector<std::string> files = recordtest::ListFiles(dir.path() + "/2026-10-25");
    EXPECT_EQ(files, (std::vector<std::string>{
                         "F.Cam0.20261025.020000.00.mp4", "F.Cam0.20261025.020000.00.mp4i",
                         "F.Cam0.20261025.021000.00.mp4", "F.Cam0.20261025.021000.00.mp4i",
                         "F.Cam0.20261025.021001.00.mp4", "F.Cam0.20261025.021001.00.mp4i",
                         "F.Cam0.20261025.025952.00.mp4", "F.Cam0.20261025.025952.00.mp4i",
                         "F.Cam1.20261025.021001.01.mp4", "F.Cam1.20261025.021001.01.mp4i",
                         "F.Cam1.20261025.021002.01.mp4", "F.Cam1.20261025.021002.01.mp4i"}));
    // A backup of the night holds every frame of a channel in true time order.
    const std::string folder = dir.path() + "/backup";
    fs::create_directories(folder);
    std::atomic<bool> stop{false};
    ASSERT_TRUE(CBackupMaker(dir.path(), firstTen - 60, secondTen + 60).Run(folder, stop));
    for (int ch : {0, 1}) {
        const recordtest::ParsedMovie backup = playbacktest::ParseBackup(folder, ch);
        EXPECT_TRUE(backup.ok && backup.indexOk) << backup.problem;
        std::vector<int64_t> times;
        for (const recordtest::ParsedFrame& f : backup.frames)
            times.push_back(FrameTimeMs(f));
        EXPECT_EQ(times, RecordedTimes(dir.path(), ch)) << ch;
    }
}

// Played forward across the spring night, where 02:00 CET becomes 03:00 CEST.
TEST_F(PlaybackGaps, TheSpringNightPlaysOnAcrossTheSkippedHour)
{
    recordtest::ScopedTimeZone berlin("Europe/Berlin");
    const std::time_t start = LocalTime(2026, 3, 29, 1, 59, 52);
    PlayAndCheck({{0, "F.Cam0", start, 16}, {1, "F.Cam1", start + 2, 4}, {1, "F.Cam1", start + 10, 4}}, start, {});
    EXPECT_TRUE(fs::exists(dir.path() + "/2026-03-29/F.Cam0.20260329.030000.00.mp4"));
}

// A channel of three files whose middle one cannot be opened, deleted after
// the day search found it: the channel goes on to the third file, which
// plays whole and is seen.
TEST_F(PlaybackGaps, AMiddleFileDeletedAfterTheSearchIsPassedOverAndTheThirdFilePlays)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    const std::vector<Segment> segments = {{0, "F.Cam0", t0, 5}, {0, "F.Cam0", t0 + 5, 5}, {0, "F.Cam0", t0 + 10, 5}};
    const std::string middle = SegmentFile(dir.path(), segments[1]);
    PlayAndCheck(segments, t0, {{0, 0, t0 + 11, t0 + 14, false}}, [&] {
        ASSERT_TRUE(fs::remove(middle));
        fs::remove(middle + "i");
    });
}

// Sixteen cameras; camera 5's middle file has no index (a folder copied
// without its index files). Its pane is black for that file's span while
// the other fifteen play, then shows its third file in step with them.
TEST_F(PlaybackGaps, AMiddleFileWithoutItsIndexLeavesItsPaneBlackForItsSpanAndTheThirdFilePlaysInStep)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    std::vector<Segment> segments = {{5, "F.Cam5", t0, 5}, {5, "F.Cam5", t0 + 5, 5}, {5, "F.Cam5", t0 + 10, 5}};
    for (int ch = 0; ch < 16; ++ch)
        if (ch != 5)
            segments.push_back({ch, "F.Cam" + std::to_string(ch), t0, 15});
    const std::string middle = SegmentFile(dir.path(), segments[1]);
    PlayAndCheck(segments, t0, {{5, 0, t0 + 6, t0 + 9}, {5, 0, t0 + 11, t0 + 14, false}},
                 [&] { ASSERT_TRUE(fs::remove(middle + "i")); });
}

// The first camera is in one file, so nothing but the start opens the
// fifteen: not when its file ends.
TEST_F(PlaybackGaps, CamerasWhoseRecordingBeginsInTheNextHalfHourAppearAtTheirTimeInStep)
{
    PlayLateCameras(1);
}

// The first camera changes files every 2 s before the fifteen begin: each
// change gives the clock a new reference, against which the fifteen measure
// their first frame again rather than show it early.
TEST_F(PlaybackGaps, CamerasThatBeginLaterStayBlackThroughEveryFileChangeOfTheFirst)
{
    PlayLateCameras(8);
}

// Sixteen cameras begin a second apart and record 5 s each. Rewound to the
// start of the recording once the fifth has begun, then played: every
// camera plays again from the first frame to the end of its own recording,
// as in the first pass, the first camera's end included.
TEST_F(PlaybackGaps, StaggeredCamerasRewoundToTheStartPlayAgainEachToItsOwnEnd)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    std::vector<Segment> segments;
    for (int ch = 0; ch < 16; ++ch)
        segments.push_back({ch, "F.Cam" + std::to_string(ch), t0 + ch, 5});
    CLocalPlayback& engine = Open(segments, 16);
    const ScopedLateReads counted;
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0);
    ASSERT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(4) >= (t0 + 5) * 1000; }, 30000));
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    // Which frame the rewind shows last depends on when the first camera to
    // meet its start seeks them all back to the last frame read: on a busy
    // machine that can be past camera 0's first key frame, which the step
    // back then passes over. Play must begin at the first frame all the same,
    // once every camera is back at its start.
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 16))
        << "the rewind did not reach the start: camera 0's end flag " << engine.View(0).endFlag;
    ExpectThreadsRest("a rewind to the start", 16);
    const int64_t shownAtRewind = engine.ShownFrameTimeMs(0);
    engine.KeepShownTimes(true);
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    std::map<int, std::vector<int64_t>> recorded;
    for (int ch = 0; ch < 16; ++ch)
        recorded[ch] = RecordedTimes(dir.path(), ch);
    EXPECT_TRUE(EachCamera(0, 16, [&](int ch) { return engine.ShownFrameTimeMs(ch) == recorded[ch].back(); }, 60000));
    for (int ch = 0; ch < 16; ++ch) {
        const std::vector<int64_t> shown = engine.ShownTimes(ch);
        ASSERT_FALSE(shown.empty()) << "camera " << ch << " did not play again";
        EXPECT_EQ(shown.back(), recorded[ch].back()) << "camera " << ch << " did not reach its end";
        // Each camera shows most of its recording again, camera 0 from its start.
        EXPECT_GE(shown.size(), recorded[ch].size() - 12) << "camera " << ch;
    }
    EXPECT_LE(engine.ShownTimes(0).front(), t0 * 1000 + 500)
        << "shown before the play: " << shownAtRewind - t0 * 1000 << " ms after the start";
    ExpectThreadsRest("the end", 16);

    // Rewound to the start once more, now from the end, the threads rest
    // there, paused and stopped too; Play then begins at camera 0's first
    // frame, and a fast forward to the end rests as well.
    for (int press = 0; press < 3; ++press)
        ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 16)) << "the rewind from the end did not reach the start";
    ExpectThreadsRest("a rewind from the end to the start", 16);
    ctrl->Invoke(DISPID_PauseFile, {}, &r);
    ExpectThreadsRest("a pause at the start", 16);
    const std::size_t before = engine.ShownTimes(0).size();
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    ASSERT_TRUE(PumpUntil([&] { return engine.ShownTimes(0).size() > before; }, 30000))
        << "camera 0 did not play after the rewind from the end";
    EXPECT_LE(engine.ShownTimes(0)[before], t0 * 1000 + 500)
        << "camera 0 played from " << engine.ShownTimes(0)[before] - t0 * 1000 << " ms after its start";
    for (int press = 0; press < 3; ++press)
        ctrl->Invoke(DISPID_PlayFile, {Variant::Long(2)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_OF_FILE, 16)) << "the fast forward did not reach the end";
    ExpectThreadsRest("a fast forward to the end", 16);
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 16)) << "the rewind did not reach the start again";
    ctrl->Invoke(DISPID_StopFile, {}, &r);
    ExpectThreadsRest("a stop at the start", 16);
}

// Camera 0 records from 10:00:00, fifteen cameras from 10:00:03, and the
// operator makes camera 8 the master and rewinds to the start. Camera 8 meets
// its start late, after camera 0 has met its own: the master must still pass
// to camera 0, or the play that follows would begin at camera 8's start, 3 s
// into camera 0's recording. Rewound to the start, every reader keeps its end
// flag until it reads again, and Play wakes all threads at once: camera 0
// reads late, after the later cameras have read their first frames, which
// must still wait for their time rather than show 3 s ahead of the clock.
// Either fault shows a later camera's frame while camera 0 plays its first
// 1.5 s. Once at the slowest rewind, once at the fastest.
TEST_F(PlaybackGaps, CamerasThatBeginLaterStayBlackWhenPlayFollowsARewindToTheStart)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    constexpr int kCameras = 16, kLater = 3, kChosen = 8;
    std::vector<Segment> segments = {{0, "F.Cam0", t0, 10}};
    for (int ch = 1; ch < kCameras; ++ch)
        segments.push_back({ch, "F.Cam" + std::to_string(ch), t0 + kLater, 5});
    CLocalPlayback& engine = Open(segments, 16);
    engine.KeepShownTimes(true);
    const ScopedLateReads late;
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0);
    int early = 0;
    std::string where;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(EachCamera(
            1, kCameras, [&](int ch) { return engine.ShownFrameTimeMs(ch) >= (t0 + kLater + 1) * 1000; }, 30000))
            << "the later cameras did not play";
        ctrl->Invoke(DISPID_MouseDbClk, {Variant::Short(kChosen)}, &r);
        ASSERT_EQ(playback::masterChannel.load(), kChosen);
        lateMasterReads = true;
        for (int press = 0; press < (round == 0 ? 1 : 3); ++press)
            ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
        ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, kCameras)) << "the rewind did not reach the start";
        lateMasterReads = false;
        // Camera 8's thread hands the master on just after its reader says it
        // is at its start.
        PumpUntil([&] { return playback::masterChannel.load() == 0; }, 2000);
        const std::vector<std::size_t> before = ShownCounts(kCameras);
        const int masterAtPlay = playback::masterChannel.load();
        lateFirstRead = 0;
        ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
        // A second and a half of camera 0 leaves the later cameras as much
        // again before their time, more than a loaded machine lags the clock.
        ASSERT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(0) >= t0 * 1000 + 1500; }, 30000))
            << "camera 0 did not play from the start";
        for (int ch = 1; ch < kCameras; ++ch) {
            const std::vector<int64_t> shown = engine.ShownTimes(ch);
            if (shown.size() > before[ch]) {
                ++early;
                where += " round " + std::to_string(round) + " (master " + std::to_string(masterAtPlay) + ") camera " +
                         std::to_string(ch) + " showed " + std::to_string(shown[before[ch]] - t0 * 1000) + " ms;";
            }
        }
    }
    EXPECT_EQ(early, 0) << "cameras that begin later showed a frame while camera 0 played its first 1.5 s:"
                        << where;
}

// Camera 0 records 3 s, camera 1 twelve: camera 0's walk ends first, so the
// rewind that follows seeks every camera back to the last frame read and
// rewinds from there. Play pressed while that seek-back runs must play at
// the recorded pace from where it lands: had the press set the readers to
// play while the seek-back then set the clock to rewinding, camera 1 would
// run through the rest of its recording unpaced in a fraction of a second.
// Paced play can only be slower on a busy machine, never faster, so the
// span camera 1 shows may not outrun the wall clock; a second covers the
// one frame the press may find in hand and a clock anchored late.
TEST_F(PlaybackGaps, PlayPressedWhileTheRewindAfterTheEndSeeksBackPlaysAtThePaceOfTheRecording)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    CLocalPlayback& engine = Open({{0, "F.Cam0", t0, 3}, {1, "F.Cam1", t0, 12}});
    engine.KeepShownTimes(true);
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0);
    ASSERT_TRUE(PumpUntil([&] { return engine.EndReached(); }, 30000)) << "camera 0's walk did not end";
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    // The seek-back clears the end and runs for about 300 ms from there.
    ASSERT_TRUE(PumpUntil([&] { return !engine.EndReached(); }, 30000)) << "the rewind did not seek back";
    const std::size_t before = engine.ShownTimes(1).size();
    QElapsedTimer sincePress;
    sincePress.start();
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    EXPECT_EQ(playback::state.load(), PLAY_PLAYING);
    // Watched until camera 1 has played two seconds of its recording or
    // reached its end.
    const int64_t last = RecordedTimes(dir.path(), 1).back();
    int64_t first = INT64_MAX, latest = INT64_MIN;
    int64_t wall = 0;
    const auto shownSincePress = [&] {
        const std::vector<int64_t> times = engine.ShownTimes(1);
        wall = sincePress.elapsed();
        for (std::size_t k = before; k < times.size(); ++k) {
            first = std::min(first, times[k]);
            latest = std::max(latest, times[k]);
        }
        return first <= latest && (latest - first >= 2000 || latest == last);
    };
    ASSERT_TRUE(PumpUntil(shownSincePress, 30000)) << "camera 1 did not play after the press";
    EXPECT_LE(latest - first, wall + 1000) << "camera 1 showed " << latest - first << " ms of its recording in "
                                           << wall << " ms, from " << first - t0 * 1000 << " ms";
    EXPECT_EQ(playback::state.load(), PLAY_PLAYING);
}

// A camera whose first file at the start has no index (a folder copied
// without its index files) is black for that file's span and plays its next
// file at its time, in step with camera 0. Only the start brings it in:
// cameras 0 and 1 change no file while it plays, and both of its files end
// within the start's half-hour, so neither stands in the next one's list.
// Its reader, without a file, has no frame to lead the clock with: held back
// at its first read, as a busy machine may hold it, it leaves camera 0 the
// master, and camera 0 plays at the pace of its recording meanwhile (led by
// a camera that shows nothing, the others would run unpaced).
TEST_F(PlaybackGaps, AFirstFileThatCannotBeOpenedLeavesItsPaneBlackForItsSpanOnly)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 29, 40);
    const int64_t ms0 = t0 * int64_t{1000};
    const std::vector<Segment> segments = {
        {0, "F.Cam0", t0, 30}, {1, "F.Cam1", t0 + 1, 26}, {2, "F.Cam2", t0 + 1, 5}, {2, "F.Cam2", t0 + 6, 10}};
    CLocalPlayback& engine = ctrl->LocalPlayback();
    ScopedLateReads late;
    QElapsedTimer sinceStart;
    PlayAndCheck(
        segments, LocalTime(2026, 12, 14, 10, 0, 0), {{2, 0, t0 + 2, t0 + 5}, {2, 0, t0 + 7, t0 + 15, false}},
        [&] {
            ASSERT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(0) >= ms0 + 2000; }, 30000));
            // Paced play can only lag the wall clock, never outrun it.
            const int64_t wall = sinceStart.elapsed(), span = engine.ShownFrameTimeMs(0) - ms0;
            EXPECT_LE(span, wall + 1000) << "camera 0 showed " << span << " ms of its recording in " << wall << " ms";
        },
        [&] {
            ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[2]) + "i"));
            late.Hold(2, [e = &engine, ms0] { return e->ShownFrameTimeMs(0) >= ms0 + 2000; });
            sinceStart.start();
        });
}

// Likewise for a camera whose recording begins in the next half-hour:
// only the start's look ahead opens it.
TEST_F(PlaybackGaps, ALateCamerasFirstFileThatCannotBeOpenedLeavesItsPaneBlackForItsSpanOnly)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 29, 50);
    const std::vector<Segment> segments = {
        {0, "F.Cam0", t0, 22}, {1, "F.Cam1", t0 + 1, 20}, {3, "F.Cam3", t0 + 12, 3}, {3, "F.Cam3", t0 + 15, 5}};
    PlayAndCheck(segments, LocalTime(2026, 12, 14, 10, 0, 0), {{3, 0, t0 + 12, t0 + 14}, {3, 0, t0 + 16, t0 + 19, false}},
                 {}, [&] { ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[2]) + "i")); });
}

// Camera 1 records in three files, the middle one, the first of its
// half-hour, without its index; camera 0 records from two minutes before to
// after them. Rewound from the third file, camera 1 passes over the middle
// one and rewinds through the first while camera 0 rewinds through the same
// time, as forward play goes on past such a file, and waits at its start.
TEST_F(PlaybackGaps, RewindPassesOverAFileThatCannotBeOpenedToTheFileBeforeIt)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 29, 40);
    const int64_t ms0 = t0 * int64_t{1000};
    const std::vector<Segment> segments = {
        {0, "F.Cam0", t0 - 120, 160}, {1, "F.Cam1", t0, 5}, {1, "F.Cam1", t0 + 20, 5}, {1, "F.Cam1", t0 + 25, 10}};
    CLocalPlayback& engine = Open(segments);
    ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[2]) + "i"));
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0 + 24);
    ASSERT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(1) >= ms0 + 26000; }, 30000))
        << "camera 1 did not play its third file";
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    // A minute of camera 0's recording is four seconds of rewind at the
    // slowest, more than a loaded machine lags camera 1 behind it.
    ASSERT_TRUE(PumpUntil(
        [&] { return engine.ShownFrameTimeMs(1) < ms0 + 5000 || engine.ShownFrameTimeMs(0) < ms0 - 60000; }, 60000));
    EXPECT_LT(engine.ShownFrameTimeMs(1), ms0 + 5000)
        << "camera 1 did not rewind into its first file while camera 0 rewound through it: "
        << engine.View(1).path;
    // Both at their start, where Play begins.
    EXPECT_TRUE(AllAt(CMovieFileReader::END_AT_START, 2, t0)) << "the rewind did not reach the start";
    EXPECT_TRUE(engine.View(1).threadRunning);
}

// Camera 1's middle file, the first of its half-hour, has no index. Rewound
// from its third file, camera 1 passes over the middle one, and its thread is
// held back there, as a busy machine may hold it, while camera 0, the master,
// meets the start of its recording. The clock stays with camera 0, whose
// frames camera 1's reader, without a file, cannot stand for: Play after the
// start plays camera 0 at its pace (led by camera 1 it would wait for a frame
// that never comes, a second for each of its own).
TEST_F(PlaybackGaps, TheRewindToTheStartLeavesTheClockWithACameraThatHasAFile)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 30, 0);
    const int64_t ms0 = t0 * int64_t{1000};
    const std::vector<Segment> segments = {
        {0, "F.Cam0", t0, 13}, {1, "F.Cam1", t0 - 10, 3}, {1, "F.Cam1", t0, 3}, {1, "F.Cam1", t0 + 3, 10}};
    CLocalPlayback& engine = Open(segments);
    const std::string middle = SegmentFile(dir.path(), segments[2]);
    ASSERT_TRUE(fs::remove(middle + "i"));
    ScopedLateReads late;
    CLocalPlayback* e = &engine;
    const auto rewinding = [] { return playback::state.load() == PLAY_REWINDING; };
    const std::atomic<bool>& cameraOneHeld = late.Hold(
        1, [e, ms0] { return e->ShownFrameTimeMs(0) >= ms0 + 2000 && playback::state.load() == PLAY_PLAYING; },
        [e, middle, rewinding] { return rewinding() && e->View(1).path == middle; });
    late.Hold(0, [&cameraOneHeld] { return cameraOneHeld.load(); },
              [e, ms0, rewinding] { return rewinding() && e->ShownFrameTimeMs(0) <= ms0 + 1000; }, 1);
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0 + 6);
    ASSERT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(1) >= ms0 + 8000; }, 30000))
        << "camera 1 did not play its third file";
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 1, t0)) << "the rewind did not reach the start";
    EXPECT_TRUE(cameraOneHeld.load());
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    QElapsedTimer sincePlay;
    sincePlay.start();
    // Two seconds of paced play, with what a loaded machine may add.
    EXPECT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(0) >= ms0 + 2000; }, 10000))
        << "camera 0 showed " << engine.ShownFrameTimeMs(0) - ms0 << " ms of its recording in " << sincePlay.elapsed()
        << " ms";
}

// A time search puts camera 0's reader at its second key frame. The operator
// pauses and rewinds before the camera's thread has read there, as on a busy
// machine, so the first step back meets the start of the recording: Play
// then begins at the first frame, not at the key frame the search found.
TEST_F(PlaybackGaps, ARewindToTheStartBeforeTheFirstReadAfterASearchPlaysFromTheFirstFrame)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    CLocalPlayback& engine = Open({{0, "F.Cam0", t0, 5}});
    ScopedLateReads late;
    const std::atomic<bool>& held = late.Hold(0, [] { return playback::state.load() == PLAY_PAUSED; });
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0 + 1);
    ASSERT_TRUE(PumpUntil([&] { return held.load(); }, 30000)) << "camera 0 did not come to its first read";
    ctrl->Invoke(DISPID_PauseFile, {}, &r);
    ASSERT_TRUE(PumpUntil([&] { return !held.load(); }, 30000));
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 1, t0))
        << "the rewind did not reach the start: end flag " << engine.View(0).endFlag << ", month "
        << engine.View(0).month << ", mode " << playback::state.load();
    engine.KeepShownTimes(true);
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    ASSERT_TRUE(PumpUntil([&] { return !engine.ShownTimes(0).empty(); }, 30000)) << "camera 0 did not play";
    EXPECT_EQ(engine.ShownTimes(0).front(), RecordedTimes(dir.path(), 0).front())
        << "played from " << engine.ShownTimes(0).front() - t0 * 1000 << " ms";
}

// Camera 1 records only in the half-hour between camera 0's two files, and
// play-back starts at camera 0's second: nothing opens camera 1 at the start.
// Rewound past it into camera 0's first file, whose walk looks into the next
// half-hour too, and played again, camera 1 plays at its time.
TEST_F(PlaybackGaps, ACameraInAHalfHourTheWalkPassesOverPlaysAfterARewind)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 29, 50);
    const std::vector<Segment> segments = {
        {0, "F.Cam0", t0, 5}, {0, "F.Cam0", LocalTime(2026, 12, 14, 11, 0, 0), 5}, {1, "F.Cam1", t0 + 20, 5}};
    CLocalPlayback& engine = Open(segments);
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), segments[1].start);
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    ASSERT_TRUE(AllAt(CMovieFileReader::END_AT_START, 1, t0)) << "the rewind did not reach the start";
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r);
    const int64_t last = RecordedTimes(dir.path(), 1).back();
    EXPECT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(1) == last; }, 30000))
        << "camera 1 showed " << engine.FramesShown(1) << " frames, the last of " << engine.ShownFrameTimeMs(1);
}

// The moments (steady clock, ms) at which camera 1's wait for the master's
// first frame would have ended by its limit, and at which its first frame's
// wait began once the master had shown it.
std::atomic<int64_t> referenceWaitLimit{0}, frameWaitBegan{0};
std::atomic<bool> startReturned{false};
void NoteReferenceWaits(int channel, int64_t msLeft)
{
    if (channel != 1)
        return;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (playback::localReference.seconds.load() == 0)
        referenceWaitLimit = now + msLeft;
    else if (referenceWaitLimit.load() != 0 && frameWaitBegan.load() == 0)
        frameWaitBegan = now;
}

// Camera 1 begins 2 s after camera 0, the master, whose first read is held
// back until camera 1 waits for the master's first frame, the start's press
// having returned. Once camera 0 shows that frame, camera 1 goes on at once
// to wait for its own frame's time, well before its wait's limit of a
// second: the limit is only for a master that has nothing to show.
TEST_F(PlaybackGaps, ACameraWaitingForTheMastersFirstFrameGoesOnAsItIsShown)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    Open({{0, "F.Cam0", t0, 4}, {1, "F.Cam1", t0 + 2, 2}});
    referenceWaitLimit = 0;
    frameWaitBegan = 0;
    startReturned = false;
    struct ScopedNotes {
        ScopedNotes() { CLocalPlayback::SetBeforeWaitHookForTests(NoteReferenceWaits); }
        ~ScopedNotes() { CLocalPlayback::SetBeforeWaitHookForTests(nullptr); }
    } notes;
    ScopedLateReads late;
    late.Hold(0, [] { return startReturned.load() && referenceWaitLimit.load() != 0; });
    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0);
    startReturned = true;
    EXPECT_TRUE(PumpUntil([] { return frameWaitBegan.load() != 0; }, 30000)) << "camera 1 did not wait for its frame";
    // The limit is noted a moment after the wait set it; 200 ms covers that.
    EXPECT_LT(frameWaitBegan.load(), referenceWaitLimit.load() - 200)
        << "camera 1 went on " << frameWaitBegan.load() - referenceWaitLimit.load() << " ms after its wait's limit";
}

// ---- damaged frames ------------------------------------------------------------

// Five cameras at 5 frames a second, a key frame every 2 s, from t0; camera
// 1 is undamaged and plays throughout. Camera 0, the master, has the length
// field of its second key frame (t0 + 2 s) beyond any recorder's, its index
// intact; camera 2 that of a frame in the middle of its third group (t0 +
// 4.8 s); camera 3 that of the key frame of its first file's last group (t0
// + 4 s), its second file starting at t0 + 8 s; camera 4's second key frame
// holds no picture. Each camera shows every frame but those of its damaged
// group, from the damaged frame to the next key frame, is black for that
// group's time while camera 1 plays it, and shows pictures again from the
// next key frame: of the same file, or of its next file after a damaged
// last group.
TEST_F(PlaybackGaps, ADamagedFrameBlanksItsCameraForItsGroupOnlyAndPlayGoesOnFromTheNextKeyFrame)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    const int64_t ms0 = t0 * int64_t{1000};
    fps = 5;
    const std::vector<Segment> segments = {{0, "F.Cam0", t0, 10}, {1, "F.Cam1", t0, 12}, {2, "F.Cam2", t0, 10},
                                           {3, "F.Cam3", t0, 6},  {3, "F.Cam3", t0 + 8, 2}, {4, "F.Cam4", t0, 10}};
    lost = {{0, ms0 + 2000, ms0 + 4000},
            {2, ms0 + 4800, ms0 + 6000},
            {3, ms0 + 4000, ms0 + 6000},
            {4, ms0 + 2000, ms0 + 4000}};
    PlayAndCheck(segments, t0,
                 {{0, 1, t0 + 2, t0 + 3, true, 400, 600},
                  {0, 1, t0 + 4, t0 + 9, false, 400, 600},
                  {2, 1, t0 + 5, t0 + 5, true, 0, 600},
                  {2, 1, t0 + 6, t0 + 9, false, 400, 600},
                  {3, 1, t0 + 4, t0 + 7, true, 400, 600},
                  {3, 1, t0 + 8, t0 + 9, false, 400, 600},
                  {4, 1, t0 + 2, t0 + 3, true, 400, 600},
                  {4, 1, t0 + 4, t0 + 9, false, 400, 600}},
                 {}, [&] {
                     playbacktest::DamageLengthField(SegmentFile(dir.path(), segments[0]), 10);
                     playbacktest::DamageLengthField(SegmentFile(dir.path(), segments[2]), 24);
                     playbacktest::DamageLengthField(SegmentFile(dir.path(), segments[3]), 20);
                     playbacktest::DamageKeyFrame(SegmentFile(dir.path(), segments[5]), 1);
                 });
}

// Fast forward and rewind read key frames only: the camera's key frames of
// t0 + 4 s and t0 + 5 s are damaged (length, zeroed record), so fast forward,
// which reads every second key frame, meets one of them whichever it
// starts from. Both pass over them to the key frames beyond, in the same
// file, and show none of the damaged times. The camera is alone: no other
// camera's time brings it back into its file.
TEST_F(PlaybackGaps, DamagedKeyFramesArePassedOverInFastForwardAndRewind)
{
    const std::time_t t0 = LocalTime(2026, 12, 14, 10, 0, 0);
    const int64_t ms0 = t0 * int64_t{1000};
    const std::vector<Segment> segments = {{0, "F.Cam0", t0, 10}};
    CLocalPlayback& engine = Open(segments);
    // The later first: the damage ends what the fixture's parser reads.
    playbacktest::DamageKeyFrame(SegmentFile(dir.path(), segments[0]), 5, true);
    playbacktest::DamageLengthField(SegmentFile(dir.path(), segments[0]), 40);
    engine.KeepShownTimes(true);
    const auto shownSince = [&](std::size_t from) {
        const std::vector<int64_t> times = engine.ShownTimes(0);
        return std::vector<int64_t>(times.begin() + static_cast<long>(std::min(from, times.size())), times.end());
    };
    const auto expectNoDamagedTime = [&](const std::vector<int64_t>& times) {
        for (int64_t t : times)
            EXPECT_FALSE(t >= ms0 + 4000 && t < ms0 + 6000) << "a damaged key frame's time shown: " << t - ms0;
    };

    playbacktest::StartPlaybackOfDay(ctrl, dir.path(), t0);
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(2)}, &r);
    std::size_t fromFastForward = engine.ShownTimes(0).size();
    EXPECT_TRUE(PumpUntil([&] { return engine.ShownFrameTimeMs(0) >= ms0 + 7000; }, 30000))
        << "fast forward stopped at " << engine.ShownFrameTimeMs(0) - ms0 << " ms\n"
        << vyrmovie::BaseName(engine.View(0).path);
    expectNoDamagedTime(shownSince(fromFastForward));

    playbacktest::PlayFrom(ctrl, t0 + 3);
    const std::size_t fromPlay = engine.ShownTimes(0).size();
    EXPECT_TRUE(PumpUntil([&] { return shownSince(fromPlay).size() > 10 && engine.ShownFrameTimeMs(0) >= ms0 + 7000; },
                          30000)) << "play did not pass the damage";
    const std::size_t fromRewind = engine.ShownTimes(0).size();
    ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r);
    EXPECT_TRUE(PumpUntil(
        [&] {
            const std::vector<int64_t> times = shownSince(fromRewind);
            return !times.empty() && times.back() < ms0 + 3000;
        },
        30000))
        << "rewind stopped at " << engine.ShownFrameTimeMs(0) - ms0 << " ms";
    const std::vector<int64_t> back = shownSince(fromRewind);
    expectNoDamagedTime(back);
    // Played to 7 s before the press: the key frame of 6 s came by rewind.
    EXPECT_TRUE(std::any_of(back.begin(), back.end(), [&](int64_t t) { return t >= ms0 + 6000 && t < ms0 + 7000; }))
        << "rewind did not start beyond the damage";
}

// ---- the operator at random ---------------------------------------------------

// What the operator does: the play-back buttons, a click on a half-hour of
// the timeline, a time search, a double click on a camera, and looks at the
// play-back of a second or more.
enum class Press { Play, Pause, Stop, FastForward, Rewind, HalfHour, TimeSearch, Master, Look };
const char* PressName(Press p)
{
    static const char* const names[] = {"Play", "Pause", "Stop", "FastForward", "Rewind",
                                        "HalfHour", "TimeSearch", "Master", "Look"};
    return names[static_cast<int>(p)];
}

struct Action {
    Press press;
    int argument; // the half-hour, the seconds into the recording, the camera
    int thenMs;   // how long the operator waits before the next one
};

std::vector<Action> OperatorActions(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    // Weighted as an operator presses: mostly the play-back buttons.
    const std::vector<std::pair<Press, int>> weights = {
        {Press::Play, 22}, {Press::Pause, 9},      {Press::Stop, 6},   {Press::FastForward, 12},
        {Press::Rewind, 14}, {Press::HalfHour, 4}, {Press::TimeSearch, 4}, {Press::Master, 5}, {Press::Look, 8}};
    std::vector<Action> actions;
    for (int k = 0; k < count; ++k) {
        const Press press = testsupport::PickWeighted(random, weights);
        int argument = 0;
        if (press == Press::HalfHour)
            argument = 20 + pick(2);
        else if (press == Press::TimeSearch)
            argument = pick(34);
        else if (press == Press::Master)
            argument = pick(8);
        // Some looks are long enough to watch a few seconds of paced play.
        const int thenMs = press == Press::Look ? 1000 + pick(2500) : pick(8) == 0 ? 0 : pick(250);
        actions.push_back({press, argument, thenMs});
    }
    return actions;
}

std::string ActionList(const std::vector<Action>& actions)
{
    std::string list;
    for (std::size_t k = 0; k < actions.size(); ++k) {
        const Action& a = actions[k];
        list += std::to_string(k) + ":" + PressName(a.press);
        if (a.press == Press::HalfHour || a.press == Press::TimeSearch || a.press == Press::Master)
            list += "(" + std::to_string(a.argument) + ")";
        list += "+" + std::to_string(a.thenMs) + (k % 8 == 7 ? "\n" : " ");
    }
    return list;
}

// Eight cameras over 10:29:40 to 10:30:14, so that the play-back crosses a
// half-hour: staggered starts and ends, gaps, a camera whose first file
// cannot be opened, one whose middle and one whose last file cannot, a key
// frame that does not decode, and a camera that begins in the next
// half-hour. An operator presses the buttons at random moments; after each
// press what must follow is checked:
// - a press returns (nothing hangs) and nothing crashes;
// - after Play or a start, a camera moves within a second whenever any
//   camera has frames ahead;
// - while playing, every camera with frames well inside the span the others
//   showed moves too (a camera whose file cannot be opened is black for
//   that file only);
// - after Pause or Stop, no camera shows more than the frame it had in hand.
// The seed and the whole action list are printed first, so a run that the
// sanitizers or a crash end names how to repeat it.
class RandomOperator : public PlaybackGaps {
protected:
    // Each promise holds within a second; the rest is what a loaded machine
    // with the sanitizers may take from the threads.
    static constexpr int kMoveMs = 1000 + 5000;
    static constexpr int kPressMs = 15000;
    static constexpr int kDamaged = 5;
    static constexpr int kThroughout = 7;
    static constexpr int kCameras = 8;

    void Record()
    {
        t0 = LocalTime(2026, 12, 14, 10, 29, 40);
        const std::vector<Segment> segments = {
            {0, "F.Cam0", t0, 9},           {0, "F.Cam0", t0 + 14, 8}, // the first master breaks off
            {1, "F.Cam1", t0 + 2, 16},                                  // staggered
            {2, "F.Cam2", t0 + 4, 4},       {2, "F.Cam2", t0 + 8, 4},  {2, "F.Cam2", t0 + 12, 8},
            {3, "F.Cam3", t0 + 1, 4},       {3, "F.Cam3", t0 + 5, 10}, // first file without index
            {4, "F.Cam4", t0 + 24, 8},                                  // the next half-hour
            {5, "F.Cam5", t0 + 3, 12},                                  // a key frame that does not decode
            {6, "F.Cam6", t0 + 6, 5},       {6, "F.Cam6", t0 + 11, 6},  // last file deleted
            {7, "F.Cam7", t0, 34},                                      // the whole span
        };
        Open(segments, 9);
        ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[6]) + "i"));
        ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[4]) + "i"));
        ASSERT_TRUE(fs::remove(SegmentFile(dir.path(), segments[11])));
        playbacktest::DamageKeyFrame(SegmentFile(dir.path(), segments[9]), 4);
        for (int ch = 0; ch < kCameras; ++ch) {
            recorded[ch] = RecordedTimes(dir.path(), ch);
            keyFrames[ch] = RecordedTimes(dir.path(), ch, true);
        }
        // The first file of each camera a rewind can reach: one without its
        // index is passed over.
        for (auto s = segments.rbegin(); s != segments.rend(); ++s) {
            const std::string movie = SegmentFile(dir.path(), *s);
            if (fs::exists(movie) && fs::exists(movie + "i"))
                firstFile[s->channel] = fs::path(movie).filename().string();
        }
    }

    // Whether a camera other than the damaged one has a frame after (before,
    // `back`) both the play-back time and its own place by more than
    // `marginMs`: a key frame in fast play, which reads nothing else. A
    // camera's place is where a search put its reader or the frame it
    // showed last; a camera far ahead of the others holds its frame until
    // its time, and a press that passes through a pause drops it.
    bool FramesAhead(int mode, int64_t marginMs) const
    {
        const bool back = mode == PLAY_REWINDING;
        for (int ch = 0; ch < kCameras; ++ch) {
            if (ch == kDamaged)
                continue;
            // Rewinding faster passes key frames unseen, and the start of a
            // camera's first file is reported without a picture of it: a
            // camera may be at its start with its last picture seconds on.
            if (back && AtItsStart(ch))
                continue;
            const std::vector<int64_t>& times = mode == PLAY_PLAYING ? recorded[ch] : keyFrames[ch];
            if (times.empty())
                continue;
            if (back ? times.front() < std::min(position, place[ch]) - marginMs
                     : times.back() > std::max(position, place[ch]) + marginMs)
                return true;
        }
        return false;
    }

    bool AtItsStart(int ch) const
    {
        const CLocalPlayback::ChannelView v = engine().View(ch);
        return v.hasReader && v.endFlag == CMovieFileReader::END_AT_START &&
               fs::path(v.path).filename().string() == firstFile[ch];
    }

    static bool Idle(int mode) { return mode == PLAY_STOPPED || mode == PLAY_PAUSED; }

    // What each camera's play-back holds, for a failure's message.
    std::string Describe() const
    {
        std::string text = "mode " + std::to_string(playback::state.load()) + " speed " +
                           std::to_string(playback::speed.load()) + " master " +
                           std::to_string(playback::masterChannel.load()) + " reference " +
                           std::to_string(playback::localReference.seconds.load()) + "\n";
        for (int ch = 0; ch < kCameras; ++ch) {
            const CLocalPlayback::ChannelView v = engine().View(ch);
            text += "  camera " + std::to_string(ch) + ": " + (v.hasReader ? fs::path(v.path).filename().string() : "-") +
                    " end " + std::to_string(v.endFlag) + (v.threadRunning ? " running" : " stopped") + " last " +
                    std::to_string(engine().ShownFrameTimeMs(ch)) + " place " + std::to_string(place[ch]) + " shown " +
                    std::to_string(engine().ShownTimes(ch).size()) + "\n";
        }
        return text;
    }

    uint64_t AllShown() const
    {
        uint64_t n = 0;
        for (int ch = 0; ch < kCameras; ++ch)
            n += engine().FramesShown(ch);
        return n;
    }
    CLocalPlayback& engine() const { return ctrl->LocalPlayback(); }

    void Do(const Action& a)
    {
        switch (a.press) {
        case Press::Play: ctrl->Invoke(DISPID_PlayFile, {Variant::Long(1)}, &r); break;
        case Press::FastForward: ctrl->Invoke(DISPID_PlayFile, {Variant::Long(2)}, &r); break;
        case Press::Rewind: ctrl->Invoke(DISPID_PlayFile, {Variant::Long(3)}, &r); break;
        case Press::Pause: ctrl->Invoke(DISPID_PauseFile, {}, &r); break;
        case Press::Stop: ctrl->Invoke(DISPID_StopFile, {}, &r); break;
        case Press::Master: ctrl->Invoke(DISPID_MouseDbClk, {Variant::Short(static_cast<int16_t>(a.argument))}, &r); break;
        case Press::HalfHour:
        case Press::TimeSearch: {
            const std::time_t start = a.press == Press::HalfHour ? LocalTime(2026, 12, 14, 10, 30 * (a.argument - 20), 0)
                                                                 : t0 + a.argument;
            playbacktest::PlayFrom(ctrl, start);
            position = std::max<int64_t>(start, t0) * int64_t{1000};
            place.fill(position);
            break;
        }
        case Press::Look: break;
        }
    }

    // The frames shown since `before`: the span the camera that records
    // throughout showed and which cameras moved. The play-back time becomes
    // the latest (earliest, rewinding) of them and each camera's place the
    // last it showed. A rewind after the end pauses while it seeks back and
    // then rewinds: the mode the window ended in tells the direction.
    struct Window {
        int64_t first = INT64_MAX, last = INT64_MIN;
        std::array<bool, kCameras> moved{};
    };
    Window Follow(const std::vector<std::size_t>& before, int pressedMode)
    {
        Window w;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int ch = 0; ch < kCameras; ++ch) {
            const std::vector<int64_t> times = engine().ShownTimes(ch);
            for (std::size_t i = before[ch]; i < times.size(); ++i) {
                lo = std::min(lo, times[i]);
                hi = std::max(hi, times[i]);
                if (ch == kThroughout) {
                    w.first = std::min(w.first, times[i]);
                    w.last = std::max(w.last, times[i]);
                }
                w.moved[ch] = true;
            }
            if (w.moved[ch])
                place[ch] = times.back();
        }
        const int now = playback::state.load();
        const bool back = now == PLAY_REWINDING || (Idle(now) && pressedMode == PLAY_REWINDING);
        if (lo <= hi)
            position = back ? lo : hi;
        return w;
    }

    // Runs one seed's actions, checking after each what must follow.
    void Run(uint32_t seed, int count)
    {
        const std::vector<Action> actions = OperatorActions(seed, count);
        std::printf("random operator seed %u (repeat with VYR_RANDOM_OPERATOR_SEED=%u), %d actions:\n%s\n", seed, seed,
                    count, ActionList(actions).c_str());
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        engine().KeepShownTimes(true);
        playbacktest::StartPlaybackOfDay(ctrl, dir.path(), LocalTime(2026, 12, 14, 10, 0, 0));
        position = t0 * int64_t{1000};
        place.fill(position);
        for (std::size_t k = 0; k < actions.size() && !HasFatalFailure(); ++k) {
            const Action& a = actions[k];
            SCOPED_TRACE("action " + std::to_string(k) + " " + PressName(a.press));
            const std::vector<std::size_t> before = ShownCounts(kCameras);
            QElapsedTimer pressed;
            pressed.start();
            Do(a);
            ASSERT_LT(pressed.elapsed(), kPressMs) << "the press did not return";
            const int mode = playback::state.load();
            // What moved while the press ran counts: a rewind near the start
            // may reach it before the press returns.
            Follow(before, mode);
            const std::array<int64_t, kCameras> placeAtPress = place;
            const std::vector<std::size_t> afterPress = ShownCounts(kCameras);
            QElapsedTimer sincePress;
            sincePress.start();
            if (a.press == Press::Pause || a.press == Press::Stop) {
                // The frame a thread held when the press came may still show.
                std::array<uint64_t, kCameras> held{};
                for (int ch = 0; ch < kCameras; ++ch)
                    held[ch] = engine().FramesShown(ch) + 1;
                PumpFor(std::max(a.thenMs, 60));
                for (int ch = 0; ch < kCameras; ++ch)
                    EXPECT_LE(engine().FramesShown(ch), held[ch]) << "camera " << ch << " moved after " << PressName(a.press);
            } else if ((mode == PLAY_PLAYING || mode == PLAY_FAST_FORWARD || mode == PLAY_REWINDING) &&
                       a.press != Press::Master && a.press != Press::Look && FramesAhead(mode, 3000)) {
                const uint64_t shown = AllShown();
                QElapsedTimer waited;
                waited.start();
                // Or, rewinding, every camera with frames ahead reaches its
                // start without showing one.
                EXPECT_TRUE(PumpUntil([&] { return AllShown() > shown || !FramesAhead(mode, 3000); }, kMoveMs))
                    << "nothing moved after " << PressName(a.press) << " at " << position << "\n" << Describe() << RecentPresses();
                PumpFor(std::max<int>(0, a.thenMs - static_cast<int>(waited.elapsed())));
            } else {
                PumpFor(a.thenMs);
            }
            // In play, every camera with frames well inside the span the
            // camera that records throughout showed since the press returned
            // (before, a rewind or fast play may still have shown its last
            // frames) must have shown some of them: that one is never out of
            // step.
            const Window w = Follow(afterPress, mode);
            Remember(k, a, mode, before);
            const int64_t first = w.first, last = w.last;
            const std::array<bool, kCameras>& moved = w.moved;
            // A camera behind the master catches up at once, so only a span
            // shown at about the recording's own pace says where play was.
            const bool paced = last - first <= sincePress.elapsed() + 500;
            if (mode == PLAY_PLAYING && playback::state.load() == PLAY_PLAYING && first <= last && last - first > 2500 &&
                paced)
                for (int ch = 0; ch < kCameras; ++ch) {
                    // A camera that had shown frames past the span's start
                    // is ahead of the master and waits for its time.
                    if (ch == kDamaged || moved[ch] || placeAtPress[ch] > first)
                        continue;
                    const auto inside = std::find_if(recorded[ch].begin(), recorded[ch].end(),
                                                     [&](int64_t t) { return t > first + 1000 && t < last - 1000; });
                    EXPECT_TRUE(inside == recorded[ch].end())
                        << "camera " << ch << " showed nothing while camera " << kThroughout << " played " << first
                        << " to " << last
                        << "; it has a frame of " << *inside << "\n" << Describe();
                }
        }
        QElapsedTimer ended;
        ended.start();
        ctrl->Invoke(DISPID_EndPlayFile, {}, &r);
        EXPECT_LT(ended.elapsed(), kPressMs) << "the play-back did not end";
        std::printf("random operator seed %u done\n", seed);
        std::fflush(stdout);
    }

    // Per press: the mode, the master, the play-back time (ms from t0) and
    // what each camera showed (ms from t0, how many) and its end flag, so
    // that a failure says how play came to where it was.
    std::vector<std::string> history;
    void Remember(std::size_t k, const Action& a, int mode, const std::vector<std::size_t>& before)
    {
        std::string line = std::to_string(k) + ":" + PressName(a.press) + " mode " + std::to_string(mode) + "->" +
                           std::to_string(playback::state.load()) + " master " +
                           std::to_string(playback::masterChannel.load()) + " at " +
                           std::to_string(position - t0 * 1000) + " |";
        for (int ch = 0; ch < kCameras; ++ch) {
            const std::vector<int64_t> times = engine().ShownTimes(ch);
            line += " " + std::to_string(ch) + ":";
            if (times.size() > before[ch])
                line += std::to_string(times[before[ch]] - t0 * 1000) + ".." + std::to_string(times.back() - t0 * 1000) +
                        "(" + std::to_string(times.size() - before[ch]) + ")";
            line += "e" + std::to_string(engine().View(ch).endFlag);
        }
        history.push_back(line);
    }
    std::string RecentPresses() const
    {
        std::string text = "the last presses:\n";
        for (std::size_t i = history.size() > 12 ? history.size() - 12 : 0; i < history.size(); ++i)
            text += "  " + history[i] + "\n";
        return text;
    }
    std::time_t t0 = 0;
    std::array<std::vector<int64_t>, kCameras> recorded, keyFrames;
    std::array<std::string, kCameras> firstFile;
    std::array<int64_t, kCameras> place{};
    int64_t position = 0;
};

// The suite's seeds, each a test of its own so that they run side by side:
// 200 presses take 80-105 s on the sanitizer build beside other work (a
// press and its look take about 0.4 s). Seeds named by the environment run
// 300 presses each, in the test of seed 1 only.
class RandomOperatorSeed : public RandomOperator, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RandomOperatorSeed, EveryPressIsFollowedByWhatMustFollowIt)
{
    const std::vector<uint32_t> suite = {GetParam()};
    const std::vector<uint32_t> seeds = testsupport::RandomOperatorSeeds(suite);
    if (seeds != suite && GetParam() != 1)
        GTEST_SKIP() << "the environment's seeds run in the test of seed 1";
    Record();
    for (uint32_t seed : seeds)
        Run(seed, seeds == suite ? 200 : 300);
}

INSTANTIATE_TEST_SUITE_P(Suite, RandomOperatorSeed, ::testing::Values(1u, 2u, 3u));

} // namespace
