/*
 * Tests two parts of the link layer: a bounded frame queue and the gate that decides which remote
 * play-back frames are kept. The queue tests push frames built by Record and Payload and read them
 * back through Front, which copies the oldest frame out without removing it, and PopFront, which
 * removes it. They check the sixty-frame bound, slot growth and rebuilding, Clear, Free, refused
 * lengths and a three-thread run. The gate tests call AwaitAskedTime, AwaitForward, NoteRewind or
 * Reset, then feed Admit one frame time per channel, checking which frames are taken and when
 * TakeRetake reports a retake, and reports it once.
 */
#include "control/link/CFrameQueue.h"
#include "control/link/PlaybackStreamGate.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using vyrdax::CFrameQueue;
using vyrdax::FrameInfo;

// A frame record that carries only its length and a tag in the stream word; the tests read the tag
// back to tell which frame came out.
FrameInfo Record(uint32_t length, uint32_t tag)
{
    FrameInfo r;
    r.SetWord(FrameInfo::kLength, length);
    r.SetWord(FrameInfo::kStreamWord, tag);
    return r;
}

// Bytes run seed, seed+7, seed+14 and so on, wrapping at 256 (seed 1 gives 1, 8, 15), so a shifted
// or cut copy fails an equality check.
std::vector<uint8_t> Payload(uint32_t length, uint8_t seed)
{
    std::vector<uint8_t> p(length);
    for (uint32_t k = 0; k < length; ++k)
        p[k] = static_cast<uint8_t>(seed + k * 7);
    return p;
}

TEST(FrameQueue, HoldsSixtyFramesAndRefusesTheSixtyFirst)
{
    CFrameQueue q;
    // Backlog is -1 on an empty queue and otherwise the count of held frames less one: sixty
    // frames give 59, two give 1.
    EXPECT_EQ(q.Backlog(), -1);
    EXPECT_TRUE(q.IsEmpty());
    auto p = Payload(100, 1);
    for (uint32_t k = 0; k < 60; ++k)
        ASSERT_EQ(q.Push(p.data(), Record(100, k)), 1) << k;
    EXPECT_TRUE(q.IsFull());
    EXPECT_EQ(q.Backlog(), 59);
    // A push into a full queue returns 0 and changes nothing, as the unchanged backlog shows.
    EXPECT_EQ(q.Push(p.data(), Record(100, 60)), 0);
    EXPECT_EQ(q.Backlog(), 59);
    FrameInfo out;
    std::vector<uint8_t> buffer(100);
    ASSERT_EQ(q.Front(buffer.data(), buffer.size(), &out), 1);
    EXPECT_EQ(out.Word(FrameInfo::kStreamWord), 0u); // oldest first, the refused one is not there
}

TEST(FrameQueue, FrontIsRepeatableAndBoundedByTheCallersBuffer)
{
    CFrameQueue q;
    auto a = Payload(3000, 5), b = Payload(10, 9);
    ASSERT_EQ(q.Push(a.data(), Record(3000, 1)), 1);
    ASSERT_EQ(q.Push(b.data(), Record(10, 2)), 1);
    EXPECT_EQ(q.Backlog(), 1);

    std::vector<uint8_t> small(2999, 0xEE);
    FrameInfo out;
    // A buffer one byte short: Front returns -1 yet still fills `out`, so the caller learns the
    // 3000 bytes it needs and can try again with a larger buffer.
    EXPECT_EQ(q.Front(small.data(), small.size(), &out), -1);
    EXPECT_EQ(out.Length(), 3000u);
    EXPECT_EQ(small[0], 0xEE); // nothing written into a buffer too small

    std::vector<uint8_t> big(4000);
    ASSERT_EQ(q.Front(big.data(), big.size(), &out), 1);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), big.begin()));
    // Reading the front twice gives the same frame; only PopFront moves on.
    ASSERT_EQ(q.Front(big.data(), big.size(), &out), 1);
    EXPECT_EQ(out.Word(FrameInfo::kStreamWord), 1u);
    ASSERT_EQ(q.PopFront(), 1);
    ASSERT_EQ(q.Front(big.data(), big.size(), &out), 1);
    EXPECT_EQ(out.Word(FrameInfo::kStreamWord), 2u);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), big.begin()));
    ASSERT_EQ(q.PopFront(), 1);
    // On an empty queue PopFront and Front both return 0, unlike the -1 that means a buffer is too
    // small.
    EXPECT_EQ(q.PopFront(), 0);
    EXPECT_EQ(q.Front(big.data(), big.size(), &out), 0);
}

