#pragma once

#include <QString>

// The periods of a run that got no row, by cause.
struct MissedPeriods
{
    long long failed = 0; // the read failed: a short, garbled or late reply, or none at all
    long long busy = 0;   // the board was still answering the last read when this one fell due
    long long away = 0;   // the board was away

    long long total() const { return failed + busy + away; }
    bool operator==(const MissedPeriods &) const = default;
};

// The causes that occurred, in words: "11 skipped while a read was still answering, 2 with a
// failed read, 5 while the board was away"; empty when no period was missed.
QString missed_causes_text(const MissedPeriods &missed);
// "1 period missed", "11 periods missed".
QString missed_count_text(long long periods);
