/*
 * Builds recordings on disk, damages them, and drives a control's playback and recording calls for
 * the playback tests. WriteRecordings feeds cycled encoded frames through the recording writer
 * under a fake clock, then stamps each movie and its "i" index with the time in its last frame
 * header. KeepFileTimes keeps those stamps across the damage helpers. DayPattern and SlotOf turn a
 * time into the day search's pattern and the start slot, which StartPlaybackOfDay and PlayFrom
 * pass on. All local-time results depend on the process time zone, so it has to be set before
 * recordings are written and read.
 */
#include "PlaybackFixture.h"

#include "MessageHost.h"
#include "RecordTestSupport.h"

#include "control/CVyrdaxCtrl.h"

#include "control/record/MovieFormat.h"
#include "control/record/RecordingWriter.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace playbacktest {

namespace fs = std::filesystem;
using platform::Variant;
using recordtest::LocalTime;

void WriteRecordings(const std::string& directory, const std::vector<Segment>& segments, int fps)
{
    recordtest::FakeClock clock;
    vyrdax::RecordingWriter::Notices notices;
    notices.stopped = [](int) {};
    notices.fileError = [](int) {};
    vyrdax::RecordingWriter writer(notices, clock.clock());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    for (const Segment& s : segments) {
        // The clock restarts at each segment's start, so the file name and the first frame's time
        // both come from s.start.
        clock.seconds = s.start;
        clock.milliseconds = 0;
        writer.StartRecord(true, directory, vyrmovie::RecordingFileName(s.prefix, Local(s.start), s.channel), s.prefix,
                           s.channel);
        // Each pass advances the clock by 1000 / fps ms, so a 20 s segment at 10 fps writes 200
        // frames; frames cycle by k modulo the set's size.
        for (int k = 0; clock.seconds.load() < s.start + s.seconds; ++k) {
            const recordtest::Frame& f = frames[static_cast<std::size_t>(k) % frames.size()];
            writer.WriteRecordFrame(s.channel, f.bytes.data(),
                                    recordtest::MakeInfo(f, s.channel, 352, 240, static_cast<uint32_t>(k % 10)));
            clock.advanceMs(1000 / fps);
        }
        writer.StopRecord(true, s.channel);
    }
    // The walk runs only once every segment has stopped; non-mp4 files and movies without frames
    // are skipped.
    for (const auto& entry : fs::recursive_directory_iterator(directory)) {
        const std::string path = entry.path().string();
        if (entry.path().extension() != ".mp4")
            continue;
        const recordtest::ParsedMovie movie = recordtest::ParseMovie(path);
        if (movie.frames.empty())
            continue;
        // Bytes 24..27 of the last frame's header are read as little-endian signed seconds and
        // used as both access and modification time.
        const std::time_t last = static_cast<int32_t>(recordtest::LE32(movie.frames.back().header + 24));
        struct timeval times[2] = {{last, 0}, {last, 0}};
        ::utimes(path.c_str(), times);
        ::utimes((path + "i").c_str(), times);
    }
}

std::vector<Segment> YearEndSegments()
{
    return {
        {0, "F.Cam0", LocalTime(2026, 12, 31, 10, 0, 0), 20},
        {0, "F.Cam0", LocalTime(2026, 12, 31, 10, 0, 30), 20},
        {0, "F.Cam0", LocalTime(2026, 12, 31, 10, 40, 0), 20},
        {0, "F.Cam0", LocalTime(2026, 12, 31, 23, 50, 0), 20},
        {0, "F.Cam0", LocalTime(2027, 1, 1, 0, 10, 0), 20},
        {1, "M.Cam1", LocalTime(2026, 12, 31, 10, 0, 5), 20},
        {2, "S.Cam2", LocalTime(2026, 12, 31, 10, 20, 0), 10},
        {3, "R.Cam3", LocalTime(2026, 12, 31, 10, 0, 2), 10},
        {4, "F.Cam4", LocalTime(2026, 12, 31, 10, 0, 4), 6},
    };
}

std::vector<Segment> StaggeredSegments(std::time_t from, int seconds)
{
    std::vector<Segment> segments;
    // Camera ch starts 3·ch seconds late and runs 3·ch seconds less: with from = 1000 and seconds
    // = 20, camera 3 runs from 1009 for 11 s and ends at 1020 like the others.
    for (int ch = 0; ch < 4; ++ch)
        segments.push_back({ch, "F.Cam" + std::to_string(ch), from + 3 * ch, seconds - 3 * ch});
    return segments;
}

