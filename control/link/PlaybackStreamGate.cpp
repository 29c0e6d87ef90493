#include "PlaybackStreamGate.h"

#include <cstdlib>

namespace vyrdax {

void PlaybackStreamGate::AwaitAskedTime(int64_t askedSeconds)
{
    if (awaiting_ == Await::AskedTime) {
        if (earlierAskedMs_.size() == kEarlierAskedKept)
            earlierAskedMs_.erase(earlierAskedMs_.begin());
        earlierAskedMs_.push_back(askedMs_);
    }
    awaiting_ = Await::AskedTime;
    askedMs_ = askedSeconds * 1000;
    // Whatever the rewind sent is older than the asked time's first frame.
    rewindUnseen_ = false;
    playedBeforeRewind_ = false;
}

void PlaybackStreamGate::AwaitForward()
{
    // A new time asked for and not yet begun stays what is awaited: the
    // rewind's frames are older than its first.
    if (awaiting_ == Await::Nothing)
        awaiting_ = Await::Forward;
    playedBeforeRewind_ = rewindUnseen_;
}

void PlaybackStreamGate::NoteRewind()
{
    rewindUnseen_ = true;
    playedBeforeRewind_ = false;
}

void PlaybackStreamGate::Reset()
{
    awaiting_ = Await::Nothing;
    earlierAskedMs_.clear();
    lastMs_ = Unseen();
    anySeen_ = false;
    rewindUnseen_ = false;
    playedBeforeRewind_ = false;
    retakeDue_ = false;
}

bool PlaybackStreamGate::BeginsAskedPlayback(int64_t last, int64_t streamMs, bool anySeenBefore) const
{
    for (const int64_t earlier : earlierAskedMs_)
        if (FitsAsked(earlier, streamMs) && !FitsAsked(askedMs_, streamMs))
            return false;
    if (last < 0) {
        // Nothing of this channel came in this session. With nothing of any
        // channel either, no earlier play-back can be on the link but one
        // asked for and left before it began.
        return FitsAsked(askedMs_, streamMs) || !anySeenBefore;
    }
    const bool continues = std::llabs(streamMs - last) <= kContinuesWithinMs;
    if (FitsAsked(askedMs_, streamMs)) {
        // An earlier play-back that was itself at the asked time cannot be
        // told from the new one, nor need it be.
        return !continues || std::llabs(last - askedMs_) <= kContinuesWithinMs;
    }
    // A DVR with nothing recorded at the asked time plays what comes after it.
    return !continues && streamMs > askedMs_;
}

bool PlaybackStreamGate::Admit(int channel, int64_t streamMs, bool keyFrame)
{
    if (channel < 0 || channel >= kChannels)
        return awaiting_ == Await::Nothing;
    const int64_t last = lastMs_[channel];
    lastMs_[channel] = streamMs;
    if (rewindUnseen_ && last >= 0 && streamMs < last) {
        rewindUnseen_ = false;
        if (playedBeforeRewind_ && awaiting_ == Await::Nothing) {
            // The rewind's frames are here, behind what was taken for the
            // play: that was sent before the rewind.
            playedBeforeRewind_ = false;
            retakeDue_ = true;
            awaiting_ = Await::Forward;
            return false;
        }
        playedBeforeRewind_ = false;
    }
    const bool seenBefore = anySeen_;
    anySeen_ = true;
    // The earlier play-back, already at the asked time, taken for the new
    // one: the DVR's own play-back from that time is still to come, and is
    // an earlier asked time's to a time asked for before it begins.
    bool askedStillToCome = false;
    switch (awaiting_) {
    case Await::Nothing: return true;
    case Await::Forward:
        if (last >= 0 && streamMs <= last)
            return false;
        break;
    case Await::AskedTime:
        if (!keyFrame || !BeginsAskedPlayback(last, streamMs, seenBefore))
            return false;
        askedStillToCome = last >= 0 && std::llabs(streamMs - last) <= kContinuesWithinMs;
        break;
    }
    awaiting_ = Await::Nothing;
    earlierAskedMs_.clear();
    if (askedStillToCome)
        earlierAskedMs_.push_back(askedMs_);
    return true;
}

} // namespace vyrdax
