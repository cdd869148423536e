// Sorting a tick's board read into counts, a lost board or a failed reading.
#include "tick_reading.h"

TickReading take_reading(const std::function<std::optional<QList<qint64>>()> &read)
{
    std::optional<QList<qint64>> counts;
    try {
        counts = read();
    } catch (...) {
        return {TickReading::Kind::Failed, {}};
    }
    if (!counts || counts->isEmpty())
        return {TickReading::Kind::Lost, {}};
    if (counts->size() < 4)
        return {TickReading::Kind::Failed, {}};
    return {TickReading::Kind::Counts, *counts};
}
