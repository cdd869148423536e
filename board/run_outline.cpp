// The curves of a whole run at the plot's resolution, and the statistics of a view.
#include "run_outline.h"

#include <cmath>

RunSummary::Values ShownRows::shown(const std::array<double, 4> &values) const
{
    if (!conversion_)
        return values;
    RunSummary::Values converted;
    for (int c = 0; c < RunSummary::channels; ++c)
        converted[c] = conversion_->to_celsius
                           ? usb_d::resistance_to_temperature(values[c], conversion_->pairs, c + 1)
                           : usb_d::temperature_to_resistance(values[c], conversion_->pairs, c + 1);
    return converted;
}

namespace {

// The first row in [from, to) for which `after` holds, where it holds for every row after it.
template <class After> qsizetype firstAfter(qsizetype from, qsizetype to, const After &after)
{
    while (from < to) {
        const qsizetype middle = from + (to - from) / 2;
        if (after(middle))
            to = middle;
        else
            from = middle + 1;
    }
    return from;
}

} // namespace

std::pair<qsizetype, qsizetype> ShownRows::rows_between(double lo, double hi) const
{
    const qsizetype first = firstAfter(0, size(), [&](qsizetype r) { return time(r) >= lo; });
    const qsizetype last = firstAfter(first, size(), [&](qsizetype r) { return time(r) > hi; });
    return {first, last};
}

Outline outline(const RunSummary &summary, const ShownRows &rows, double lo, double hi, int columns)
{
    Outline drawn;
    const auto [first, last] = rows.rows_between(lo, hi);
    const qsizetype from = std::max<qsizetype>(first - 1, 0);
    const qsizetype to = std::min(last + 1, rows.size());
    const auto addRow = [&](qsizetype r) {
        drawn.keys.append(rows.time(r));
        const RunSummary::Values values = rows(r);
        for (int c = 0; c < RunSummary::channels; ++c)
            drawn.values[c].append(values[c]);
    };
    if (columns <= 0 || !(hi > lo) || last - first <= 2 * qsizetype(columns)) {
        drawn.exact = true;
        for (qsizetype r = from; r < to; ++r)
            addRow(r);
        return drawn;
    }

    // The plot's own mapping of a time to its pixel, step for step.
    const auto columnOf = [&](qsizetype r) {
        return std::floor((rows.time(r) - lo) / (hi - lo) * columns);
    };
    for (auto &values : drawn.values)
        values.reserve(2 * columns + 2);
    drawn.keys.reserve(2 * columns + 2);
    if (from < first)
        addRow(from);
    qsizetype begin = first;
    for (int column = 0; column < columns && begin < last; ++column) {
        // The right edge itself belongs to the last column.
        const qsizetype end =
            column == columns - 1
                ? last
                : firstAfter(begin, last, [&](qsizetype r) { return columnOf(r) > column; });
        if (end == begin)
            continue;
        const RunSummary::Stats extremes = summary.extremes(begin, end, rows);
        const double middle = lo + (column + 0.5) * (hi - lo) / columns;
        drawn.keys << middle << middle;
        for (int c = 0; c < RunSummary::channels; ++c) {
            QList<double> &values = drawn.values[c];
            const double low = extremes[c].min;
            const double high = extremes[c].max;
            // The extreme nearer the previous point comes first: the line turns once per column.
            const bool highFirst =
                !values.isEmpty() && std::abs(values.last() - high) < std::abs(values.last() - low);
            values << (highFirst ? high : low) << (highFirst ? low : high);
        }
        begin = end;
    }
    if (last < to)
        addRow(last);
    return drawn;
}

RunSummary::Stats view_stats(const RunSummary &summary, const ShownRows &rows, double lo, double hi)
{
    const auto [first, last] = rows.rows_between(lo, hi);
    return summary.stats(first, last, rows);
}
