// The AVI writer: its fixed header and index, files that ffprobe and ffmpeg
// accept, the recording writer's AVI requests, write faults, and a
// disconnect during an AVI recording.
#include "MessageHost.h"
#include "RecordTestSupport.h"
#include "SimProcess.h"

#include "control/CVyrdaxCtrl.h"
#include "control/record/CAviWriter.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace vyrdax;
using platform::Variant;
namespace fs = std::filesystem;

// Reads the whole file as bytes. A path that cannot be opened gives an empty vector, so callers
// that index into the result depend on an earlier size or existence check.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t LE32(const std::vector<uint8_t>& b, std::size_t at)
{
    // Builds a little-endian 32-bit value, the form RIFF uses for all sizes and counts. The top
    // byte is cast to uint32_t first: a byte of 0x80 or more, shifted left 24 as a promoted int,
    // would not fit in a signed int. The caller must keep at + 4 within the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t LE16(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// Returns the four bytes at the offset as a string, for comparing RIFF chunk and list identifiers
// such as "LIST" or "00dc".
std::string Tag(const std::vector<uint8_t>& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

// Files left in a directory tree with the given ending.
int CountFiles(const std::string& dir, const std::string& ending)
{
    // The match is made on the whole path string. A temporary such as "x.avi.str" therefore counts
    // under ".str" and not under ".avi", which lets the tests count temporary and finished files
    // apart.
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().string().size() >= ending.size() &&
            e.path().string().compare(e.path().string().size() - ending.size(), ending.size(), ending) == 0)
            ++n;
    return n;
}

// ffprobe's view of the file: "DX50 352 240 30 30 15/1" and whether ffmpeg
// decodes it without a word.
void ExpectPlayable(const std::string& path, std::size_t frames, int width, int height, const char* rate)
{
    int status = 0;
    // -count_frames makes ffprobe decode the stream. nb_read_frames then counts the frames
    // actually read, while nb_frames comes from the file's headers, and the checks below require
    // both to equal frames.
    const std::string probe = recordtest::RunCommand(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_tag_string,width,height,nb_frames,nb_read_frames,r_frame_rate -of default=nw=1 " + path,
        &status);
    EXPECT_EQ(status, 0) << probe;
    const std::string n = std::to_string(frames);
    EXPECT_NE(probe.find("codec_tag_string=DX50"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(height)), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_frames=" + n), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + n), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("r_frame_rate=") + rate), std::string::npos) << probe;
    // With -v error, ffmpeg prints only errors. A zero status and empty output mean every frame
    // decoded without complaint.
    const std::string decode = recordtest::RunCommand("ffmpeg -v error -i " + path + " -f null -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(decode, "");
}

// One 1001-byte frame that ends in a zero tests two things: the pad byte after an odd-length movi
// chunk, and the trailing zero that the index leaves out.
TEST(AviWriter, OneOddKeyFrameLaysOutTheFixedHeaderChunkAndIndex)
{
    recordtest::TempDir dir;
    const std::string name = dir.path() + "/one.avi";
    std::vector<uint8_t> frame(1001);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + 1);
    frame[1000] = 0; // one trailing zero
    CAviWriter avi;
    // Open writes the first frame and returns 1 on success. Until Close, the stream and the index
    // are kept in .str and .idx files beside the target name.
    ASSERT_EQ(avi.Open(name, 704, 480, frame.data(), 1001), 1);
    EXPECT_TRUE(fs::exists(name + ".str"));
    EXPECT_TRUE(fs::exists(name + ".idx"));
    // The rate is in hundredths of a frame per second, so 2997 means 29.97. Close builds the final
    // file and removes both temporaries.
    ASSERT_EQ(avi.Close(name, 2997), 1);
    EXPECT_FALSE(fs::exists(name + ".str"));
    EXPECT_FALSE(fs::exists(name + ".idx"));

    const std::vector<uint8_t> b = ReadAll(name);
    // The total is 6144 + 12 + 1010 + 8 + 16 = 7190 bytes. That is the fixed header, the 12-byte
    // movi LIST header, an 8-byte chunk header with 1001 bytes padded to 1002, the 8-byte idx1
    // header, and one 16-byte index entry.
    ASSERT_EQ(b.size(), 6144u + 12 + 1010 + 8 + 16);
    EXPECT_EQ(Tag(b, 0), "RIFF");
    // The RIFF size leaves out its own 8-byte header: 7190 - 8 = 7182.
    EXPECT_EQ(LE32(b, 4), 6156u + 1010 + 16);
    EXPECT_EQ(Tag(b, 8), "AVI ");
    EXPECT_EQ(Tag(b, 12), "LIST");
    // hdrl's size runs from offset 20 to 4608, where the padding JUNK begins.
    EXPECT_EQ(LE32(b, 16), 4588u);
    EXPECT_EQ(Tag(b, 20), "hdrl");
    EXPECT_EQ(Tag(b, 24), "avih");
    EXPECT_EQ(LE32(b, 32), 33366u); // 100,000,000 / 2997
    // By the AVI layout, dwFlags at 44 is 0x10 (AVIF_HASINDEX). Offset 48 is the total frame count
    // that later tests read, and 56 is the stream count.
    EXPECT_EQ(LE32(b, 44), 16u);
    EXPECT_EQ(LE32(b, 48), 1u);
    EXPECT_EQ(LE32(b, 56), 1u);
    EXPECT_EQ(LE32(b, 64), 704u);
    EXPECT_EQ(LE32(b, 68), 480u);
    EXPECT_EQ(Tag(b, 88), "LIST");
    // strl spans from 96 to 4340, where the odml LIST begins.
    EXPECT_EQ(LE32(b, 92), 4244u);
    EXPECT_EQ(Tag(b, 100), "strh");
    EXPECT_EQ(Tag(b, 108), "vids");
    EXPECT_EQ(Tag(b, 112), "divx");
    EXPECT_EQ(LE32(b, 128), 1000u);  // scale
    EXPECT_EQ(LE32(b, 132), 29970u); // rate: 1,000,000,000 / 33366
    EXPECT_EQ(LE32(b, 140), 1u);     // length
    EXPECT_EQ(LE32(b, 144), 65535u);
    EXPECT_EQ(LE32(b, 148), 10000u);
    // These are rcFrame's right and bottom edges, stored as 16-bit values.
    EXPECT_EQ(LE16(b, 160), 704);
    EXPECT_EQ(LE16(b, 162), 480);
    EXPECT_EQ(Tag(b, 164), "strf");
    EXPECT_EQ(LE32(b, 172), 40u);
    EXPECT_EQ(LE16(b, 184), 1);
    EXPECT_EQ(LE16(b, 186), 24);
    EXPECT_EQ(Tag(b, 188), "DX50");
    // biSizeImage is asserted as width times height times 6.
    EXPECT_EQ(LE32(b, 192), 704u * 480 * 6);
    EXPECT_EQ(Tag(b, 212), "JUNK");
    // This JUNK fills the space from 220 to 4340.
    EXPECT_EQ(LE32(b, 216), 4120u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[220]), "This Movie File was made by VEK in Brightfen...");
    EXPECT_EQ(Tag(b, 4340), "LIST");
    EXPECT_EQ(LE32(b, 4344), 260u);
    EXPECT_EQ(Tag(b, 4348), "odml");
    EXPECT_EQ(Tag(b, 4352), "dmlh");
    EXPECT_EQ(LE32(b, 4356), 248u);
    EXPECT_EQ(LE32(b, 4360), 1u);
    EXPECT_EQ(Tag(b, 4608), "JUNK");
    // The second JUNK pads the header so the movi LIST starts at exactly 6144, whatever the frame
    // count.
    EXPECT_EQ(LE32(b, 4612), 1528u);
    EXPECT_EQ(Tag(b, 6144), "LIST");
    // movi's size counts its own four-byte tag plus the 1010-byte chunk.
    EXPECT_EQ(LE32(b, 6148), 1014u);
    EXPECT_EQ(Tag(b, 6152), "movi");
    EXPECT_EQ(Tag(b, 6156), "00dc");
    EXPECT_EQ(LE32(b, 6160), 1001u);
    EXPECT_EQ(std::memcmp(&b[6164], frame.data(), 1001), 0);
    // This is the pad byte after the odd-length chunk.
    EXPECT_EQ(b[6164 + 1001], 0);
    const std::size_t idx = 6156 + 1010;
    EXPECT_EQ(Tag(b, idx), "idx1");
    EXPECT_EQ(LE32(b, idx + 4), 16u);
    EXPECT_EQ(Tag(b, idx + 8), "00dc");
    EXPECT_EQ(LE32(b, idx + 12), 16u); // the first frame is a key frame
    // Index offsets are relative to the "movi" tag at 6152, so the first chunk, at 6156, sits at
    // 4.
    EXPECT_EQ(LE32(b, idx + 16), 4u);
    // The index records 1000 and not 1001, because the trailing zero is dropped, as IndexedLength
    // shows below.
    EXPECT_EQ(LE32(b, idx + 20), 1000u);
}

TEST(AviWriter, IndexLengthsDropUpToThreeTrailingZeros)
{
    const std::vector<uint8_t> two = {9, 9, 9, 9, 9, 0, 0};
    // Both trailing zeros are dropped: 7 - 2 = 5.
    EXPECT_EQ(CAviWriter::IndexedLength(two.data(), 7), 5u);
    const std::vector<uint8_t> five = {9, 9, 0, 0, 0, 0, 0};
    // Five trailing zeros lose only three: 7 - 3 = 4. So at most three bytes leave the count.
    EXPECT_EQ(CAviWriter::IndexedLength(five.data(), 7), 4u);
    EXPECT_EQ(CAviWriter::IndexedLength(five.data(), 0), 0u);
}

// Thirty encoded frames go through Open, AddFrame and Close, and ffprobe and ffmpeg must accept
// the result.
TEST(AviWriter, RecordedFramesPlayInFfmpeg)
{
    recordtest::TempDir dir;
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const std::string name = dir.path() + "/clip.avi";
    CAviWriter avi;
    ASSERT_EQ(avi.Open(name, 352, 240, frames[0].bytes.data(), static_cast<uint32_t>(frames[0].bytes.size())), 1);
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(avi.AddFrame(frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size())), 1);
    // 1500 hundredths is 15 frames per second, which ffprobe reports as 15/1.
    ASSERT_EQ(avi.Close(name, 1500), 1);
    ExpectPlayable(name, frames.size(), 352, 240, "15/1");
    // Key frames are flagged in the index: every tenth.
    const std::vector<uint8_t> b = ReadAll(name);
    // idx1 is the last chunk and each entry is 16 bytes, so the entries start 16 times the frame
    // count before the end. Each entry's flags word is 4 bytes in.
    const std::size_t idx = b.size() - 16 * frames.size();
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(LE32(b, idx + 16 * i + 4), i % 10 == 0 ? 16u : 0u) << i;
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
}

