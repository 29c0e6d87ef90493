/*
 * Checks that frames from the simulator's loop encoder decode through XvidDecoder to the pictures
 * that were encoded, the way the display thread feeds them. Encode turns one loop of a channel
 * into per-frame byte vectors and puts patched stream headers in front of the first. DecodeFrame
 * drives up to three Decode calls over one frame plus zeroed padding. DecodedImage converts the
 * decoder's I420 planes at its current Width and Height into an RGB32 image, which is compared by
 * PSNR with a freshly painted test picture. Other tests cover decoders made on another thread,
 * size changes, refused sizes, damaged input, the fast colour converter against its reference, and
 * CVideoPane's scaling and its refusal of bad frames.
 */
#include "PictureCompare.h"

#include "VideoLoops.h"
#include "control/display/CVideoPane.h"
#include "control/display/XvidDecoder.h"
#include "control/link/DvrPacket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace {

using namespace vyrdax;

// A channel's frames as the link hands them on: the first one with the
// stream headers in front, and room behind each for the decoder's read-ahead.
struct Stream {
    // One entry per encoded frame, in loop order. Only entry 0 carries the header bytes, so a
    // fresh decoder must be given it before any other entry.
    std::vector<std::vector<uint8_t>> frames;
};

// gop equals the loop length, so the loop is one group. An encoding failure is only a non-fatal
// EXPECT failure, and whatever frames were produced are still returned.
Stream Encode(int width, int height, int channel, int frames, bool interlace = false)
{
    dvrsim::LoopSettings s;
    s.width = width;
    s.height = height;
    s.loopFrames = frames;
    s.gop = frames;
    s.interlace = interlace;
    std::vector<dvrsim::EncodedFrame> encoded;
    std::string error;
    EXPECT_TRUE(dvrsim::encodeChannelLoop(s, channel, encoded, error)) << error;
    Stream out;
    for (std::size_t k = 0; k < encoded.size(); ++k) {
        std::vector<uint8_t> f;
        // Later frames get no headers: a decoder that has already read them expects plain frame
        // data.
        if (k == 0) {
            StreamHeader h = kStreamHeaderTemplate;
            PatchStreamHeader(h, static_cast<uint32_t>(width), static_cast<uint32_t>(height), interlace);
            f.assign(h.begin(), h.end());
        }
        f.insert(f.end(), encoded[k].bytes.begin(), encoded[k].bytes.end());
        out.frames.push_back(std::move(f));
    }
    return out;
}

// Decodes a frame the way the display thread does: up to three calls over
// the frame plus zeroed read-ahead; returns the bytes taken.
int DecodeFrame(XvidDecoder& decoder, const std::vector<uint8_t>& frame, bool* picture)
{
    std::vector<uint8_t> buffer(frame);
    // The 1000 zero bytes let the decoder read ahead without running off the vector. Decode is
    // told the padded size, but the loop below stops at the frame's own size.
    buffer.resize(frame.size() + 1000, 0);
    int position = 0;
    *picture = false;
    // A call can take bytes without yielding a picture (type not above zero), such as one that
    // reads only the headers, so a third call is allowed. The loop stops at the first picture or
    // once every frame byte is taken.
    for (int call = 0; call < 3 && position < static_cast<int>(frame.size()); ++call) {
        const XvidDecoder::Result r = decoder.Decode(buffer.data() + position,
                                                     static_cast<int>(buffer.size()) - position);
        // A call that takes nothing leaves position unchanged, so the next call retries the same
        // bytes.
        if (r.consumed > 0)
            position += r.consumed;
        if (r.type > 0) {
            *picture = true;
            break;
        }
    }
    // The result can land a few bytes past or short of frame.size(); callers accept a difference
    // of up to 8.
    return position;
}