TEST(FrameQueue, LargeFrameGrowsItsSlotUntilTheQueueIsRebuilt)
{
    CFrameQueue q;
    auto small = Payload(10, 0);
    auto large = Payload(150000, 3);
    ASSERT_EQ(q.Push(small.data(), Record(10, 0)), 1);
    ASSERT_EQ(q.Push(large.data(), Record(150000, 1)), 1);
    // Only the slot that took the large frame grows. Both sizes in these tests fit rounding the
    // length up to whole 65536-byte units: 150000 bytes need three, 196608, and 70000 need two,
    // 131072.
    EXPECT_EQ(q.SlotCapacity(1), 196608u);
    EXPECT_EQ(q.SlotCapacity(0), 65536u);
    std::vector<uint8_t> buffer(150000);
    FrameInfo out;
    ASSERT_EQ(q.PopFront(), 1);
    ASSERT_EQ(q.Front(buffer.data(), buffer.size(), &out), 1);
    // With slot 0 popped, the large frame comes out whole.
    EXPECT_EQ(buffer, large);
    // Still grown while frames remain.
    ASSERT_EQ(q.Push(small.data(), Record(10, 2)), 1);
    EXPECT_EQ(q.SlotCapacity(1), 196608u);
    ASSERT_EQ(q.PopFront(), 1);
    ASSERT_EQ(q.PopFront(), 1);
    // A push into the emptied queue rebuilds it from slot 0 at 64 KiB.
    ASSERT_EQ(q.Push(small.data(), Record(10, 3)), 1);
    // Once the queue has emptied, the next push starts again at slot 0 with all sixty slots back
    // at 65536 bytes; the grown buffer is not kept.
    EXPECT_EQ(q.Head(), 0);
    EXPECT_EQ(q.SlotCount(), 60);
    EXPECT_EQ(q.SlotCapacity(1), 65536u);
}

TEST(FrameQueue, ClearMakesTheNextPushRebuildAndFreeReleasesEverything)
{
    CFrameQueue q;
    auto p = Payload(70000, 1);
    ASSERT_EQ(q.Push(p.data(), Record(70000, 0)), 1);
    ASSERT_EQ(q.Push(p.data(), Record(70000, 1)), 1);
    // Clear empties the queue (backlog -1) but keeps the grown 131072-byte slot until the next
    // push rebuilds the slots.
    q.Clear();
    EXPECT_EQ(q.Backlog(), -1);
    EXPECT_EQ(q.SlotCapacity(0), 131072u); // buffers kept by Clear
    ASSERT_EQ(q.Push(p.data(), Record(10, 2)), 1);
    EXPECT_EQ(q.SlotCapacity(0), 65536u);
    // Free leaves no slots; Front and PopFront then return 0, and a push rebuilds the queue.
    q.Free();
    EXPECT_EQ(q.SlotCount(), 0);
    EXPECT_EQ(q.PopFront(), 0);
    FrameInfo out;
    uint8_t b[16];
    EXPECT_EQ(q.Front(b, sizeof b, &out), 0);
    EXPECT_EQ(q.Push(p.data(), Record(10, 3)), 1); // comes back to life on a push
}