TEST(AviWriter, CloseWithoutARateUsesTheDefaultAndAFailedOpenLeavesNothing)
{
    recordtest::TempDir dir;
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    CAviWriter avi;
    // The parent directory does not exist, so Open returns 0. The same object then opens
    // successfully, which shows a failed Open leaves it usable.
    EXPECT_EQ(avi.Open(dir.path() + "/missing/x.avi", 352, 240, frames[0].bytes.data(),
                       static_cast<uint32_t>(frames[0].bytes.size())),
              0);
    const std::string name = dir.path() + "/zero.avi";
    ASSERT_EQ(avi.Open(name, 352, 240, frames[0].bytes.data(), static_cast<uint32_t>(frames[0].bytes.size())), 1);
    // A rate of 0 makes Close write kDefaultMicrosecondsPerFrame at offset 32 instead of a
    // computed value.
    ASSERT_EQ(avi.Close(name, 0), 1);
    EXPECT_EQ(LE32(ReadAll(name), 32), CAviWriter::kDefaultMicrosecondsPerFrame);
}

// Collects the channel numbers passed to the stopped and fileError callbacks, so a test can
// require each notice exactly once by comparing whole vectors. The callbacks capture this, so a
// Notices must outlive the writer built from it; each test's declaration order ensures that.
struct Notices {
    std::vector<int> stopped, faults;
    RecordingWriter::Notices Make()
    {
        RecordingWriter::Notices n;
        n.stopped = [this](int ch) { stopped.push_back(ch); };
        n.fileError = [this](int ch) { faults.push_back(ch); };
        return n;
    }
};