// Reads Picture() as contiguous I420: Y of Width*Height bytes, then U and V of
// (Width/2)*(Height/2) bytes each. For 352x240, U starts at 84480 and V at 84480+21120=105600.
QImage DecodedImage(XvidDecoder& d)
{
    QImage image(d.Width(), d.Height(), QImage::Format_RGB32);
    const uint8_t* y = d.Picture();
    const uint8_t* u = y + d.Width() * d.Height();
    const uint8_t* v = u + (d.Width() / 2) * (d.Height() / 2);
    ConvertI420ToBgra(y, d.Width(), u, v, d.Width() / 2, d.Width(), d.Height(), image.bits(),
                      static_cast<int>(image.bytesPerLine()));
    return image;
}

// Frames must be decoded in order because each later frame is predicted from the picture before
// it. Frame k is compared with test picture k of channel 3.
TEST(Decode, FramesOfTheLinkDecodeToTheEncodedPictures)
{
    const int frames = 6;
    Stream stream = Encode(352, 240, 3, frames);
    XvidDecoder decoder;
    ASSERT_TRUE(decoder.Create());
    for (int k = 0; k < frames; ++k) {
        bool picture = false;
        const int taken = DecodeFrame(decoder, stream.frames[k], &picture);
        ASSERT_TRUE(picture) << k;
        // The whole frame, stream headers included, is taken.
        EXPECT_NEAR(taken, static_cast<int>(stream.frames[k].size()), 8) << k;
        dvrsim::I420Picture expected(352, 240);
        dvrsim::paintTestPicture(expected, 3, k, frames, 30.0);
        EXPECT_GT(displaytest::Psnr(DecodedImage(decoder), displaytest::ToImage(expected)), 30.0) << k;
    }
    EXPECT_EQ(decoder.Width(), 352);
    EXPECT_EQ(decoder.Height(), 240);
}

TEST(Decode, AChannelsFramesDecodeWholeWhileOtherChannelsMakeTheirDecoders)
{
    // A display thread makes its decoder as its channel joins, while the
    // channels that joined before decode: one's making must not disturb
    // another's decoding.
    const Stream stream = Encode(352, 240, 3, 4);
    // Stop flag for the joining thread. It is cleared only after all passes, and join then waits
    // for that thread to finish.
    std::atomic<bool> decoding{true};
    // Makes and destroys decoders without a pause for as long as the main thread decodes.
    std::thread joining([&] {
        while (decoding.load()) {
            XvidDecoder other;
            other.Create();
        }
    });
    int whole = 0, passes = 0;
    // Each pass uses a new decoder, so every pass starts again from the frame that carries the
    // headers.
    for (; passes < 300; ++passes) {
        XvidDecoder decoder;
        ASSERT_TRUE(decoder.Create());
        bool picture = false;
        for (const std::vector<uint8_t>& frame : stream.frames)
            whole += std::abs(DecodeFrame(decoder, frame, &picture) - static_cast<int>(frame.size())) <= 8 && picture;
    }
    decoding = false;
    joining.join();
    // Every frame of every pass must count: 300 passes of 4 frames gives 1200.
    EXPECT_EQ(whole, passes * static_cast<int>(stream.frames.size()));
}

TEST(Decode, APictureSizeChangeMidStreamResizesThePicture)
{
    Stream small = Encode(352, 240, 1, 2);
    Stream large = Encode(720, 576, 1, 2);
    XvidDecoder decoder;
    ASSERT_TRUE(decoder.Create());
    bool picture = false;
    DecodeFrame(decoder, small.frames[0], &picture);
    ASSERT_TRUE(picture);
    // This frame's headers announce 720x576, so the same decoder must take the new size.
    DecodeFrame(decoder, large.frames[0], &picture);
    ASSERT_TRUE(picture);
    EXPECT_EQ(decoder.Width(), 720);
    EXPECT_EQ(decoder.Height(), 576);
    dvrsim::I420Picture expected(720, 576);
    // Frame 0 of a two-frame loop of channel 1, the picture inside large.frames[0].
    dvrsim::paintTestPicture(expected, 1, 0, 2, 30.0);
    EXPECT_GT(displaytest::Psnr(DecodedImage(decoder), displaytest::ToImage(expected)), 30.0);
    DecodeFrame(decoder, small.frames[0], &picture);
    EXPECT_TRUE(picture);
    EXPECT_EQ(decoder.Width(), 352);
}

