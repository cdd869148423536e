#pragma once

#include <QList>

#include <functional>
#include <optional>

// What one sampling tick got from the board.
struct TickReading
{
    enum class Kind {
        Counts, // four counts: a reading to record
        Lost,   // no answer at all: the board is gone and the run stops
        Failed, // a reply with too few counts, or a read that threw: nothing is recorded
    };
    Kind kind = Kind::Failed;
    QList<qint64> counts;
};

// Runs the board read and sorts its outcome; no outcome invents counts.
TickReading take_reading(const std::function<std::optional<QList<qint64>>()> &read);