// Copies kStreamHeaderTemplate and patches in the frame size. WriteAviFrame receives this header
// with every frame.
StreamHeader Patched(int width, int height)
{
    StreamHeader h = kStreamHeaderTemplate;
    PatchStreamHeader(h, static_cast<uint32_t>(width), static_cast<uint32_t>(height), false);
    return h;
}

TEST(AviRecording, OpenWaitsForAnIntraFrameAndPutsTheHeadersInFront)
{
    recordtest::TempDir dir;
    Notices notices;
    RecordingWriter writer(notices.Make());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    // StartRecord only requests a recording; a later WriteAviFrame creates the file.
    writer.StartRecord(false, dir.path(), "A.cam.avi", "A.cam", 5);
    EXPECT_TRUE(writer.AviActive(5));
    // Frames 1..9 are predicted: nothing opens; frame 10 is intra.
    for (std::size_t i = 1; i < frames.size(); ++i)
        writer.WriteAviFrame(5, frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size()), 352, 240,
                             header.data(), 3000);
    // Frame 10 began the file, so exactly one .str temporary exists while it is open.
    EXPECT_EQ(CountFiles(dir.path(), ".str"), 1);
    writer.StopRecord(false, 5);
    // StopRecord does not close the file at once. The stop stays pending, as request 3, until the
    // channel's next frame.
    EXPECT_EQ(writer.AviRequest(5), 3);
    // This write carries out the pending stop and finishes the file. The frame itself is not
    // recorded, as the count of 20 below shows.
    writer.WriteAviFrame(5, frames[0].bytes.data(), static_cast<uint32_t>(frames[0].bytes.size()), 352, 240,
                         header.data(), 3000);
    EXPECT_FALSE(writer.AviActive(5));
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
    ASSERT_EQ(CountFiles(dir.path(), ".avi"), 1);
    std::string path;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".avi")
            path = e.path().string();
    const std::vector<uint8_t> b = ReadAll(path);
    // The first chunk holds the 30-byte stream header followed by frame 10.
    EXPECT_EQ(LE32(b, 6160), frames[10].bytes.size() + 30);
    EXPECT_EQ(std::memcmp(&b[6164], header.data(), 30), 0);
    EXPECT_EQ(LE32(b, 48), 20u); // frames 10..29
    ExpectPlayable(path, 20, 352, 240, "30/1");
    EXPECT_EQ(notices.stopped, std::vector<int>{5});
    EXPECT_TRUE(notices.faults.empty());
}

