#pragma once

#include <QList>

#include <functional>
#include <optional>

// What one sampling tick got from the board.
struct TickReading
{
    enum class Kind {
        Counts,  // four counts: a reading to record
        Lost,    // the port is gone (it failed to open, clear, write or read): the run stops
        Failed,  // a reply with too few counts, or a read that threw: nothing is recorded
        NoReply, // no byte came back in time on a port that is still there: nothing is recorded
    };
    Kind kind = Kind::Failed;
    QList<qint64> counts;
};

// Runs the board read and sorts its outcome; no outcome invents counts.
TickReading take_reading(const std::function<std::optional<QList<qint64>>()> &read);
