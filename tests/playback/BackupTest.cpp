// Backups of recorded time ranges: which frames are copied, the checksummed
// file header (checked by Python's zlib), the folder, the host messages, and
// a disk that fills up.
#include "MessageHost.h"
#include "PlaybackFixture.h"
#include "RecordTestSupport.h"

#include "control/CVyrdaxCtrl.h"
#include "control/backup/CBackupMaker.h"
#include "control/backup/CBackupRuns.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <fcntl.h>
#include <set>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace vyrdax;
using platform::Variant;
using playbacktest::Local;
using recordtest::LocalTime;
using recordtest::LE32;
using recordtest::RunCommand;
using testsupport::MessageHost;
using testsupport::PumpUntil;

// A backup movie file read by its byte layout: the frames behind the 32-byte
// header, and the index beside it (".m4i").
struct BackupFile {
    bool ok = false;
    uint8_t header[32] = {};
    std::vector<recordtest::ParsedFrame> frames;
    std::vector<uint32_t> indexOffsets;
};

BackupFile ReadBackup(const std::string& folder, int slot)
{
    const recordtest::ParsedMovie m = playbacktest::ParseBackup(folder, slot);
    BackupFile b{m.ok && m.indexOk, {}, m.frames, m.indexOffsets};
    std::copy(m.fileHeader, m.fileHeader + 32, b.header);
    return b;
}

// The frames of a recording from the first key frame at or after `start` to
// the last frame not after `end`.
std::vector<recordtest::ParsedFrame> Expected(const std::string& movie, std::time_t start, std::time_t end)
{
    const recordtest::ParsedMovie m = recordtest::ParseMovie(movie);
    std::vector<recordtest::ParsedFrame> out;
    bool started = false;
    for (const auto& f : m.frames) {
        const std::time_t t = static_cast<int32_t>(LE32(f.header + 24));
        started = started || (f.key && t >= start);
        if (!started)
            continue;
        if (t > end)
            break;
        out.push_back(f);
    }
    return out;
}

// The backup file of `slot` in `folder`, which must be whole and hold the
// `expected` frames of a recording, stamped with the slot.
BackupFile ExpectSameFrames(const std::string& folder, int slot, const std::vector<recordtest::ParsedFrame>& expected)
{
    const BackupFile b = ReadBackup(folder, slot);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.frames.size(), expected.size());
    for (std::size_t k = 0; k < std::min(b.frames.size(), expected.size()); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b.frames[k].payload, expected[k].payload);
        EXPECT_EQ(b.frames[k].header[12], expected[k].header[12] - 100); // year from 2000
        EXPECT_EQ(b.frames[k].header[30] | b.frames[k].header[31] << 8, slot);
        EXPECT_EQ(std::memcmp(b.frames[k].header + 13, expected[k].header + 13, 17), 0);
    }
    return b;
}

// movdump's output for a backup movie file, whose exit status must be `status`.
std::string Movdump(const std::string& movie, int expectedStatus = 0)
{
    int status = -1;
    const std::string dump = RunCommand(std::string(MOVDUMP_PATH) + " --quiet " + movie, &status);
    EXPECT_EQ(status, expectedStatus) << dump;
    return dump;
}

Variant Text(const std::string& s) { return Variant::String(std::u16string(s.begin(), s.end())); }

// A file's bytes; none if it cannot be read.
std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool SameBytes(const std::string& a, const std::string& b)
{
    const std::string bytes = Contents(a);
    return !bytes.empty() && bytes == Contents(b);
}

bool PythonCrcHolds(const std::string& path)
{
    int status = -1;
    const std::string out = RunCommand("python3 -c \"import zlib,sys; h=open(sys.argv[1],'rb').read(32); "
                                "print(zlib.crc32(h[:24], 0xFFFFFFFF) ^ 0xFFFFFFFF == int.from_bytes(h[28:32], "
                                "'little'))\" " + path,
                                &status);
    return status == 0 && out == "True\n";
}

class Backup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zone_ = new recordtest::ScopedTimeZone("UTC");
        recordings_ = new recordtest::TempDir;
        playbacktest::WriteRecordings(recordings_->path(), playbacktest::YearEndSegments());
    }
    static void TearDownTestSuite()
    {
        delete recordings_;
        delete zone_;
    }
    static std::string Recording(const std::string& name)
    {
        return recordings_->path() + "/" + name.substr(7, 4) + "-" + name.substr(11, 2) + "-" + name.substr(13, 2) +
               "/" + name;
    }

    // A folder holds the whole range from `from` to `to`: every channel
    // frame for frame as the backup maker copies it alone, each movie file
    // with its index and whole to movdump, and the player and the decoder
    // library beside them. The channels it holds.
    int ExpectComplete(const std::string& folder, std::time_t from, std::time_t to)
    {
        recordtest::TempDir made;
        EXPECT_TRUE(CBackupMaker(recordings_->path(), from, to).Run(made.path(), stop));
        int channels = 0;
        for (int slot = 0; slot < 64; ++slot) {
            SCOPED_TRACE(slot);
            const std::string movie = vyrmovie::BackupMovieFile(folder, slot);
            EXPECT_EQ(fs::exists(movie), fs::exists(vyrmovie::BackupMovieFile(made.path(), slot)));
            EXPECT_EQ(fs::exists(vyrmovie::BackupIndexFile(folder, slot)), fs::exists(movie));
            if (!fs::exists(movie))
                continue;
            ++channels;
            const BackupFile b = ReadBackup(folder, slot), alone = ReadBackup(made.path(), slot);
            EXPECT_TRUE(b.ok);
            EXPECT_TRUE(alone.ok);
            EXPECT_FALSE(b.frames.empty());
            EXPECT_EQ(b.frames.size(), alone.frames.size());
            for (std::size_t k = 0; k < std::min(b.frames.size(), alone.frames.size()); ++k) {
                EXPECT_EQ(b.frames[k].payload, alone.frames[k].payload) << k;
                EXPECT_EQ(std::memcmp(b.frames[k].header, alone.frames[k].header, 32), 0) << k;
            }
            EXPECT_EQ(b.indexOffsets, alone.indexOffsets);
            Movdump(movie);
        }
        const std::string library = CBackupRuns::DecoderLibraryPath();
        EXPECT_TRUE(SameBytes(folder + "/" + fs::path(library).filename().string(), library)) << library;
        EXPECT_TRUE(SameBytes(folder + "/ZoPlayer", ZOPLAYER_PROGRAM));
        return channels;
    }

    static recordtest::ScopedTimeZone* zone_;
    static recordtest::TempDir* recordings_;
    recordtest::TempDir out;
    std::atomic<bool> stop{false};
};