// The frames that reached the disk before the fault stay a finished file:
// at a file-size limit, and on a small disk, where the final index takes
// the room of the temporary one.
TEST(AviRecording, AWriteFaultStopsTheRecordingOnceAndLeavesNoTemporaryFiles)
{
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    // Records four passes of the 30 frames on channel 0. It returns 0 only if exactly one fault
    // and one stop arrived for that channel; returning an int lets the same lambda run through
    // RunOnSmallDisk.
    auto record = [&](const std::string& directory) {
        Notices notices;
        RecordingWriter writer(notices.Make());
        writer.StartRecord(false, directory, "F.avi", "F", 0);
        for (int round = 0; round < 4; ++round)
            for (const auto& f : frames)
                writer.WriteAviFrame(0, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), 352, 240,
                                     header.data(), 3000);
        EXPECT_FALSE(writer.AviActive(0));
        return notices.faults == std::vector<int>{0} && notices.stopped == std::vector<int>{0} ? 0 : 1;
    };
    recordtest::TempDir limited, disk;
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring the
    // signal makes the failing write return an error instead, and that error is the fault under
    // test.
    auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 40000;
    // The 40000-byte soft limit is reached well before 120 frames are written.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_EQ(record(limited.path()), 0);
    // The limit and the signal handler are restored before anything else writes files.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);
    const int onDisk = recordtest::RunOnSmallDisk(40000, disk.path(), record);
    for (const std::string& dir : {limited.path(), disk.path()}) {
        // Without a small disk, RunOnSmallDisk returns kNoSmallDisk and that directory is skipped.
        if (dir == disk.path() && onDisk == recordtest::kNoSmallDisk)
            continue;
        SCOPED_TRACE(dir);
        // The limited directory's result was already checked above, so only the disk case can fail
        // here.
        EXPECT_EQ(dir == disk.path() ? onDisk : 0, 0) << "one fault, one stop";
        EXPECT_EQ(CountFiles(dir, ".str") + CountFiles(dir, ".idx"), 0);
        ASSERT_EQ(CountFiles(dir, ".avi"), 1);
        const fs::path avi = *std::find_if(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator(),
                                           [](const auto& e) { return e.path().extension() == ".avi"; });
        const std::vector<uint8_t> b = ReadAll(avi.string());
        EXPECT_LE(b.size(), 40000u);
        // More than four frames survived, so the file holds more than a header.
        EXPECT_GT(LE32(b, 48), 4u);
        // The header's own frame count must match what ffprobe reads.
        ExpectPlayable(avi.string(), LE32(b, 48), 352, 240, "30/1");
    }
}