TEST(FrameQueue, RefusesARecordWhoseLengthNoFrameCanHave)
{
    CFrameQueue q;
    uint8_t b[4] = {};
    // A length of 0xFFFFFFFF and a null payload with a nonzero length are both refused, and
    // neither leaves a frame behind.
    EXPECT_EQ(q.Push(b, Record(0xFFFFFFFFu, 0)), 0);
    EXPECT_EQ(q.Push(nullptr, Record(4, 0)), 0);
    EXPECT_TRUE(q.IsEmpty());
}

// One producer, one consumer and a clearing thread: every frame that comes
// out is whole and in order, and nothing crashes under the sanitizers.
TEST(FrameQueue, ProducerConsumerAndClearStayConsistent)
{
    CFrameQueue q;
    std::atomic<bool> done{false};
    std::atomic<int> corrupt{0}, outOfOrder{0}, consumed{0};
    std::thread producer([&] {
        std::vector<uint8_t> p;
        for (uint32_t k = 1; k <= 20000; ++k) {
            // Lengths spread up to 140000 bytes (k = 1 gives 7920, k = 2 gives 15839), so slots
            // grow while the clearing thread keeps emptying the queue. Each payload is the low
            // byte of k repeated.
            const uint32_t length = 1 + (k * 7919) % 140000;
            p.assign(length, static_cast<uint8_t>(k));
            // Push returns 0 while the queue is full; the producer yields and tries the same frame
            // again.
            while (!q.Push(p.data(), Record(length, k)))
                std::this_thread::yield();
        }
        done = true;
    });
    std::thread clearer([&] {
        // A Clear every 300 microseconds drops frames between producer and consumer. The test
        // checks only that what comes out is whole and in order, not that all 20000 frames arrive.
        while (!done.load()) {
            q.Clear();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    // The read buffer is 200000 bytes, or kMaxFrameBytes when that is smaller.
    std::vector<uint8_t> buffer(CFrameQueue::kMaxFrameBytes > 200000 ? 200000 : CFrameQueue::kMaxFrameBytes);
    uint32_t last = 0;
    // The loop ends once the producer is done and the queue is empty.
    while (!done.load() || !q.IsEmpty()) {
        FrameInfo r;
        if (q.Front(buffer.data(), buffer.size(), &r) != 1) {
            std::this_thread::yield();
            continue;
        }
        const uint32_t tag = r.Word(FrameInfo::kStreamWord);
        // Every 997th byte is checked against the tag's low byte, the value the producer filled
        // the frame with.
        for (uint32_t k = 0; k < r.Length(); k += 997)
            if (buffer[k] != static_cast<uint8_t>(tag))
                ++corrupt;
        // Tags are pushed in rising order. A Clear may skip some, but a smaller tag after a larger
        // one would mean the order broke.
        if (tag < last)
            ++outOfOrder;
        last = tag;
        ++consumed;
        // The result is not checked, since a Clear may already have emptied the queue.
        q.PopFront();
    }
    producer.join();
    clearer.join();
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_GT(consumed.load(), 0);
}

} // namespace

// What reaches the queues of a remote play-back after the operator asks for
// another: the gate that tells the new play-back's frames from the old one's.
using vyrdax::PlaybackStreamGate;

// Frame times are in milliseconds: seconds times kSecondMs.
constexpr int64_t kOldSeconds = 1718450000; // where the old play-back is
constexpr int64_t kSecondMs = 1000;

// The old play-back on channel 0, its last frame at `atMs`.
PlaybackStreamGate PlayingAt(int64_t atMs)
{
    // Ten frames on channel 0, 100 ms apart and ending at `atMs`, the first a key frame; with no
    // time asked for, each is taken.
    PlaybackStreamGate gate;
    for (int64_t t = atMs - 900; t <= atMs; t += 100)
        EXPECT_TRUE(gate.Admit(0, t, t == atMs - 900));
    return gate;
}

TEST(PlaybackStreamGate, AnAskedTimeBeginsAtItsKeyFrameAndTheOldPlaybackGoesNoFurther)
{
    const int64_t old = kOldSeconds * kSecondMs;
    // The asked time is an hour before and an hour after the old play-back, so the gate is checked
    // in both directions.
    for (const int64_t asked : {kOldSeconds - 3600, kOldSeconds + 3600}) {
        SCOPED_TRACE(asked);
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(asked);
        EXPECT_TRUE(gate.Awaiting());
        // The old play-back's frames still on the link, its key frames too.
        for (int64_t t = old + 33; t < old + 3000; t += 33)
            EXPECT_FALSE(gate.Admit(0, t, t % 500 < 33)) << t - old;
        // The new play-back begins at a key frame; a frame before it that
        // is not one cannot be shown on its own.
        EXPECT_FALSE(gate.Admit(0, asked * kSecondMs, false));
        EXPECT_TRUE(gate.Admit(0, asked * kSecondMs + 33, true));
        EXPECT_FALSE(gate.Awaiting());
        // From then on everything on the link is the new play-back's.
        EXPECT_TRUE(gate.Admit(1, old, false));
    }
}

TEST(PlaybackStreamGate, EdgeCasesOfTheAskedTime)
{
    const int64_t old = kOldSeconds * kSecondMs;
    {
        SCOPED_TRACE("the old play-back is at the asked time: it cannot be told apart, nor need be");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds);
        EXPECT_TRUE(gate.Admit(0, old + 100, true));
    }
    {
        SCOPED_TRACE("a key frame a few seconds before the asked time begins it");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds - 600);
        // A key frame four seconds before the asked time still starts the new play-back.
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds - 604) * kSecondMs, true));
    }
    {
        SCOPED_TRACE("nothing recorded at the asked time: the DVR plays what comes after it");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds - 7200);
        // 1800 seconds before the asked time is refused; 1200 seconds after it is taken as the
        // DVR's next recording.
        EXPECT_FALSE(gate.Admit(0, (kOldSeconds - 9000) * kSecondMs, true)) << "before the asked time";
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds - 6000) * kSecondMs, true));
    }
    {
        SCOPED_TRACE("a channel that had shown nothing takes only the asked time");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds - 7200);
        // Channel 5 had no frames from the old play-back, so a frame five seconds past it is
        // refused and only the asked time is taken.
        EXPECT_FALSE(gate.Admit(5, old + 5000, true));
        EXPECT_TRUE(gate.Admit(5, (kOldSeconds - 7200) * kSecondMs, true));
    }
    {
        SCOPED_TRACE("a time asked for and left before it began plays no part");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds + 3600);
        gate.AwaitAskedTime(kOldSeconds - 3600);
        EXPECT_FALSE(gate.Admit(0, (kOldSeconds + 3600) * kSecondMs, true));
        EXPECT_FALSE(gate.Admit(0, (kOldSeconds + 3600) * kSecondMs + 33, true));
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds - 3600) * kSecondMs, true));
    }
    {
        SCOPED_TRACE("the old play-back taken for a time it was at, another asked before the DVR's own began");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.AwaitAskedTime(kOldSeconds + 1);
        for (int64_t t = old + 100; t <= old + 5000; t += 100)
            EXPECT_TRUE(gate.Admit(0, t, t == old + 100));
        gate.AwaitAskedTime(kOldSeconds - 3600);
        // The DVR's play-back from the first asked time, behind the old one.
        EXPECT_FALSE(gate.Admit(0, (kOldSeconds + 1) * kSecondMs, true));
        EXPECT_FALSE(gate.Admit(0, (kOldSeconds + 1) * kSecondMs + 33, false));
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds - 3600) * kSecondMs, true));
    }
    {
        SCOPED_TRACE("a new session: nothing earlier is on its link");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.Reset();
        gate.AwaitAskedTime(kOldSeconds - 7200);
        // After Reset the gate holds nothing of the old play-back, so a key frame at the old time
        // is taken although it is not the asked time.
        EXPECT_TRUE(gate.Admit(0, old, true)) << "a DVR whose stream times are its own";
    }
}