recordtest::ScopedTimeZone* Backup::zone_ = nullptr;
recordtest::TempDir* Backup::recordings_ = nullptr;

TEST_F(Backup, ARangeWithinADayCopiesFromTheFirstKeyFrameAtItsStartToTheLastFrameBeforeItsEnd)
{
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 3), end = LocalTime(2026, 12, 31, 10, 0, 12);
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(out.path(), stop));

    const auto expected = Expected(Recording("F.Cam0.20261231.100000.00.mp4"), start, end);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(expected.front().key);
    EXPECT_EQ(static_cast<std::time_t>(static_cast<int32_t>(LE32(expected.front().header + 24))), start);
    const BackupFile b = ExpectSameFrames(out.path(), 0, expected);
    // The file header is the first frame's header with the save time and the checksum.
    EXPECT_EQ(std::memcmp(b.header, expected.front().header, 16), 0);
    EXPECT_EQ(std::memcmp(b.header + 22, expected.front().header + 22, 6), 0);
    EXPECT_TRUE(PythonCrcHolds(vyrmovie::BackupMovieFile(out.path(), 0)));
    // Channels with frames in the range get their files; one without none.
    EXPECT_TRUE(fs::exists(vyrmovie::BackupMovieFile(out.path(), 1)));
    EXPECT_TRUE(fs::exists(vyrmovie::BackupMovieFile(out.path(), 3)));
    EXPECT_FALSE(fs::exists(vyrmovie::BackupMovieFile(out.path(), 2)));
    EXPECT_FALSE(fs::exists(vyrmovie::BackupIndexFile(out.path(), 2)));

    // movdump takes the backup files as they are.
    for (int slot : {0, 1, 3}) {
        const std::string dump = Movdump(vyrmovie::BackupMovieFile(out.path(), slot));
        EXPECT_NE(dump.find("authentic"), std::string::npos) << dump;
    }
}

TEST_F(Backup, AStartAfterAFilesLastKeyFrameCopiesNothingOfIt)
{
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 20), end = LocalTime(2026, 12, 31, 10, 0, 29);
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(out.path(), stop));
    EXPECT_FALSE(fs::exists(vyrmovie::BackupMovieFile(out.path(), 0)));
    // Channel 1 runs to 10:00:25.
    ExpectSameFrames(out.path(), 1, Expected(Recording("M.Cam1.20261231.100005.01.mp4"), start, end));
}

// A stage hook of the backup maker for as long as the object lives.
struct ScopedStageHook {
    explicit ScopedStageHook(CBackupMaker::StageHook hook) { CBackupMaker::SetStageHookForTests(hook); }
    ~ScopedStageHook() { CBackupMaker::SetStageHookForTests(nullptr); }
};

// Key frames of channel 0's movie file on disk that its index on disk lacks,
// the most found when a part's movie file was closed.
int unindexedAtClose = -1;
void CountUnindexed(CBackupMaker::Stage stage, int channel, const std::string& folder)
{
    if (stage != CBackupMaker::Stage::Index || channel != 0)
        return;
    const BackupFile b = ReadBackup(folder, 0);
    EXPECT_TRUE(b.ok);
    const int keys = static_cast<int>(std::count_if(b.frames.begin(), b.frames.end(), [](auto& f) { return f.key; }));
    unindexedAtClose = std::max(unindexedAtClose, keys - static_cast<int>(b.indexOffsets.size()));
}

TEST_F(Backup, TwoFilesOfAChannelGiveOneFileWithOneHeader)
{
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 0), end = LocalTime(2026, 12, 31, 10, 0, 59);
    const ScopedStageHook hook(&CountUnindexed);
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(out.path(), stop));
    // The index on disk follows each block of the movie file on disk.
    EXPECT_EQ(unindexedAtClose, 0);
    auto expected = Expected(Recording("F.Cam0.20261231.100000.00.mp4"), start, end);
    const auto second = Expected(Recording("F.Cam0.20261231.100030.00.mp4"), start, end);
    expected.insert(expected.end(), second.begin(), second.end());
    const BackupFile b = ExpectSameFrames(out.path(), 0, expected);
    EXPECT_EQ(b.indexOffsets.size(),
              static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(), [](auto& f) { return f.key; })));
    EXPECT_EQ(b.indexOffsets.front(), 32u);
}

TEST_F(Backup, ASecondRunIntoTheSameFolderFailsAndLeavesTheFirstRunsFilesAsTheyWere)
{
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 0), end = LocalTime(2026, 12, 31, 10, 0, 59);
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(out.path(), stop));
    const BackupFile first = ReadBackup(out.path(), 0);
    EXPECT_FALSE(CBackupMaker(recordings_->path(), start + 5, end).Run(out.path(), stop));
    const BackupFile after = ReadBackup(out.path(), 0);
    EXPECT_TRUE(after.ok);
    EXPECT_EQ(after.frames.size(), first.frames.size());
    EXPECT_EQ(after.indexOffsets, first.indexOffsets);
}

TEST_F(Backup, TheEstimateCountsEachIndexFromItsFirstToItsLastKeyFrameInTheRange)
{
    const std::time_t start = LocalTime(2026, 12, 31, 0, 0, 0), end = LocalTime(2027, 1, 1, 23, 59, 59);
    int64_t expected = 0;
    for (const auto& s : playbacktest::YearEndSegments()) {
        const recordtest::ParsedMovie m = recordtest::ParseMovie(playbacktest::SegmentFile(recordings_->path(), s));
        ASSERT_FALSE(m.indexOffsets.empty());
        expected += (m.indexOffsets.back() - m.indexOffsets.front()) / 1024;
    }
    EXPECT_EQ(CBackupMaker(recordings_->path(), start, end).EstimateKiB(), expected);
    EXPECT_EQ(CBackupMaker(recordings_->path(), start, start).EstimateKiB(), 0);
    // An end before the first key frame in range adds nothing, never less.
    EXPECT_EQ(CBackupMaker(recordings_->path(), LocalTime(2026, 12, 31, 10, 0, 1), LocalTime(2026, 12, 31, 10, 0, 0))
                  .EstimateKiB(),
              0);
}