TEST(AviRecording, StartingAgainWhileWritingFinishesTheFirstFile)
{
    recordtest::TempDir dir;
    Notices notices;
    RecordingWriter writer(notices.Make());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    writer.StartRecord(false, dir.path(), "one.avi", "F", 1);
    for (std::size_t i = 0; i < 15; ++i)
        writer.WriteAviFrame(1, frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size()), 352, 240,
                             header.data(), 3000);
    // Starting again on channel 1 while one.avi is open finishes that file. two.avi can then open
    // only at an intra frame, as the first AviRecording test shows.
    writer.StartRecord(false, dir.path(), "two.avi", "F", 1);
    for (std::size_t i = 15; i < 30; ++i)
        writer.WriteAviFrame(1, frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size()), 352, 240,
                             header.data(), 3000);
    // FinishAvi returns true when it closed an open file and false when none was open.
    EXPECT_TRUE(writer.FinishAvi(1));
    EXPECT_FALSE(writer.FinishAvi(1));
    EXPECT_EQ(CountFiles(dir.path(), ".avi"), 2);
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
}

TEST(AviRecording, ADisconnectDuringRecordingLeavesAFinishedFile)
{
    recordtest::TempDir dir;
    SimProcess sim;
    // The simulated server sends one channel of 352x240 at 30 frames per second, with an intra
    // frame every 15.
    ASSERT_TRUE(sim.start({"--channels", "1", "--size", "352x240", "--gop", "15", "--fps", "30"}));
    std::vector<std::string> boxes;
    // Any message box during the test is recorded and answered with 1 instead of shown. The old
    // handler is restored once the control is gone.
    auto previous = platform::SetMessageBoxHandler([&](const std::string& text, const std::string&, unsigned) {
        boxes.push_back(text);
        return 1;
    });
    const std::string name = "F.Cam0.avi";
    {
        testsupport::MessageHost host;
        // The control is created with new and let go through Release below, not deleted.
        auto* ctrl = new CVyrdaxCtrl(&host);
        ctrl->setDispChannel(0);
        ctrl->SetConnectInfo("Cam0", "Guest", "", "", "127.0.0.1", static_cast<int16_t>(sim.port()), 0, 1, 0, 0);
        ASSERT_TRUE(ctrl->Connect(0));
        // Streaming must have started before recording is requested.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return host.Count(WM_VIDEO_STARTED) == 1; }, 15000));
        Variant r;
        ASSERT_EQ(ctrl->Invoke(DISPID_SetRecType, {Variant::Short(1)}, &r), platform::S_OK);
        // Widens each byte of the path into one UTF-16 unit.
        const std::u16string dir16(dir.path().begin(), dir.path().end());
        ASSERT_EQ(ctrl->Invoke(DISPID_StartRecord,
                               {Variant::String(dir16), Variant::String(u"F.Cam0.avi"), Variant::String(u"F.Cam0"),
                                Variant::Long(0), Variant::Short(0)},
                               &r),
                  platform::S_OK);
        // A .str file appears once the first intra frame has opened the AVI.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return CountFiles(dir.path(), ".str") == 1; }, 5000));
        // The predicate never holds, so this pumps messages for a full second and lets frames
        // accumulate.
        testsupport::PumpUntil([] { return false; }, 1000);
        ctrl->DisConnectSvr(0);
        // These checks run straight after DisConnectSvr with no pumping. The disconnect itself
        // must therefore finish the AVI and remove its temporaries.
        EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
        ASSERT_EQ(CountFiles(dir.path(), ".avi"), 1);
        // Pumps once more so pending messages are handled before Release.
        testsupport::PumpUntil([] { return false; }, 300);
        ctrl->Release();
    }
    platform::SetMessageBoxHandler(previous);
    EXPECT_TRUE(boxes.empty());
    std::string path;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".avi")
            path = e.path().string();
    int status = 0;
    const std::string decode = recordtest::RunCommand("ffmpeg -v error -i " + path + " -f null -", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(decode, "");
    // About a second at 30 frames per second must have left more than 15 frames.
    EXPECT_GT(LE32(ReadAll(path), 48), 15u);
}

} // namespace