// Each of the 60 rounds uses a new decoder, damages frame 0 or 1 in the way chosen by round%4,
// then decodes an intact frame 1. Seed 7 makes the damage the same on every run. Only round%4==2
// checks a result; the other rounds pass if decoding returns.
TEST(Decode, MalformedFramesNeverWriteOutsideThePicture)
{
    Stream stream = Encode(352, 240, 0, 4);
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        XvidDecoder decoder;
        ASSERT_TRUE(decoder.Create());
        std::vector<uint8_t> frame = stream.frames[static_cast<std::size_t>(round % 2)];
        switch (round % 4) {
        // The frame is cut to a half through a sixth of its length: round 0 divides by 2, round 4
        // by 6, round 8 by 5.
        case 0: frame.resize(frame.size() / (2 + round % 5)); break; // truncated
        case 1:                                                      // bytes flipped
            for (int k = 0; k < 20; ++k)
                frame[random() % frame.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            break;
        case 2: { // stream headers announcing a picture far larger than any allowed
            StreamHeader h = kStreamHeaderTemplate;
            PatchStreamHeader(h, 4000, 4000, false);
            // round%4==2 makes round even, so the frame is frames[0]. Its existing header, of the
            // same length, is overwritten in place.
            std::copy(h.begin(), h.end(), frame.begin());
            break;
        }
        default: // pure noise
            for (auto& b : frame)
                b = static_cast<uint8_t>(random());
        }
        bool picture = false;
        DecodeFrame(decoder, frame, &picture);
        DecodeFrame(decoder, stream.frames[1], &picture);
        // After the oversized headers, even the intact frame 1 must give no picture.
        if (round % 4 == 2) {
            EXPECT_FALSE(picture) << "a 4000x4000 picture has no buffer";
        }
    }
}