std::tm Local(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string SegmentFile(const std::string& directory, const Segment& s)
{
    const std::tm local = Local(s.start);
    return vyrmovie::DayDirectory(directory, local) + "/" + vyrmovie::RecordingFileName(s.prefix, local, s.channel);
}

std::string DayPattern(std::time_t t)
{
    const std::tm local = Local(t);
    char pattern[64];
    // tm_year counts from 1900 and tm_mon from 0, so 31 Dec 2026 gives "*.20261231.*.mp4".
    std::snprintf(pattern, sizeof pattern, "*.%04d%02d%02d.*.mp4", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return pattern;
}

int SlotOf(std::time_t t)
{
    const std::tm local = Local(t);
    // Two slots an hour: 10:29 gives 20, 10:30 gives 21 and 23:59 gives 47.
    return local.tm_hour * 2 + (local.tm_min > 29);
}

void StartPlaybackOfDay(vyrdax::CVyrdaxCtrl* ctrl, const std::string& directory, std::time_t start)
{
    // Each byte is widened to one UTF-16 unit, which is right only for ASCII paths and patterns.
    auto text = [](const std::string& s) { return Variant::String(std::u16string(s.begin(), s.end())); };
    Variant r;
    // Backup mode is set before the day search, whose result is checked; the mode call's result is
    // not.
    ctrl->Invoke(vyrdax::DISPID_SetBackupMode, {Variant::Short(1)}, &r);
    EXPECT_EQ(ctrl->Invoke(vyrdax::DISPID_GetTimeDataL, {text(directory), text(DayPattern(start))}, &r),
              platform::S_OK);
    PlayFrom(ctrl, start);
}

void PlayFrom(vyrdax::CVyrdaxCtrl* ctrl, std::time_t start)
{
    Variant r;
    // The slot comes from the same start time, so slot and time always agree.
    ctrl->Invoke(vyrdax::DISPID_StartLocalPlayback,
                 {Variant::Short(static_cast<int16_t>(SlotOf(start))), Variant::Long(static_cast<int32_t>(start))},
                 &r);
}

recordtest::ParsedMovie ParseBackup(const std::string& folder, int slot)
{
    // The layout is a recording's: a copy named the recording way.
    const std::string copy = folder + "/check" + std::to_string(slot) + ".mp4";
    // overwrite_existing lets a second call for the same slot replace the earlier copies.
    fs::copy_file(vyrmovie::BackupMovieFile(folder, slot), copy, fs::copy_options::overwrite_existing);
    fs::copy_file(vyrmovie::BackupIndexFile(folder, slot), copy + "i", fs::copy_options::overwrite_existing);
    // The parser finds the index as the movie path plus "i", which is why both copies are named
    // that way.
    recordtest::ParsedMovie movie = recordtest::ParseMovie(copy);
    fs::remove(copy);
    fs::remove(copy + "i");
    return movie;
}

bool Black(const QImage& image)
{
    // Only every fifth pixel in each direction is sampled, 160 by 120 of an 800x600 picture; an
    // empty image counts as black.
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x < image.width(); x += 5)
            if (qGray(image.pixel(x, y)) > 30)
                return false;
    return true;
}

std::time_t RecordFromSimulator(const std::string& directory, int port, int channels, int seconds)
{
    using testsupport::PumpUntil;
    testsupport::MessageHost host;
    auto* ctrl = new vyrdax::CVyrdaxCtrl(&host);
    ctrl->setDispChannel(16);
    for (int ch = 0; ch < channels; ++ch)
        ctrl->SetConnectInfo("Cam" + std::to_string(ch), "Guest", "", "", "127.0.0.1", static_cast<int16_t>(port), 1,
                             static_cast<int16_t>(ch + 1), 0, static_cast<int16_t>(ch));
    for (int ch = 0; ch < channels; ++ch)
        EXPECT_TRUE(ctrl->Connect(static_cast<int16_t>(ch)));
    // Waits up to 20 s for one video-started message per channel before recording begins.
    EXPECT_TRUE(PumpUntil([&] { return host.Count(vyrdax::WM_VIDEO_STARTED) == channels; }, 20000));
    // Taken after the connections are up; it names every channel's file and is returned to the
    // caller.
    const std::time_t began = std::time(nullptr);
    for (int ch = 0; ch < channels; ++ch) {
        const std::string prefix = "F.Cam" + std::to_string(ch);
        ctrl->StartRecord(directory, vyrmovie::RecordingFileName(prefix, Local(began), ch), prefix, 0,
                          static_cast<int16_t>(ch));
    }
    // For `seconds`, and on until every channel has brought a second's
    // frames (each one recorded as it comes), however few a loaded machine
    // lets the simulator send meanwhile.
    std::vector<uint64_t> atStart;
    for (int ch = 0; ch < channels; ++ch)
        atStart.push_back(ctrl->Channel(ch).framesShown.load());
    // The wall-clock span must pass first; then each channel must show 30 frames more than it had
    // when recording started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    EXPECT_TRUE(PumpUntil(
        [&] {
            if (std::chrono::steady_clock::now() < until)
                return false;
            for (int ch = 0; ch < channels; ++ch)
                if (ctrl->Channel(ch).framesShown.load() < atStart[static_cast<std::size_t>(ch)] + 30)
                    return false;
            return true;
        },
        seconds * 1000 + 120000))
        << "a channel brought too few frames";
    for (int ch = 0; ch < channels; ++ch)
        ctrl->StopRecord(static_cast<int16_t>(ch));
    // The control is released rather than deleted.
    ctrl->Release();
    return began;
}