namespace {

// The host finishing and restarting a channel's AVI while its receive
// thread writes: every file that comes out is whole.
TEST(AviRecording, FinishingWhileTheReceiveThreadWritesLeavesWholeFiles)
{
    recordtest::TempDir dir;
    Notices notices;
    RecordingWriter writer(notices.Make());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    // Tells the receive thread to stop. It is atomic because both threads share it.
    std::atomic<bool> stop{false};
    writer.StartRecord(false, dir.path(), "r0.avi", "F", 2);
    std::thread receive([&] {
        // Cycles through the 30 frames without end, so intra frames keep arriving and each
        // restarted recording can open.
        for (std::size_t i = 0; !stop; i = (i + 1) % frames.size())
            writer.WriteAviFrame(2, frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size()), 352, 240,
                                 header.data(), 3000);
    });
    // Every 500 µs for 200 rounds, this finishes channel 2's file and starts the next name while
    // the other thread keeps writing frames. A round in which no intra frame arrived leaves no
    // file.
    for (int round = 1; round <= 200; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        writer.FinishAvi(2);
        writer.StartRecord(false, dir.path(), "r" + std::to_string(round) + ".avi", "F", 2);
    }
    stop = true;
    receive.join();
    // After the join, the last recording is finished with no writer thread running.
    writer.FinishAvi(2);
    EXPECT_TRUE(notices.faults.empty());
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        if (e.path().extension() != ".avi")
            continue;
        ++files;
        const std::vector<uint8_t> b = ReadAll(e.path().string());
        // More than 6164 bytes guarantees the header and the first chunk header are there to read.
        ASSERT_GT(b.size(), 6164u);
        // The RIFF size must cover the file, which is its size minus 8.
        EXPECT_EQ(LE32(b, 4), b.size() - 8) << e.path();
        // The movi LIST's data begins at 6152. Adding its size, the 8-byte idx1 header and 16
        // bytes per frame in the header's count must reach the end exactly, so header, movi and
        // index all agree.
        EXPECT_EQ(LE32(b, 6148) + 6152 + 8 + 16 * LE32(b, 48), b.size()) << e.path();
    }
    EXPECT_GT(files, 0);
}

} // namespace

namespace {

TEST(AviRecording, AFileNearItsSizeLimitIsFinishedAndANewOneStartsUnderASplitName)
{
    recordtest::TempDir dir;
    // UTC makes LocalTime match the time written into split names.
    recordtest::ScopedTimeZone zone("UTC");
    Notices notices;
    recordtest::FakeClock clock;
    clock.seconds = recordtest::LocalTime(2026, 3, 7, 10, 0, 0);
    constexpr uint64_t kLimit = 60000;
    // The third argument caps each file at 60000 bytes; the fake clock supplies the time used in
    // split names.
    RecordingWriter writer(notices.Make(), clock.clock(), kLimit);
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    writer.StartRecord(false, dir.path(), "first.avi", "F.cam", 5);
    for (int round = 0; round < 3; ++round)
        for (const auto& f : frames) {
            writer.WriteAviFrame(5, f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), 352, 240, header.data(),
                                 3000);
            // Each frame advances the clock one second, so each split gets its own second.
            clock.advanceMs(1000);
        }
    writer.FinishAvi(5);
    EXPECT_TRUE(notices.faults.empty());
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".avi") {
            names.push_back(e.path().filename().string());
            // Every file, the split ones included, stays within the limit.
            EXPECT_LE(fs::file_size(e.path()), kLimit) << e.path();
            int status = 0;
            EXPECT_EQ(recordtest::RunCommand("ffmpeg -v error -i " + e.path().string() + " -f null -", &status), "");
            EXPECT_EQ(status, 0);
        }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 2u);
    // Only the date and hour are checked, since the split time depends on when the limit is
    // reached. The name begins with the prefix passed to StartRecord.
    EXPECT_EQ(names[0].rfind("F.cam.20260307.10", 0), 0u) << names[0];
    // The name ends in .05.avi, matching channel 5.
    EXPECT_EQ(names[0].substr(names[0].size() - 7), ".05.avi") << names[0];
    // Uppercase 'F' sorts before lowercase 'f', so every split name comes before "first.avi". This
    // check shows the requested name also holds a file.
    EXPECT_EQ(names.back(), "first.avi");
}

} // namespace