// A FIFO with nobody at its other end where a recording's index lies, and
// another where a recording lies beside its index: the estimate (which the
// backup viewer asks for on its window thread) and the copy pass over both
// recordings at once and back the others up, instead of waiting for a
// writer for ever. A wait is let go by writers, so the test ends.
TEST_F(Backup, AFifoAmongTheRecordingsIsPassedOverNotWaitedFor)
{
    // Copies recordings of the fixture, each with its index, into `day`.
    const auto copyInto = [](const std::string& day, std::initializer_list<std::string> names) {
        fs::create_directories(day);
        for (const std::string& name : names)
            for (const std::string& file : {name, name + "i"})
                fs::copy_file(Recording(file), day + "/" + file);
    };
    recordtest::TempDir recordings;
    const std::string day = recordings.path() + "/2026-12-31";
    copyInto(day, {"F.Cam0.20261231.100000.00.mp4", "M.Cam1.20261231.100005.01.mp4", "F.Cam4.20261231.100004.04.mp4"});
    const std::string fifos[] = {day + "/M.Cam1.20261231.100005.01.mp4i", day + "/F.Cam4.20261231.100004.04.mp4"};
    for (const std::string& fifo : fifos) {
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
    }
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 0), end = LocalTime(2026, 12, 31, 10, 1, 0);
    auto withoutWaiting = [&](auto job) {
        auto done = std::async(std::launch::async, job);
        // Well beyond the few milliseconds either takes.
        const bool alone = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(alone) << "waits on a FIFO";
        while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            for (const std::string& fifo : fifos) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        return done.get();
    };
    const int64_t estimate = withoutWaiting([&] { return CBackupMaker(recordings.path(), start, end).EstimateKiB(); });
    // The estimate reads indexes only: channel 4's counts, channel 1's not.
    copyInto(out.path() + "/counted/2026-12-31", {"F.Cam0.20261231.100000.00.mp4", "F.Cam4.20261231.100004.04.mp4"});
    EXPECT_GT(estimate, 0);
    EXPECT_EQ(estimate, CBackupMaker(out.path() + "/counted", start, end).EstimateKiB());
    const std::string folder = out.path() + "/backup";
    fs::create_directories(folder);
    EXPECT_TRUE(withoutWaiting([&] { return CBackupMaker(recordings.path(), start, end).Run(folder, stop); }));
    ExpectSameFrames(folder, 0, Expected(Recording("F.Cam0.20261231.100000.00.mp4"), start, end));
    EXPECT_FALSE(fs::exists(vyrmovie::BackupMovieFile(folder, 1)));
    EXPECT_FALSE(fs::exists(vyrmovie::BackupMovieFile(folder, 4)));
}

// Cameras whose recordings each hold one kind of damage: every camera goes
// on to its range's end, holding every frame but those play-back cannot show
// (a damaged record's group from it to the next key frame), and each file is
// whole to movdump, which lists each recording, too, to its last such frame.
TEST_F(Backup, ADamagedRecordLosesItsGroupAsInPlayBackAndEveryCameraGoesOnToItsRangesEnd)
{
    enum class Damage { Length, Zeroed, Halved, ZeroLength, ZeroPayload, Cut };
    struct DamagedCamera {
        const char* what;
        Damage damage;
        std::vector<int> frames; // damaged, the later first; -1 the last
        int lostFrom, lostTo;    // the frames lost, -1 the last
    };
    const DamagedCamera cameras[] = {
        {"a length beyond any recorder's", Damage::Length, {100}, 100, 110},
        {"a zeroed key-frame record", Damage::Zeroed, {100}, 100, 110},
        {"a key frame cut short", Damage::Halved, {100}, 101, 110},
        {"two damaged key frames in a row", Damage::Length, {110, 100}, 100, 120},
        {"a damaged first key frame", Damage::Length, {0}, 0, 10},
        {"a damaged last frame", Damage::Length, {-1}, -1, 0},
        {"a file cut in its last frame", Damage::Cut, {-1}, -1, 0},
        {"a zeroed payload", Damage::ZeroPayload, {100}, 0, 0},
        {"a predicted frame with a damaged length", Damage::Length, {105}, 105, 110},
        {"a zero-length record", Damage::ZeroLength, {100}, 101, 110},
    };
    const std::string source = Recording("F.Cam0.20261231.100000.00.mp4");
    const recordtest::ParsedMovie clean = recordtest::ParseMovie(source);
    const int count = static_cast<int>(clean.frames.size());
    ASSERT_GT(count, 120);
    recordtest::TempDir damaged;
    const std::string day = damaged.path() + "/2026-12-31";
    fs::create_directories(day);
    std::vector<std::vector<recordtest::ParsedFrame>> expected;
    std::vector<std::string> copies;
    for (int ch = 0; ch < static_cast<int>(std::size(cameras)); ++ch) {
        const DamagedCamera& c = cameras[ch];
        const std::string copy = day + "/F.Cam0.20261231.100000." + (ch < 10 ? "0" : "") + std::to_string(ch) + ".mp4";
        fs::copy_file(source, copy);
        fs::copy_file(source + "i", copy + "i");
        copies.push_back(copy);
        std::vector<recordtest::ParsedFrame> frames = clean.frames;
        for (int n : c.frames) {
            const recordtest::ParsedFrame& f = clean.frames[static_cast<std::size_t>(n < 0 ? count + n : n)];
            std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
            uint8_t word[4];
            std::memcpy(word, f.header + 4, 4);
            const uint32_t length = c.damage == Damage::Halved ? f.length / 2 : 0;
            vyrmovie::WriteLE32(word, (vyrmovie::ReadLE32(word) & ~vyrmovie::kLengthMask) | length);
            std::vector<char> zeros(32 + f.length, 0);
            switch (c.damage) {
            case Damage::Length: file.close(); playbacktest::DamageLengthField(copy, n < 0 ? count + n : n); break;
            case Damage::Zeroed: file.seekp(static_cast<std::streamoff>(f.offset)); file.write(zeros.data(), zeros.size()); break;
            case Damage::Halved:
            case Damage::ZeroLength:
                file.seekp(static_cast<std::streamoff>(f.offset + 4));
                file.write(reinterpret_cast<const char*>(word), 4);
                frames[static_cast<std::size_t>(n)].payload.resize(length);
                break;
            case Damage::ZeroPayload:
                file.seekp(static_cast<std::streamoff>(f.offset + 32));
                file.write(zeros.data(), f.length);
                std::fill(frames[static_cast<std::size_t>(n)].payload.begin(), frames[static_cast<std::size_t>(n)].payload.end(), 0);
                break;
            case Damage::Cut: file.close(); fs::resize_file(copy, fs::file_size(copy) - 100); break;
            }
        }
        const int lostFrom = c.lostFrom < 0 ? count + c.lostFrom : c.lostFrom;
        const int lostTo = c.lostTo <= 0 && c.lostFrom < 0 ? count : c.lostTo;
        frames.erase(frames.begin() + lostFrom, frames.begin() + lostTo);
        expected.push_back(frames);
    }
    const std::time_t start = LocalTime(2026, 12, 31, 10, 0, 0), end = LocalTime(2026, 12, 31, 10, 1, 0);
    ASSERT_TRUE(CBackupMaker(damaged.path(), start, end).Run(out.path(), stop));
    for (int ch = 0; ch < static_cast<int>(std::size(cameras)); ++ch) {
        SCOPED_TRACE(cameras[ch].what);
        const std::string movie = vyrmovie::BackupMovieFile(out.path(), ch);
        ASSERT_TRUE(fs::exists(movie));
        ExpectSameFrames(out.path(), ch, expected[static_cast<std::size_t>(ch)]);
        Movdump(movie);
        int status = -1;
        const std::string listing = RunCommand(std::string(MOVDUMP_PATH) + " " + copies[ch], &status);
        EXPECT_NE(listing.find("\n" + std::to_string(expected[ch].back().offset) + " "), std::string::npos);
    }
}

