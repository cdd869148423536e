// Sorting a tick's board read into counts, a lost board, a failed reading or no reply.
#include "tick_reading.h"

TickReading take_reading(const std::function<std::optional<QList<qint64>>()> &read)
{
    std::optional<QList<qint64>> counts;
    try {
        counts = read();
    } catch (...) {
        return {TickReading::Kind::Failed, {}};
    }
    if (!counts)
        return {TickReading::Kind::Lost, {}};
    if (counts->isEmpty())
        return {TickReading::Kind::NoReply, {}};
    if (counts->size() < 4)
        return {TickReading::Kind::Failed, {}};
    return {TickReading::Kind::Counts, *counts};
}
