// A check over a backup's channels, for the player tests' waits.
#pragma once

#include <functional>

namespace playertest {

// True when `test` holds for every channel below `count`.
inline bool EveryChannel(int count, const std::function<bool(int channel)>& test)
{
    for (int c = 0; c < count; ++c)
        if (!test(c))
            return false;
    return true;
}

} // namespace playertest
