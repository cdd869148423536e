// Counting a run's periods by what became of each.
#include "period_count.h"

#include <cmath>

void PeriodCount::take(const BoardSampler::Reading &reading)
{
    // Slots passed over before this reading had no read: the board was away, or still answering
    // the read before.
    const long long passed = std::max(0LL, reading.slot - next_slot_);
    (away_ ? missed_.away : missed_.busy) += passed;
    next_slot_ = std::max(next_slot_, reading.slot + 1);
    away_ = false;
    switch (reading.reading.kind) {
    case TickReading::Kind::Counts:
        ++rows_;
        break;
    case TickReading::Kind::Failed:
    case TickReading::Kind::NoReply:
        ++missed_.failed;
        break;
    case TickReading::Kind::Lost:
        ++missed_.away;
        away_ = true;
        break;
    }
}

void PeriodCount::up_to(double elapsed, double period)
{
    if (!away_ || period <= 0.0)
        return;
    // Slot k falls due at k periods; the ones due by now were missed while the board was away.
    const long long due = static_cast<long long>(std::floor(elapsed / period)) + 1;
    if (due > next_slot_) {
        missed_.away += due - next_slot_;
        next_slot_ = due;
    }
}