// Each case is refused by going one step over a single limit: the last block shows 1920x1088 is
// taken, and 1921 or 1089 is not. Each case starts with a decoder that already shows 352x240.
// After the refusal it must report 0x0 with no picture, stay without pictures on a plain frame,
// and recover only from frames[0].
TEST(Decode, AfterARefusedSizeNoSizeIsReportedUntilHeadersOfASizeTakenFollow)
{
    Stream stream = Encode(352, 240, 2, 3);
    // Puts headers of any size in front of a frame that has none of its own.
    auto withHeaders = [](int width, int height, const std::vector<uint8_t>& frame) {
        StreamHeader h = kStreamHeaderTemplate;
        PatchStreamHeader(h, static_cast<uint32_t>(width), static_cast<uint32_t>(height), false);
        std::vector<uint8_t> out(h.begin(), h.end());
        out.insert(out.end(), frame.begin(), frame.end());
        return out;
    };
    for (auto [w, h] : {std::pair{4000, 480}, {352, 2528}, {2000, 600}, {1921, 240}, {352, 1089}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        XvidDecoder decoder;
        ASSERT_TRUE(decoder.Create());
        bool picture = false;
        DecodeFrame(decoder, stream.frames[0], &picture);
        ASSERT_TRUE(picture);
        ASSERT_TRUE(decoder.HasPicture());
        DecodeFrame(decoder, withHeaders(w, h, stream.frames[1]), &picture);
        EXPECT_FALSE(picture);
        EXPECT_TRUE(decoder.SizeRefused());
        // No caller can convert with the refused size, nor with the old one.
        EXPECT_EQ(decoder.Width(), 0);
        EXPECT_EQ(decoder.Height(), 0);
        EXPECT_FALSE(decoder.HasPicture());
        // frames[2] carries no headers, so with no size taken it cannot yield a picture.
        DecodeFrame(decoder, stream.frames[2], &picture);
        EXPECT_FALSE(picture);
        // Headers of a size it takes, with a key frame: pictures again.
        DecodeFrame(decoder, stream.frames[0], &picture);
        ASSERT_TRUE(picture);
        EXPECT_FALSE(decoder.SizeRefused());
        EXPECT_EQ(decoder.Width(), 352);
        EXPECT_EQ(decoder.Height(), 240);
        dvrsim::I420Picture expected(352, 240);
        dvrsim::paintTestPicture(expected, 2, 0, 3, 30.0);
        EXPECT_GT(displaytest::Psnr(DecodedImage(decoder), displaytest::ToImage(expected)), 30.0);
    }
    // The largest size allowed is taken, and its buffer made.
    XvidDecoder decoder;
    ASSERT_TRUE(decoder.Create());
    bool picture = false;
    // Frame 1 is no key frame, so only the size is checked here, not a picture.
    DecodeFrame(decoder, withHeaders(1920, 1088, stream.frames[1]), &picture);
    EXPECT_FALSE(decoder.SizeRefused());
    EXPECT_EQ(decoder.Width(), 1920);
    EXPECT_EQ(decoder.Height(), 1088);
}

// Seed 11 fills the planes with random bytes. The fast converter must stay within 3 per byte of
// the reference. The sizes include 2x2 and 702x34, whose 351-wide chroma rows are odd.
TEST(ColorConversionTest, FastPathAgreesWithTheReference)
{
    std::mt19937 random(11);
    for (auto [w, h] : {std::pair{2, 2}, {16, 8}, {352, 240}, {702, 34}}) {
        std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
        for (auto* plane : {&y, &u, &v})
            for (auto& b : *plane)
                b = static_cast<uint8_t>(random());
        std::vector<uint8_t> fast(w * h * 4), slow(w * h * 4);
        ConvertI420ToBgra(y.data(), w, u.data(), v.data(), w / 2, w, h, fast.data(), w * 4);
        ConvertI420ToBgraReference(y.data(), w, u.data(), v.data(), w / 2, w, h, slow.data(), w * 4);
        int worst = 0;
        for (std::size_t k = 0; k < fast.size(); ++k)
            worst = std::max(worst, std::abs(fast[k] - slow[k]));
        EXPECT_LE(worst, 3) << w << "x" << h;
        // Byte 3 of each pixel, alpha, must always be opaque.
        for (std::size_t k = 3; k < fast.size(); k += 4)
            ASSERT_EQ(fast[k], 0xFF);
    }
}

TEST(VideoPaneTest, ShowsAPictureScaledBelowTheTitleStrip)
{
    QWidget host;
    host.resize(400, 300);
    CVideoPane pane(720, 576, 752, 570, &host);
    pane.setGeometry(0, 0, 362, 254);
    // With the pane at 362x254, the picture area is 360x241. The rest goes to the title strip and
    // the border.
    EXPECT_EQ(pane.VideoRect().size(), QSize(360, 241));
    // A red picture: Y, U, V of pure red.
    const int w = 720, h = 480;
    std::vector<uint8_t> y(w * h, 81), u(w * h / 4, 90), v(w * h / 4, 240);
    pane.ShowYV12Frame(y.data(), u.data(), v.data(), w, h);
    // The stored snapshot keeps the frame's own 720x480 size, not the pane's or the size given to
    // the constructor.
    EXPECT_EQ(pane.SnapshotWidth(), 720);
    EXPECT_EQ(pane.SnapshotHeight(), 480);
    const QImage picture = pane.PictureCopy();
    ASSERT_EQ(picture.size(), QSize(720, 480));
    const QColor c = picture.pixelColor(100, 100);
    EXPECT_GT(c.red(), 230);
    EXPECT_LT(c.green(), 30);
    host.show();
    const QImage shown = pane.grab().toImage();
    // Point (180,130) lies inside the scaled picture. Column 0 is outside it and must show the
    // default border colour.
    EXPECT_GT(shown.pixelColor(180, 130).red(), 230);
    EXPECT_EQ(shown.pixelColor(0, 130), CVideoPane::FromColorRef(CVideoPane::kDefaultBorder));
    // Odd sizes and missing planes are refused, not read past.
    pane.ShowYV12Frame(nullptr, u.data(), v.data(), w, h);
    pane.ShowYV12Frame(y.data(), u.data(), v.data(), -4, h);
    // Neither refused call replaced the stored picture, so its size is still that of the red
    // frame.
    EXPECT_EQ(pane.PictureCopy().size(), QSize(720, 480));
}

} // namespace