TEST(PlaybackStreamGate, PlayAfterARewindBeginsWhereTheStreamRunsForwardAgain)
{
    const int64_t old = kOldSeconds * kSecondMs;
    PlaybackStreamGate gate = PlayingAt(old);
    // Rewinding.
    for (int64_t t = old - 66; t > old - 2000; t -= 66)
        EXPECT_TRUE(gate.Admit(0, t, false));
    // The rewind's last frame was at old-1980. The play begins at the first frame later than the
    // one before it: old-2066 follows old-2000 downward and is refused, while old-2033 rises and
    // is taken.
    gate.AwaitForward();
    EXPECT_FALSE(gate.Admit(0, old - 2000, false));
    EXPECT_FALSE(gate.Admit(0, old - 2066, false)) << "one more step back: the play's first frame is this one";
    EXPECT_TRUE(gate.Admit(0, old - 2033, false));
    EXPECT_TRUE(gate.Admit(0, old - 4000, false)) << "the play has begun; the link is in order";
}

TEST(PlaybackStreamGate, APlayTakenBeforeTheRewindsFramesCameIsTakenOverWhenTheyCome)
{
    const int64_t old = kOldSeconds * kSecondMs;
    {
        SCOPED_TRACE("what was sent before the rewind is still on the link at the play");
        PlaybackStreamGate gate = PlayingAt(old);
        EXPECT_TRUE(gate.Admit(1, old, true));
        gate.NoteRewind();
        gate.AwaitForward();
        for (int64_t t = old + 33; t <= old + 330; t += 33)
            EXPECT_TRUE(gate.Admit(0, t, false)) << "taken for the play until shown otherwise";
        gate.Admit(1, old - 3600 * kSecondMs, true);
        EXPECT_FALSE(gate.TakeRetake()) << "another channel's first frame of an earlier time is no step of the rewind";
        // old+264 is lower than old+330, so the stream has turned back: this is the rewind's first
        // frame. It is refused, and TakeRetake reports the misjudged frames once.
        EXPECT_FALSE(gate.Admit(0, old + 264, false)) << "the rewind's first frame";
        EXPECT_TRUE(gate.TakeRetake());
        EXPECT_FALSE(gate.TakeRetake()) << "told once";
        for (int64_t t = old + 198; t > old - 2000; t -= 66)
            EXPECT_FALSE(gate.Admit(0, t, false)) << t - old;
        // The descending frames ended at old-1980; old-1969 is higher, so the play begins here.
        EXPECT_TRUE(gate.Admit(0, old - 1969, false)) << "the play's own first frame";
        EXPECT_TRUE(gate.Admit(0, old - 4000, false)) << "the play has begun; the link is in order";
        EXPECT_FALSE(gate.TakeRetake());
    }
    {
        SCOPED_TRACE("played at once: the DVR sent nothing of the rewind, and the play is what comes");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.NoteRewind();
        gate.AwaitForward();
        for (int64_t t = old + 33; t <= old + 3000; t += 33)
            EXPECT_TRUE(gate.Admit(0, t, false)) << t - old;
        EXPECT_FALSE(gate.TakeRetake());
    }
    {
        SCOPED_TRACE("the rewind's frames came before the play");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.NoteRewind();
        for (int64_t t = old - 66; t > old - 2000; t -= 66)
            EXPECT_TRUE(gate.Admit(0, t, false));
        gate.AwaitForward();
        // The rewind ended at old-1980; old-2046 is still lower and is refused, and old-2013 rises
        // and begins the play.
        EXPECT_FALSE(gate.Admit(0, old - 2046, false));
        EXPECT_TRUE(gate.Admit(0, old - 2013, false));
        EXPECT_TRUE(gate.Admit(0, old - 4000, false)) << "the play has begun; the link is in order";
        EXPECT_FALSE(gate.TakeRetake());
    }
    {
        SCOPED_TRACE("a new time asked for after the rewind and the play");
        PlaybackStreamGate gate = PlayingAt(old);
        gate.NoteRewind();
        gate.AwaitForward();
        // A time asked for after the play replaces the wait for the stream to run forward, so its
        // key frame is taken at once and no retake follows.
        gate.AwaitAskedTime(kOldSeconds + 3600);
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds + 3600) * kSecondMs, true));
        EXPECT_TRUE(gate.Admit(0, (kOldSeconds + 3599) * kSecondMs, false)) << "the link is in order";
        EXPECT_FALSE(gate.TakeRetake());
    }
}