namespace {

// Keeps a file's times over a change: the catalogue places a recording in
// its half-hours by its last-write time.
struct KeepFileTimes {
    // The times are taken before any change; the destructor puts back access and modification
    // times to the nanosecond.
    explicit KeepFileTimes(std::string path) : path_(std::move(path)) { ::stat(path_.c_str(), &st_); }
    ~KeepFileTimes()
    {
        const struct timespec times[2] = {st_.st_atim, st_.st_mtim};
        ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
    }
    std::string path_;
    struct stat st_ {};
};

} // namespace

void DamageKeyFrame(const std::string& moviePath, int keyFrame, bool zeroRecord)
{
    // Declared first, so the times are restored on every return, including a failed ASSERT.
    const KeepFileTimes times(moviePath);
    const recordtest::ParsedMovie movie = recordtest::ParseMovie(moviePath);
    int seen = 0;
    for (const recordtest::ParsedFrame& f : movie.frames) {
        // seen counts only key frames: keyFrame 1 picks the second key frame, whatever lies
        // between.
        if (!f.key || seen++ != keyFrame)
            continue;
        std::fstream file(moviePath, std::ios::in | std::ios::out | std::ios::binary);
        // Noise starts 32 bytes past the frame's offset, after its header; zeroing starts at the
        // offset itself.
        file.seekp(static_cast<std::streamoff>(f.offset + (zeroRecord ? 0 : 32)));
        // Zeroing covers the 32 header bytes plus the payload; noise covers the payload alone, as
        // 0x5a bytes.
        const std::string noise(f.length + (zeroRecord ? 32 : 0), zeroRecord ? '\0' : '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
        ASSERT_TRUE(file.good()) << moviePath;
        return;
    }
    // Reached only when the movie holds fewer than keyFrame + 1 key frames.
    FAIL() << moviePath << " has no key frame " << keyFrame;
}

void DamageLengthField(const std::string& moviePath, int frame)
{
    const KeepFileTimes times(moviePath);
    const recordtest::ParsedMovie movie = recordtest::ParseMovie(moviePath);
    ASSERT_LT(static_cast<std::size_t>(frame), movie.frames.size()) << moviePath;
    const recordtest::ParsedFrame& f = movie.frames[static_cast<std::size_t>(frame)];
    uint8_t word[4];
    // Only the header's second word, at byte 4, changes: kLengthMask's bits are ORed in and that
    // word alone is written back.
    std::memcpy(word, f.header + 4, 4);
    vyrmovie::WriteLE32(word, vyrmovie::ReadLE32(word) | vyrmovie::kLengthMask);
    std::fstream file(moviePath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(f.offset + 4));
    file.write(reinterpret_cast<const char*>(word), sizeof word);
    ASSERT_TRUE(file.good()) << moviePath;
}

} // namespace playbacktest
