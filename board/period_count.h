#pragma once

#include "board_sampler.h"
#include "core/missed_periods.h"

// A run's periods, counted as its readings arrive: each slot of the grid gave a row or is missed,
// for one cause.
class PeriodCount
{
public:
    // The run's next reading; readings come in the order they were taken.
    void take(const BoardSampler::Reading &reading);
    // `elapsed` seconds after the run's origin: the slots that have fallen due since the board was
    // lost are missed too, while it is still away.
    void up_to(double elapsed, double period);

    long long periods() const { return next_slot_; }
    long long rows() const { return rows_; }
    const MissedPeriods &missed() const { return missed_; }
    bool away() const { return away_; }

private:
    long long next_slot_ = 0; // the first slot no reading has spoken for yet
    long long rows_ = 0;
    MissedPeriods missed_;
    bool away_ = false;
};