namespace {

TEST(AviRecording, AFileThatCannotBeCreatedStopsTheRecordingOnce)
{
    Notices notices;
    RecordingWriter writer(notices.Make());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    // A directory under /proc cannot be created, so the first write fails to open the file.
    writer.StartRecord(false, "/proc/no-such-directory", "x.avi", "F", 7);
    // Frame 0 is intra, so the first write tries to open and fails. The recording is then stopped,
    // so the later writes add no second fault or stop.
    for (int i = 0; i < 3; ++i)
        writer.WriteAviFrame(7, frames[0].bytes.data(), static_cast<uint32_t>(frames[0].bytes.size()), 352, 240,
                             header.data(), 3000);
    EXPECT_EQ(notices.faults, std::vector<int>{7});
    EXPECT_EQ(notices.stopped, std::vector<int>{7});
    EXPECT_FALSE(writer.AviActive(7));
}

// An AVI whose name another file has replaces nothing: a recording name
// takes its next free second, here into the next day, month and year (and
// the next day's directory), whether the name was taken before the
// recording began or while it ran; a taken name without a time is refused
// before anything is recorded, with the box and the stopped notice. Three
// channels at once.
TEST(AviRecording, AnAviWhoseNameIsTakenReplacesNothing)
{
    recordtest::TempDir dir;
    recordtest::ScopedTimeZone zone("UTC");
    Notices notices;
    recordtest::FakeClock clock;
    // The clock starts one second before the year ends; 30 frames at 1 ms each stay inside
    // 23:59:59.
    clock.seconds = recordtest::LocalTime(2026, 12, 31, 23, 59, 59);
    RecordingWriter writer(notices.Make(), clock.clock());
    const auto& frames = recordtest::EncodedFrames(352, 240, 30, 10);
    const StreamHeader header = Patched(352, 240);
    // Files go into a subdirectory for each day, named by date. It is created here in advance so
    // the taken names can be placed in it.
    const std::string day = dir.path() + "/2026-12-31";
    fs::create_directories(day);
    // The recording names carry prefix, date, time and channel. "before" exists before recording
    // begins, and "during" becomes taken only after channel 2's first frame.
    const std::string before = "A.cam1.20261231.235959.01.avi", during = "A.cam2.20261231.235959.02.avi";
    std::ofstream(day + "/" + before) << "the earlier recording";
    std::ofstream(day + "/taken.avi") << "the earlier recording";
    writer.StartRecord(false, dir.path(), before, "A.cam1", 1);
    writer.StartRecord(false, dir.path(), during, "A.cam2", 2);
    writer.StartRecord(false, dir.path(), "taken.avi", "A.cam3", 3);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        for (int ch : {1, 2, 3})
            writer.WriteAviFrame(ch, frames[i].bytes.data(), static_cast<uint32_t>(frames[i].bytes.size()), 352, 240,
                                 header.data(), 3000);
        if (i == 0)
            std::ofstream(day + "/" + during) << "the earlier recording";
        clock.advanceMs(1);
    }
    // Channels 1 and 2 move to the next free second, 2027-01-01 00:00:00, in that day's directory.
    // Channel 3's name has no time to advance, so it was refused and FinishAvi finds nothing to
    // finish.
    EXPECT_TRUE(writer.FinishAvi(1));
    EXPECT_TRUE(writer.FinishAvi(2));
    EXPECT_FALSE(writer.FinishAvi(3));

    // Each earlier file must still hold its original text.
    for (const std::string& name : {before, during, std::string("taken.avi")}) {
        std::ifstream in(day + "/" + name);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "the earlier recording") << name;
    }
    for (const char* carried : {"A.cam1.20270101.000000.01.avi", "A.cam2.20270101.000000.02.avi"}) {
        SCOPED_TRACE(carried);
        const std::string path = dir.path() + "/2027-01-01/" + carried;
        ASSERT_TRUE(fs::exists(path));
        ExpectPlayable(path, frames.size(), 352, 240, "30/1");
    }
    // Three earlier files plus the two carried recordings make five.
    EXPECT_EQ(CountFiles(dir.path(), ".avi"), 5);
    EXPECT_EQ(CountFiles(dir.path(), ".str") + CountFiles(dir.path(), ".idx"), 0);
    // Only channel 3 faults and stops, and only once.
    EXPECT_EQ(notices.faults, std::vector<int>{3});
    EXPECT_EQ(notices.stopped, std::vector<int>{3});
}

} // namespace