TEST(BackupDays, ADaylightSavingNightNeitherSkipsNorRepeatsADay)
{
    recordtest::ScopedTimeZone berlin("Europe/Berlin");
    auto days = [](std::time_t start, std::time_t end) {
        std::vector<int> seen;
        CBackupMaker("/nonexistent", start, end).ForEachDay([&](int, int m, int d) { seen.push_back(m * 100 + d); });
        return seen;
    };
    // 29 March 2026 has 23 hours, 25 October 2026 has 25.
    const std::time_t from = LocalTime(2026, 3, 28, 23, 30, 0), to = LocalTime(2026, 3, 30, 0, 30, 0);
    EXPECT_EQ(days(from, to), (std::vector<int>{328, 329, 330}));
    EXPECT_EQ(days(LocalTime(2026, 10, 24, 0, 30, 0), LocalTime(2026, 10, 26, 0, 30, 0)),
              (std::vector<int>{1024, 1025, 1026}));
    EXPECT_EQ(days(LocalTime(2026, 12, 31, 23, 0, 0), LocalTime(2027, 1, 1, 1, 0, 0)), (std::vector<int>{1231, 101}));

    recordtest::TempDir recordings, out;
    playbacktest::WriteRecordings(recordings.path(), {{0, "F.Night", LocalTime(2026, 3, 28, 23, 40, 0), 3},
                                                      {0, "F.Night", LocalTime(2026, 3, 29, 12, 0, 0), 3},
                                                      {0, "F.Night", LocalTime(2026, 3, 30, 0, 10, 0), 3}});
    std::atomic<bool> stop{false};
    ASSERT_TRUE(CBackupMaker(recordings.path(), from, to).Run(out.path(), stop));
    const BackupFile b = ReadBackup(out.path(), 0);
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.frames.size(), 90u); // three files of 3 s at 10 frames a second
}

// Every regular file under `directory` that a backup writes or that would
// play as one: the player, the decoder library, movie and index files.
std::vector<std::string> BackupFilesUnder(const std::string& directory)
{
    const std::string library = fs::path(CBackupRuns::DecoderLibraryPath()).filename().string();
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(directory)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && (name == "ZoPlayer" || name == library || name.find(".mp4") != std::string::npos ||
                                    name.find(".m4i") != std::string::npos))
            found.push_back(e.path().string());
    }
    return found;
}

// ---- through the control -------------------------------------------------------

class ControlBackup : public Backup {
protected:
    void SetUp() override
    {
        host.resize(640, 480);
        ctrl = new CVyrdaxCtrl(&host);
        ctrl->setDispChannel(4);
        previous = platform::SetMessageBoxHandler([this](const std::string& text, const std::string&, unsigned) {
            boxes.push_back(text);
            return 1;
        });
    }
    void TearDown() override
    {
        ctrl->Release();
        platform::SetMessageBoxHandler(previous);
    }
    // Backs `from` to `to` up through BackUp, as the backup viewer calls
    // it, into the test's folder or `into`, with `diskSize` MiB free.
    int32_t BackUp(std::time_t from, std::time_t to, int32_t diskSize, const std::string& into = "")
    {
        Variant r;
        EXPECT_EQ(ctrl->Invoke(DISPID_BackUp,
                               {Text(recordings_->path()), Text(into.empty() ? out.path() : into),
                                Variant::Long(static_cast<int32_t>(from)), Variant::Long(static_cast<int32_t>(to)),
                                Variant::Long(diskSize)},
                               &r),
                  platform::S_OK);
        return r.i;
    }
    // The estimate of `from` to `to` the host is told, in MiB.
    int32_t EstimatedMiB(std::time_t from, std::time_t to) const
    {
        const int64_t kib = CBackupMaker(recordings_->path(), from, to).EstimateKiB();
        return static_cast<int32_t>(CBackupRuns::EstimateMiB(kib));
    }
    std::vector<MessageHost::Entry> Progress() const { return host.Of(WM_VIDEO_PROGRESS); }
    // The backup whose folder was changed at its moment ended failed, and
    // nothing under `into` plays.
    template <typename Change>
    void ExpectFailedLeavingNothing(const Change& c, const std::string& into)
    {
        EXPECT_TRUE(c.done) << "the moment never came";
        EXPECT_EQ(host.Of(WM_VIDEO_PROGRESS, 0).back().lParam, -1) << "reported as done";
        const std::vector<std::string> left = BackupFilesUnder(into);
        EXPECT_TRUE(left.empty()) << left.size() << " files left, the first " << left.front();
    }

    const std::time_t start = LocalTime(2026, 12, 31, 0, 0, 0), end = LocalTime(2027, 1, 1, 23, 59, 59);
    MessageHost host;
    CVyrdaxCtrl* ctrl = nullptr;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler previous;
};

