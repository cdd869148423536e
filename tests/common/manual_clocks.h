#pragma once

#include "board/board_sampler.h"
#include "sim/manual_clock.h"

#include <QTimer>

#include <cmath>

// A sampler's clocks on a manual clock: its timers move the clock on to their due time instead of
// waiting, so a run on a fake board goes as fast as the test thread turns.
inline BoardSampler::Clocks manual_clocks(sim::ManualClock &clock)
{
    return {[&clock] { return clock.nowSeconds(); }, [&clock] { return clock.nowMs() * 1000; },
            [&clock](QTimer &timer, double wait) {
                clock.advance(std::lround(wait * 1000));
                timer.start(0);
            }};
}
