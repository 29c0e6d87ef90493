#pragma once
// Tells the frames of the remote play-back last asked for from those of the
// play-back before it. The DVR does not answer a play-back request: what it
// had sent before it took the request still comes through the link after
// it, as play-back frames like the new ones. The two are told apart by the
// frames' stream times: a play-back asked for from a time begins at a key
// frame at that time, where the one before it goes on from its own last
// frame; a play after a rewind begins where the stream times stop going
// backwards. Everything the link brings after the first frame of the new
// play-back is that play-back's, as the DVR sends in order.
//
// The DVR begins each channel of a play-back at a frame of its own, and a
// time asked for before all of them came finds the earlier ask's still on
// the link for some channels: which ask a frame is of is kept per channel.
// A channel's new start is of an ask the DVR had taken when it sent it: no
// earlier than the last whose own frame the link brought on any channel.
//
// But for one case: a play after a rewind whose frames have not yet come.
// What the link then brings runs forward either way, frames sent before the
// rewind ahead of the rewind's own, or the play itself when the DVR took the
// play before it sent anything of the rewind. It is taken for the play; if
// the rewind's frames come after it after all, what was taken was older
// than the rewind, and the play is taken over at its next forward step.
//
// Not locked: its owner keeps the calls apart.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>

namespace vyrdax {

class PlaybackStreamGate {
public:
    static constexpr int kChannels = 64;
    // A DVR begins a play-back at the key frame nearest the asked time: at
    // most a group of pictures before it, or a little after it.
    static constexpr int64_t kBeginsBeforeAskedMs = 10000;
    static constexpr int64_t kBeginsAfterAskedMs = 10000;
    // Two frames of one channel's play-back are never further apart in
    // stream time than this, fast forward included.
    static constexpr int64_t kContinuesWithinMs = 2000;
    // Asked times before the last whose play-back may still come: those the
    // link has not yet shown the DVR to be past.
    static constexpr std::size_t kEarlierAskedKept = 8;

    // A play-back from `askedSeconds` (a time_t) was asked for.
    void AwaitAskedTime(int64_t askedSeconds);
    // Play after a rewind: what still runs backwards is the rewind's.
    void AwaitForward();
    // A rewind was asked for: its frames come behind those already sent.
    void NoteRewind();
    // A new session: nothing of an earlier play-back comes through it.
    void Reset();
    bool Awaiting() const { return awaiting_ != Await::Nothing; }

    // For each play-back frame the link brings, in order: whether it belongs
    // to the play-back last asked for. `streamMs` is its stream time.
    bool Admit(int channel, int64_t streamMs, bool keyFrame);
    // Whether the last frame refused showed that what was taken for the play
    // after a rewind came before it: what was queued of it must go, and the
    // play is taken again. Told once.
    bool TakeRetake()
    {
        const bool due = retakeDue_;
        retakeDue_ = false;
        return due;
    }

private:
    enum class Await { Nothing, AskedTime, Forward };
    // Asks are numbered in the order they were made; 0 stands for the
    // play-back before the first of the session.
    using AskNumber = uint64_t;
    // The ask a channel's frames were last found to be of.
    struct ChannelAsk {
        AskNumber ask = 0;
        // Stream time of the last frame found of it, -1 for none.
        int64_t lastMs = -1;
        // False while the play-back before it, at the asked time, stands
        // for it: the DVR's own start of it may still come on this channel.
        bool ownStart = true;
    };
    // Whether a play-back frame is of the last ask, noting which it is of.
    bool OfLastAsk(ChannelAsk& channel, int64_t streamMs, bool keyFrame, bool anySeenBefore);
    // Of the asks from `from` on whose asked time `fits`, the one asked
    // nearest `streamMs`, the earliest of equals; 0 for none.
    template <typename Fits> AskNumber NearestAsk(AskNumber from, int64_t streamMs, Fits fits) const
    {
        AskNumber nearest = 0;
        int64_t distance = 0;
        for (AskNumber n = std::max(from, firstKeptAsk_); n <= lastAsk_; ++n) {
            const int64_t asked = askedMs_[n - firstKeptAsk_];
            if (fits(asked) && (nearest == 0 || std::llabs(streamMs - asked) < distance)) {
                nearest = n;
                distance = std::llabs(streamMs - asked);
            }
        }
        return nearest;
    }
    static bool FitsAsked(int64_t askedMs, int64_t streamMs)
    {
        return streamMs >= askedMs - kBeginsBeforeAskedMs && streamMs <= askedMs + kBeginsAfterAskedMs;
    }

    Await awaiting_ = Await::Nothing;
    AskNumber lastAsk_ = 0;
    // The last ask whose own start the link has brought: nothing after it
    // is of an ask before it.
    AskNumber linkAsk_ = 0;
    // The asked times from `firstKeptAsk_` to the last.
    std::deque<int64_t> askedMs_;
    AskNumber firstKeptAsk_ = 1;
    std::array<ChannelAsk, kChannels> channelAsk_{};
    // The stream time of each channel's last play-back frame, -1 for none
    // in this session.
    std::array<int64_t, kChannels> lastMs_ = Unseen();
    bool anySeen_ = false;
    // A rewind asked for whose first backward step has not come; a play
    // taken after it meanwhile; and that play found to be too early.
    bool rewindUnseen_ = false;
    bool playedBeforeRewind_ = false;
    bool retakeDue_ = false;

    static std::array<int64_t, kChannels> Unseen()
    {
        std::array<int64_t, kChannels> a{};
        a.fill(-1);
        return a;
    }
};

} // namespace vyrdax