TEST_F(ControlBackup, ABackupTellsItsEstimateThenItsEndAndLeavesAFolderThatPlaysAnywhere)
{
    const int32_t mib = EstimatedMiB(start, end);
    ASSERT_GE(mib, 1) << "the fixture must hold at least 1 MiB";
    const std::time_t before = std::time(nullptr);
    // The player comes from the program's directory, wherever the host's
    // working directory is: here one that holds a program of that name too.
    const fs::path previousDirectory = fs::current_path();
    recordtest::TempDir elsewhere;
    std::ofstream(elsewhere.path() + "/ZoPlayer") << "not the player";
    fs::current_path(elsewhere.path());
    EXPECT_EQ(BackUp(start, end, mib), 1);
    fs::current_path(previousDirectory);
    ASSERT_TRUE(PumpUntil([&] { return Progress().size() == 2; }, 20000));
    EXPECT_EQ(Progress()[0], (MessageHost::Entry{WM_VIDEO_PROGRESS, 1, mib}));
    EXPECT_EQ(Progress()[1], (MessageHost::Entry{WM_VIDEO_PROGRESS, 0, 0}));
    EXPECT_TRUE(boxes.empty());

    const std::string folder = ctrl->Backups().LastFolder();
    EXPECT_EQ(fs::path(folder).parent_path().string(), out.path());
    EXPECT_EQ(vyrmovie::BaseName(folder).substr(0, 11), vyrmovie::BackupFolder("", Local(before)).substr(1, 11));
    // The player compares creation and last-write times: a backup file
    // reads as written at once.
    struct statx sx {};
    if (::statx(AT_FDCWD, vyrmovie::BackupMovieFile(folder, 0).c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME)) {
        EXPECT_EQ(sx.stx_mtime.tv_sec, sx.stx_btime.tv_sec);
        EXPECT_EQ(sx.stx_mtime.tv_nsec, sx.stx_btime.tv_nsec);
    }
    ASSERT_FALSE(CBackupRuns::DecoderLibraryPath().empty());
    EXPECT_EQ(ExpectComplete(folder, start, end), 5);
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const std::string movie = vyrmovie::BackupMovieFile(folder, slot);
        EXPECT_TRUE(PythonCrcHolds(movie));
        const std::string dump = Movdump(movie);
        EXPECT_EQ(dump.find("ERROR"), std::string::npos) << dump;
    }
    // A damaged header is an error to movdump.
    const std::string movie = vyrmovie::BackupMovieFile(folder, 0);
    {
        std::fstream f(movie, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(9);
        f.put('\x7F');
    }
    EXPECT_FALSE(PythonCrcHolds(movie));
    EXPECT_NE(Movdump(movie, 1).find("checksum"), std::string::npos);
}

TEST_F(ControlBackup, ARangeOfLessThanAMebibyteIsStillBackedUp)
{
    // The shortest range from 10:00 that holds anything at all.
    const std::time_t minuteStart = LocalTime(2026, 12, 31, 10, 0, 0);
    std::time_t minuteEnd = minuteStart;
    int64_t kib = 0;
    while (kib == 0 && minuteEnd < minuteStart + 60)
        kib = CBackupMaker(recordings_->path(), minuteStart, ++minuteEnd).EstimateKiB();
    ASSERT_GT(kib, 0);
    ASSERT_LT(kib, 1024) << "the range must hold less than 1 MiB";
    EXPECT_EQ(CBackupRuns::EstimateMiB(kib), 1);
    EXPECT_EQ(CBackupRuns::EstimateMiB(0), 0);
    EXPECT_EQ(CBackupRuns::EstimateMiB(1024), 1);
    EXPECT_EQ(CBackupRuns::EstimateMiB(1025), 2);
    EXPECT_EQ(BackUp(minuteStart, minuteEnd, 1), 1);
    ASSERT_TRUE(PumpUntil([&] { return Progress().size() == 2; }, 20000));
    EXPECT_EQ(Progress()[0], (MessageHost::Entry{WM_VIDEO_PROGRESS, 1, 1}));
    EXPECT_EQ(Progress()[1], (MessageHost::Entry{WM_VIDEO_PROGRESS, 0, 0}));
    EXPECT_TRUE(ReadBackup(ctrl->Backups().LastFolder(), 0).ok);
}

TEST_F(ControlBackup, RefusedBackupsCreateNothing)
{
    const int32_t mib = EstimatedMiB(start, end);
    EXPECT_EQ(BackUp(start, end, mib - 1), 0);
    EXPECT_EQ(BackUp(LocalTime(2025, 5, 1, 0, 0, 0), LocalTime(2025, 5, 2, 0, 0, 0), 100000), 0);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(host.LParams(WM_VIDEO_PROGRESS), (std::vector<int>{mib, 0}));
    EXPECT_EQ(host.Count(WM_VIDEO_PROGRESS, 0), 0);
    EXPECT_TRUE(recordtest::ListFiles(out.path()).empty());
}

TEST_F(ControlBackup, AFolderTakenAlreadyMovesTheBackupToTheNextFreeSecondAndLeavesItAsItWas)
{
    // The folders of the next seconds are there already, as backups started
    // a moment before would have made them.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (std::time_t t = now; t < now + 20; ++t) {
        taken.push_back(vyrmovie::BackupFolder(out.path(), Local(t)));
        fs::create_directories(taken.back());
        std::ofstream(taken.back() + "/CH00_00.mp4") << "the other backup";
    }
    const int32_t mib = EstimatedMiB(start, end);
    EXPECT_EQ(BackUp(start, end, mib), 1);
    ASSERT_LT(std::time(nullptr), now + 20);
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == 1; }, 20000));
    EXPECT_EQ(Progress(), (std::vector<MessageHost::Entry>{{WM_VIDEO_PROGRESS, 1, mib},
                                                           {WM_VIDEO_PROGRESS, 0, 0}}));
    EXPECT_EQ(ctrl->Backups().LastFolder(), vyrmovie::BackupFolder(out.path(), Local(now + 20)));
    EXPECT_EQ(ExpectComplete(ctrl->Backups().LastFolder(), start, end), 5);
    for (const std::string& folder : taken) {
        EXPECT_EQ(Contents(folder + "/CH00_00.mp4"), "the other backup") << folder;
        EXPECT_EQ(recordtest::ListFiles(folder).size(), 1u) << folder;
    }
    EXPECT_TRUE(boxes.empty());
}

// Two presses of the dialog's button in one second, the second once the
// first backup has ended, then two backups side by side: each backup gets a
// folder of its own and completes.
TEST_F(ControlBackup, BackUpTwiceInOneSecondAndTwiceSideBySideGivesEachItsOwnCompleteFolder)
{
    // A short range, as an operator backs up a clip: channels 0, 1, 3 and 4.
    const std::time_t from = LocalTime(2026, 12, 31, 10, 0, 0), to = LocalTime(2026, 12, 31, 10, 0, 10);
    const int32_t mib = EstimatedMiB(from, to);
    // Both presses fall in one second of the clock that names the folders,
    // however long the first backup takes on a loaded machine.
    static std::time_t second;
    second = std::time(nullptr);
    CBackupRuns::SetFolderClockForTests([] { return second; });
    struct WallClockAgain {
        ~WallClockAgain() { CBackupRuns::SetFolderClockForTests(nullptr); }
    } wallClockAgain;
    std::vector<std::string> folders;
    {
        const int ended = host.Count(WM_VIDEO_PROGRESS, 0);
        ASSERT_EQ(BackUp(from, to, mib), 1);
        folders.push_back(ctrl->Backups().LastFolder());
        ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == ended + 1; }, 20000));
        ASSERT_EQ(BackUp(from, to, mib), 1);
        folders.push_back(ctrl->Backups().LastFolder());
        ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == ended + 2; }, 20000));
    }
    EXPECT_EQ(folders[0], vyrmovie::BackupFolder(out.path(), Local(second)));
    EXPECT_EQ(folders[1], vyrmovie::BackupFolder(out.path(), Local(second + 1)));
    CBackupRuns::SetFolderClockForTests(nullptr);

    const int ended = host.Count(WM_VIDEO_PROGRESS, 0);
    ASSERT_EQ(BackUp(from, to, mib), 1);
    folders.push_back(ctrl->Backups().LastFolder());
    ASSERT_EQ(BackUp(from, to, mib), 1);
    folders.push_back(ctrl->Backups().LastFolder());
    ASSERT_TRUE(PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == ended + 2; }, 30000));
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), 4u);
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(out.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u * (4 * 2 + 2)) << "a movie and an index per channel, the player and the library";
    for (const MessageHost::Entry& e : host.Of(WM_VIDEO_PROGRESS, 0))
        EXPECT_EQ(e.lParam, 0);
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ExpectComplete(folder, from, to), 4);
    }
    EXPECT_TRUE(boxes.empty());
}