TEST(PlaybackStreamGate, EveryChannelTakesTheLastAskedTimeAndNothingOfAnEarlierAsk)
{
    // Four channels at 30 frames a second in groups of 15, a round at a time in the DVR's
    // order. Each ask is heard at its frame of the link, taken by the DVR `lag` frames later:
    // 51 with a lag of 40 is once the ask before has begun on one channel only.
    const struct {
        std::vector<int64_t> askedS;
        std::vector<int> heardAt;
        int lag;
        std::array<int, 4> order;
    } rows[] = {
        {{kOldSeconds - 1800, kOldSeconds - 3600}, {10, 51}, 40, {0, 1, 2, 3}},
        {{kOldSeconds - 1800, kOldSeconds - 3600, kOldSeconds - 5400}, {10, 51, 92}, 40, {3, 1, 0, 2}},
        {{kOldSeconds - 100, kOldSeconds - 105, kOldSeconds - 108}, {10, 51, 93}, 40, {0, 1, 2, 3}},
        {{kOldSeconds - 100, kOldSeconds - 103}, {10, 10}, 40, {0, 1, 2, 3}},
        {{kOldSeconds + 1800, kOldSeconds - 1800}, {10, 190}, 120, {0, 1, 2, 3}},
        {{kOldSeconds + 1800, kOldSeconds - 1800, kOldSeconds + 3600}, {10, 10, 131}, 120, {2, 0, 3, 1}},
    };
    // Row five: the first ask is heard at frame 10 and played from 130, the second heard at 190
    // and played from 310. Frames of the first play may be taken only until frame 190, and every
    // frame of the second must be taken.
    for (const auto& row : rows) {
        PlaybackStreamGate gate;
        // Each channel starts at frame 6 of its group, so the old play-back's first frames are not
        // key frames (k starts at 7).
        std::array<int, 4> playOf{-1, -1, -1, -1}, frameOf{6, 6, 6, 6};
        for (int n = 0; n < row.heardAt.back() + row.lag + 600; ++n) {
            int newest = -1, play = -1;
            for (int i = 0; i < static_cast<int>(row.heardAt.size()); ++i) {
                if (row.heardAt[i] == n)
                    gate.AwaitAskedTime(row.askedS[i]);
                newest = row.heardAt[i] <= n ? i : newest;
                play = row.heardAt[i] + row.lag <= n ? i : play;
            }
            // Frame n comes from channel order[n % 4]. k counts that channel's frames within its
            // current play, starting again at 0 when the play changes, so times run from + 33·k
            // with a key frame every fifteenth.
            const int ch = row.order[n % 4];
            int& k = frameOf[ch];
            k = playOf[ch] == play ? k + 1 : 0;
            playOf[ch] = play;
            const int64_t from = play < 0 ? kOldSeconds : row.askedS[play];
            const bool taken = gate.Admit(ch, from * kSecondMs + k * 33, k % 15 == 0);
            // A failure is a taken frame from any play but the newest ask, or a refused frame of
            // the last ask's play.
            if (taken ? play != newest : play + 1 == static_cast<int>(row.askedS.size())) {
                ADD_FAILURE() << (taken ? "taken" : "not taken") << ": row " << &row - rows << ", frame " << n
                              << ", ask " << play;
                break;
            }
        }
    }
}
