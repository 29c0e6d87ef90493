#include "PlaybackStreamGate.h"

#include <cstdlib>

namespace vyrdax {

void PlaybackStreamGate::AwaitAskedTime(int64_t askedSeconds)
{
    awaiting_ = Await::AskedTime;
    ++lastAsk_;
    askedMs_.push_back(askedSeconds * 1000);
    if (askedMs_.size() > kEarlierAskedKept + 1) {
        askedMs_.pop_front();
        ++firstKeptAsk_;
    }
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
    linkAsk_ = lastAsk_;
    askedMs_.clear();
    firstKeptAsk_ = lastAsk_ + 1;
    channelAsk_.fill(ChannelAsk{lastAsk_, -1, true});
    lastMs_ = Unseen();
    anySeen_ = false;
    rewindUnseen_ = false;
    playedBeforeRewind_ = false;
    retakeDue_ = false;
}

bool PlaybackStreamGate::OfLastAsk(ChannelAsk& channel, int64_t streamMs, bool keyFrame, bool anySeenBefore)
{
    if (linkAsk_ == lastAsk_) {
        channel = {lastAsk_, streamMs, true};
        return true;
    }
    const int64_t last = channel.lastMs;
    if (channel.ask >= linkAsk_ && last >= 0 && std::llabs(streamMs - last) <= kContinuesWithinMs) {
        // The channel's play-back goes on. Where it is at a time asked for
        // since, it cannot be told from the DVR's play-back from that time,
        // nor need it be: its key frame stands for that one's start.
        auto atAskedTime = [&](int64_t asked) {
            return FitsAsked(asked, streamMs) && std::llabs(last - asked) <= kContinuesWithinMs;
        };
        const AskNumber standsFor = keyFrame ? NearestAsk(channel.ask + 1, streamMs, atAskedTime) : 0;
        if (standsFor != 0)
            channel = {standsFor, streamMs, false};
        channel.lastMs = streamMs;
        return channel.ask == lastAsk_;
    }
    // A play-back begins on a channel at a key frame, of an ask after the
    // channel's own that the DVR had taken: not before the link's.
    if (!keyFrame)
        return false;
    const AskNumber from = channel.ask < linkAsk_ ? linkAsk_ : channel.ask + (channel.ownStart ? 1 : 0);
    AskNumber ask = NearestAsk(from, streamMs, [&](int64_t asked) { return FitsAsked(asked, streamMs); });
    if (ask == 0 && !anySeenBefore) {
        // Nothing earlier is on the link but asks left before they began,
        // and the DVR's stream times may be its own.
        ask = lastAsk_;
    } else if (ask == 0 && last >= 0) {
        // A DVR with nothing recorded at the asked time plays what comes
        // after it. A channel that had shown nothing takes only the asked time.
        ask = NearestAsk(from, streamMs, [&](int64_t asked) { return streamMs > asked; });
    }
    if (ask == 0)
        return false;
    channel = {ask, streamMs, true};
    linkAsk_ = std::max(linkAsk_, ask);
    for (; firstKeptAsk_ < linkAsk_ && !askedMs_.empty(); ++firstKeptAsk_)
        askedMs_.pop_front();
    return ask == lastAsk_;
}

bool PlaybackStreamGate::Admit(int channel, int64_t streamMs, bool keyFrame)
{
    if (channel < 0 || channel >= kChannels)
        return awaiting_ == Await::Nothing;
    const int64_t last = lastMs_[channel];
    lastMs_[channel] = streamMs;
    // A rewind runs back from where the channel's play-back was; a
    // channel's first frame of a time asked for may lie before it too.
    if (rewindUnseen_ && last >= 0 && streamMs < last && last - streamMs <= kContinuesWithinMs) {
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
    if (!OfLastAsk(channelAsk_[channel], streamMs, keyFrame, seenBefore))
        return false;
    if (awaiting_ == Await::Forward && last >= 0 && streamMs <= last)
        return false;
    awaiting_ = Await::Nothing;
    return true;
}

} // namespace vyrdax