// The process may write no file beyond `limit` bytes: writes past it fail
// as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit previous_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ControlBackup, APlayerOrDecoderThatDoesNotFitLeavesNoFolder)
{
    const int32_t mib = EstimatedMiB(start, end);
    {
        FileSizeLimit limit(100 * 1024); // less than the decoder library
        EXPECT_EQ(BackUp(start, end, mib), 0);
    }
    EXPECT_EQ(Progress(), (std::vector<MessageHost::Entry>{{WM_VIDEO_PROGRESS, 1, mib},
                                                          {WM_VIDEO_PROGRESS, 0, -1}}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Fail To Copy ", 0), 0u) << boxes[0];
    EXPECT_TRUE(recordtest::ListFiles(out.path()).empty()); // no folder, no part copy
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(host.Count(WM_VIDEO_PROGRESS, 0), 1); // and no copy thread
}

// A channel whose frames outgrow what a backup file's 32-bit index offsets
// address (here a lowered limit, as the full 4 GiB would take that much
// writing) ends at its last whole frame that fits, with a consistent index;
// the other channels are copied whole, and the run reports a failure.
TEST_F(Backup, AChannelThatOutgrowsItsFileEndsAtItsLastWholeFrameAndTheRunFails)
{
    const std::time_t from = LocalTime(2026, 12, 31, 0, 0, 0), to = LocalTime(2027, 1, 1, 23, 59, 59);
    recordtest::TempDir whole;
    ASSERT_TRUE(CBackupMaker(recordings_->path(), from, to).Run(whole.path(), stop));
    const BackupFile full = ReadBackup(whole.path(), 0);
    ASSERT_TRUE(full.ok);
    const uint64_t wholeSize = fs::file_size(vyrmovie::BackupMovieFile(whole.path(), 0));
    EXPECT_EQ(CBackupMaker::kLargestFile, 0xFFFFFFFFu);

    for (const uint64_t limit : {wholeSize / 3, wholeSize / 3 + 17, wholeSize - 1}) {
        SCOPED_TRACE(limit);
        recordtest::TempDir cut;
        EXPECT_FALSE(CBackupMaker(recordings_->path(), from, to, limit).Run(cut.path(), stop));
        const BackupFile b = ReadBackup(cut.path(), 0);
        EXPECT_TRUE(b.ok); // whole frames, every index record on a key frame's header
        const uint64_t size = fs::file_size(vyrmovie::BackupMovieFile(cut.path(), 0));
        EXPECT_LE(size, limit);
        // Exactly the frames that fit: the next one would not have.
        ASSERT_LT(b.frames.size(), full.frames.size());
        EXPECT_GT(size + 32 + full.frames[b.frames.size()].length, limit);
        for (std::size_t k = 0; k < b.frames.size(); ++k)
            ASSERT_EQ(b.frames[k].payload, full.frames[k].payload) << k;
        for (int ch = 1; ch < 5; ++ch)
            EXPECT_EQ(ReadBackup(cut.path(), ch).frames.size(), ReadBackup(whole.path(), ch).frames.size()) << ch;
    }
}

TEST_F(ControlBackup, DestroyingTheControlStopsARunningBackup)
{
    EXPECT_EQ(BackUp(start, end, EstimatedMiB(start, end)), 1);
    ctrl->Release(); // joins the backup thread, whether it ended or not
    ctrl = new CVyrdaxCtrl(&host);
}

// ---- a target folder that does not stay in place --------------------------------

// What becomes of a backup's folder at one moment of its writing: removed;
// emptied (a removal that lost the race with the backup, which created a
// file while it ran, so the folder stays); removed and made again, empty,
// under its name; one file of it renamed (the folder itself when it holds
// none yet); a FIFO put where the file named goes, with nobody reading it;
// or a symbolic link put there to a file outside the backup.
enum class FolderChange { Removed, Emptied, Replaced, FileRenamed, Fifo, Link };
const char* ChangeName(FolderChange c)
{
    static const char* const names[] = {"removed", "emptied", "replaced", "a file renamed away", "a FIFO put in",
                                        "a link put in"};
    return names[static_cast<int>(c)];
}

// The moment: the `occurrence`-th time `stage` comes for `channel`.
struct FolderMoment {
    const char* what;
    CBackupMaker::Stage stage;
    int channel;
    int occurrence;
    const char* fileToRename; // nullptr: the folder itself; the FIFO's name
    std::vector<FolderChange> changes = {FolderChange::Removed, FolderChange::Emptied, FolderChange::Replaced,
                                         FolderChange::FileRenamed};
};

struct FolderChangeAtStage {
    FolderMoment moment;
    FolderChange change;
    int seen = 0;
    bool done = false;
    std::string outside{}; // what a link points at
};
FolderChangeAtStage* folderChange = nullptr;

void ChangeTheFolder(CBackupMaker::Stage stage, int channel, const std::string& folder)
{
    FolderChangeAtStage& c = *folderChange;
    if (c.done || stage != c.moment.stage || channel != c.moment.channel || ++c.seen != c.moment.occurrence)
        return;
    c.done = true;
    std::error_code error;
    switch (c.change) {
    case FolderChange::Removed: fs::remove_all(folder, error); break;
    case FolderChange::Emptied:
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove_all(e.path(), error);
        break;
    case FolderChange::Replaced:
        fs::remove_all(folder, error);
        fs::create_directory(folder, error);
        break;
    case FolderChange::FileRenamed:
        if (c.moment.fileToRename)
            fs::rename(folder + "/" + c.moment.fileToRename, folder + "/moved-" + c.moment.fileToRename, error);
        else
            fs::rename(folder, folder + "-moved", error);
        break;
    case FolderChange::Fifo: {
        const std::string path = folder + "/" + c.moment.fileToRename;
        fs::remove(path, error);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        break;
    }
    case FolderChange::Link:
        fs::create_symlink(c.outside, folder + "/" + c.moment.fileToRename, error);
        break;
    }
    EXPECT_FALSE(error) << error.message();
}

// The folder of a backup through the control's BackUp, as the backup viewer
// calls it, is removed, emptied, replaced or has a file renamed away while
// the backup writes it: before the player and decoder are copied, before
// the first channel, between channels, in the middle of a channel, before
// the second day's part of a channel and before its index; or a FIFO with
// nobody at its other end is put where the backup's next file goes, whose
// open would wait for a reader for ever, and the program closing for the
// backup. Every such backup ends failed at once (the dialog says "Backup
// failed."), and nothing is left that plays, least of all as a complete,
// authentic backup; a backup that waits is let go by a reader, so the test
// ends. A symbolic link to a file outside, put where a movie file, an index,
// the player or the decoder library goes, leaves that file as it was, and
// the backup fails leaving nothing, or is whole.
TEST_F(ControlBackup, AFolderThatDoesNotStayInPlaceWhileItIsWrittenIsAFailedBackup)
{
    // Channel 0 has four files on the first day, its last part on the
    // second; channel 4 is the first day's last channel.
    const std::string library = fs::path(CBackupRuns::DecoderLibraryPath()).filename().string();
    const FolderMoment moments[] = {
        {"before the player and decoder are copied", CBackupMaker::Stage::PlayerCopy, -1, 1, nullptr},
        {"before the first channel", CBackupMaker::Stage::Channel, 0, 1, "ZoPlayer"},
        {"between channels", CBackupMaker::Stage::Channel, 4, 1, "CH03_00.mp4"},
        {"in the middle of a channel's last part", CBackupMaker::Stage::WithinPart, 0, 5, "CH00_00.mp4"},
        {"before the second day's part", CBackupMaker::Stage::NextPart, 0, 4, "CH00_00.mp4"},
        {"before the last part's index", CBackupMaker::Stage::Index, 0, 5, "CH00_00.m4i"},
        {"as the first channel's movie file", CBackupMaker::Stage::Channel, 0, 1, "CH00_00.mp4", {FolderChange::Fifo}},
        {"as a later channel's index", CBackupMaker::Stage::Channel, 4, 1, "CH04_00.m4i", {FolderChange::Fifo}},
        {"in place of the movie file before the second day's part", CBackupMaker::Stage::NextPart, 0, 4,
         "CH00_00.mp4", {FolderChange::Fifo}},
        {"as the first channel's movie file", CBackupMaker::Stage::Channel, 0, 1, "CH00_00.mp4", {FolderChange::Link}},
        {"as a later channel's index", CBackupMaker::Stage::Channel, 4, 1, "CH04_00.m4i", {FolderChange::Link}},
        {"as the player", CBackupMaker::Stage::PlayerCopy, -1, 1, "ZoPlayer", {FolderChange::Link}},
        {"as the decoder library", CBackupMaker::Stage::PlayerCopy, -1, 1, library.c_str(), {FolderChange::Link}},
    };
    const int32_t mib = EstimatedMiB(start, end);
    const ScopedStageHook hook(&ChangeTheFolder);
    int run = 0;
    for (const FolderMoment& moment : moments)
        for (FolderChange change : moment.changes) {
            // An empty folder emptied is the folder as it was.
            if (moment.stage == CBackupMaker::Stage::PlayerCopy && change == FolderChange::Emptied)
                continue;
            SCOPED_TRACE(std::string(moment.what) + ", " + ChangeName(change));
            FolderChangeAtStage c{moment, change};
            c.outside = out.path() + "/outside" + std::to_string(run);
            std::ofstream(c.outside) << "a file outside the backup";
            folderChange = &c;
            const std::string into = out.path() + "/" + std::to_string(run++);
            fs::create_directories(into);
            const int ended = host.Count(WM_VIDEO_PROGRESS, 0);
            BackUp(start, end, mib, into);
            const std::string folder = ctrl->Backups().LastFolder();
            const bool endedInTime = PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == ended + 1; }, 30000);
            EXPECT_TRUE(endedInTime) << "the backup waits";
            if (!endedInTime && change == FolderChange::Fifo) {
                // A reader takes what the waiting backup writes, until it ends.
                std::thread reader([path = folder + "/" + moment.fileToRename] {
                    const int fd = ::open(path.c_str(), O_RDONLY);
                    char bytes[65536];
                    while (fd >= 0 && ::read(fd, bytes, sizeof bytes) > 0) {
                    }
                    if (fd >= 0)
                        ::close(fd);
                });
                PumpUntil([&] { return host.Count(WM_VIDEO_PROGRESS, 0) == ended + 1; }, 60000);
                reader.join();
            }
            ctrl->Backups().JoinAll();
            ASSERT_EQ(host.Count(WM_VIDEO_PROGRESS, 0), ended + 1);
            EXPECT_EQ(Contents(c.outside), "a file outside the backup");
            // A link the backup did not follow may leave it whole.
            if (change == FolderChange::Link && host.Of(WM_VIDEO_PROGRESS, 0).back().lParam == 0) {
                EXPECT_EQ(ExpectComplete(folder, start, end), 5);
            } else {
                ExpectFailedLeavingNothing(c, into);
            }
        }
}

