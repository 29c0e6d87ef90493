#pragma once
// Play state and play-back clocks, for every control in the process: remote
// play-back commands and local play-back set the state, the display and
// local play-back threads pace by it and each by its own clock.
#include "platform/WorkerThread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace vyrdax::playback {

// The display and local play-back threads of every control in the process:
// each waits for a change of what follows and is woken by whoever makes it.
inline platform::WakeGroup waiters;
inline void WakeWaiters() { waiters.WakeAll(); }

// 0 stopped, 1 playing, 2 paused, 3 rewinding, 4 fast-forwarding (the values
// of PlayStateValue); 5 and 6 are step modes that no method here sets.
// Changed through SetState, which wakes the threads that wait on it.
inline std::atomic<int> state{0};
inline void SetState(int value)
{
    state = value;
    WakeWaiters();
}

// A reference of play-back pacing: the stream time of the frame shown at
// `wallMs`, by `channel`. seconds 0 means no reference yet.
struct Reference {
    std::atomic<int64_t> seconds{0};
    std::atomic<int64_t> microseconds{0};
    std::atomic<int64_t> wallMs{0};
    std::atomic<int> channel{-1};
};

// Each kind of play-back is paced by its own frames: a DVR's stream and the
// recordings on the PC have no times in common, so a reference taken from
// one would make every frame of the other due hours early or late, and a
// host may start one while the other still plays. `remoteClock` is the
// display threads' clock of remote play-back; `localReference` the frame
// the local play-back's master showed.
inline Reference remoteClock;
inline Reference localReference;

// The next frame a remote play-back shows becomes the new reference.
inline void RestartClock()
{
    remoteClock.seconds = 0;
    WakeWaiters();
}

// Local play-back: fast forward and rewind speed 1..3, the master channel
// whose frames set the pace, the master's current frame time and picture
// height, and one release flag per channel that ends a frame's wait.
inline std::atomic<int> speed{1};
inline std::atomic<int> masterChannel{0};
inline std::atomic<int64_t> masterFrameSeconds{0};
inline std::atomic<int> masterHeight{0};
inline std::array<std::atomic<int>, 64> releaseFlags{};

// Master selection and the reference change together under this lock.
inline std::recursive_mutex globalLock;

} // namespace vyrdax::playback