// ---- through a host program in a program directory of its own ---------------

// The host program, the control and the libraries they load, copied into a
// directory of their own with the player of the test's choosing, the
// control registered from there; the host runs from another working
// directory, which holds a "ZoPlayer" that is no player.
class BackupFromAProgramDirectory : public Backup {
protected:
    void MakeProgramDirectory(const std::string& player)
    {
        program = top.path() + "/program";
        working = top.path() + "/working";
        backups = top.path() + "/backups";
        for (const std::string& d : {program, working, backups})
            fs::create_directories(d);
        std::ofstream(working + "/ZoPlayer") << "not the player";
        const fs::path bin = fs::path(VYRHOST_PROGRAM).parent_path();
        fs::copy_file(VYRHOST_PROGRAM, program + "/vyrhost");
        for (const auto& e : fs::directory_iterator(bin))
            if (e.path().extension() == ".so")
                fs::copy_file(e.path(), program + "/" + e.path().filename().string());
        if (!player.empty())
            fs::copy_file(player, program + "/ZoPlayer");
        int status = -1;
        const std::string output =
            RunCommand(Environment() + std::string(REGSVR_PROGRAM) + " " + program + "/" +
                           fs::path(VYRDAX_LIBRARY).filename().string(), &status);
        ASSERT_EQ(status, 0) << output;
    }
    std::string Environment() const
    {
        return "HOME=" + top.path() + " VYR_REGISTRY=" + top.path() + "/registry.ini QT_QPA_PLATFORM=offscreen TZ=UTC ";
    }
    // The host backs up the fixture's range into `into`; `before` and
    // `after` stand around it in the shell (a file-size limit, a file
    // system). It exits 0 having told the backup's end, `ended` (0 done, -1
    // failed). Its output.
    std::string RunBackUp(const std::string& into, int ended, const std::string& before = "",
                          const std::string& after = "")
    {
        std::ofstream(top.path() + "/script.txt")
            << "call setDispChannel 1\n"
               "call BackUp \"" << recordings_->path() << "\" \"" << into << "\" " << start << " " << end
            << " 100000\n"
               "wait 0x60F 10000\n"
               "wait 0x60F 60000\n"
               "quit\n";
        int status = -1;
        const std::string output = RunCommand(before + "cd " + working + " && " + Environment() + program +
                                                  "/vyrhost --script " + top.path() + "/script.txt" + after,
                                              &status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("MSG 0x60F 0 " + std::to_string(ended)), std::string::npos) << output;
        return output;
    }

    const std::time_t start = LocalTime(2026, 12, 31, 0, 0, 0), end = LocalTime(2027, 1, 1, 23, 59, 59);
    recordtest::TempDir top;
    std::string program, working, backups;
};

TEST_F(BackupFromAProgramDirectory, ThePlayerComesFromTheProgramsDirectoryNotTheWorkingOne)
{
    MakeProgramDirectory(ZOPLAYER_PROGRAM);
    const std::string output = RunBackUp(backups, 0);
    EXPECT_EQ(output.find("BOX"), std::string::npos) << output;
    const auto folders = recordtest::ListFiles(backups);
    ASSERT_EQ(folders.size(), 1u) << output;
    EXPECT_EQ(ExpectComplete(backups + "/" + folders[0], start, end), 5);
}

// A program directory without the player: the backup cannot carry it, is
// reported failed with the copy-failure box, and leaves no folder.
TEST_F(BackupFromAProgramDirectory, ABackupThatCannotCarryThePlayerFailsAndLeavesNoFolder)
{
    MakeProgramDirectory("");
    const std::string output = RunBackUp(backups, -1);
    EXPECT_NE(output.find("BOX Fail To Copy " + backups + "/"), std::string::npos) << output;
    EXPECT_NE(output.find("/ZoPlayer " + program + "/ZoPlayer\n"), std::string::npos) << output;
    EXPECT_TRUE(recordtest::ListFiles(backups).empty()) << output;
}

// A target no folder can be made in, read-only or no directory at all, is a
// failed backup however many seconds there are to try, and nothing is left.
TEST_F(BackupFromAProgramDirectory, ATargetThatTakesNoFolderIsAFailedBackup)
{
    MakeProgramDirectory(ZOPLAYER_PROGRAM);
    std::ofstream(top.path() + "/file") << "not a directory";
    std::string output = RunBackUp(top.path() + "/file", -1);
    EXPECT_EQ(output.find("BOX"), std::string::npos) << output;
    int status = -1;
    RunCommand("unshare -rm true", &status);
    if (status != 0)
        GTEST_SKIP() << "no file system can be mounted read-only here";
    output = RunBackUp(backups, -1, "unshare -rm sh -c 'mount -t tmpfs -o size=1m,ro tmpfs " + backups + " && ",
                       "; s=$?; echo listing; ls -A " + backups + "; echo end; exit $s'");
    EXPECT_EQ(output.find("BOX"), std::string::npos) << output;
    EXPECT_NE(output.find("listing\nend\n"), std::string::npos) << "the read-only target holds nothing: " << output;
}

// A full disk, played by the file-size limit: with a small stand-in for the
// player, the limit lets the player and the decoder library in but not
// channel 0's recordings. The backup is reported failed (the dialog says
// "Backup failed."), and no folder is left that would play a part of the
// range as the whole of it.
TEST_F(BackupFromAProgramDirectory, AFullDiskEndsTheBackupAsFailed)
{
    const std::string standIn = top.path() + "/player-stand-in";
    std::ofstream(standIn) << "a player";
    MakeProgramDirectory(standIn);
    const uint64_t limit = fs::file_size(CBackupRuns::DecoderLibraryPath()) + 100 * 1024;
    recordtest::TempDir whole;
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(whole.path(), stop));
    ASSERT_GT(fs::file_size(vyrmovie::BackupMovieFile(whole.path(), 0)), limit) << "channel 0 must meet the limit";
    const std::string output = RunBackUp(backups, -1, "ulimit -f " + std::to_string(limit / 512) + " && "); // 512-byte blocks
    EXPECT_EQ(output.find("BOX"), std::string::npos) << output;
    EXPECT_TRUE(recordtest::ListFiles(backups).empty()) << output;
}

// A disk that fills for real (a small tmpfs) while five channels are backed
// up: whatever the point at which the disk is full, before the first movie
// file or after some channels, the backup is reported failed and leaves no
// folder.
TEST_F(BackupFromAProgramDirectory, ABackupCutByAFullDiskLeavesNoFolder)
{
    int status = -1;
    RunCommand("unshare -rm true", &status);
    if (status != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here; the file-size limit case runs";
    MakeProgramDirectory(ZOPLAYER_PROGRAM);
    recordtest::TempDir whole;
    ASSERT_TRUE(CBackupMaker(recordings_->path(), start, end).Run(whole.path(), stop));
    uint64_t movies = 0;
    for (int slot = 0; slot < 5; ++slot)
        movies += fs::file_size(vyrmovie::BackupMovieFile(whole.path(), slot));
    const uint64_t carried =
        fs::file_size(ZOPLAYER_PROGRAM) + fs::file_size(CBackupRuns::DecoderLibraryPath()) + 16 * 1024;
    for (const uint64_t room : {uint64_t{16 * 1024}, movies / 7, movies / 3, movies * 3 / 5, movies * 9 / 10}) {
        SCOPED_TRACE(room);
        const std::string disk = top.path() + "/disk" + std::to_string(room);
        const std::string kept = disk + "-kept";
        fs::create_directories(disk);
        fs::create_directories(kept);
        const std::string size = std::to_string((carried + room) / 4096 * 4096);
        const std::string output =
            RunBackUp(disk, -1, "unshare -rm sh -c 'mount -t tmpfs -o size=" + size + " tmpfs " + disk + " && ",
                      "; s=$?; cp -a " + disk + "/. " + kept + "/; exit $s'");
        EXPECT_TRUE(recordtest::ListFiles(kept).empty()) << output;
    }
}

} // namespace
