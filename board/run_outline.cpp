// The curves of a whole run at the plot's resolution, and the statistics of a view.
#include "run_outline.h"

#include <algorithm>
#include <cmath>

RunSummary::Values ShownRows::converted(const RunSummary::Values &values) const
{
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

// The same, searched outward from `guess` first: column edges lie about as many rows apart as
// the last two did, so a few steps find the next one where halving the run would take twenty.
template <class After>
qsizetype firstAfterNear(qsizetype from, qsizetype to, qsizetype guess, const After &after)
{
    if (from >= to)
        return from;
    guess = std::clamp(guess, from, to - 1);
    qsizetype lo = from, hi = to;
    if (after(guess)) {
        hi = guess;
        for (qsizetype step = 1;; step *= 2) {
            if (hi - step < from) {
                lo = from;
                break;
            }
            if (!after(hi - step)) {
                lo = hi - step + 1;
                break;
            }
            hi -= step;
        }
    } else {
        lo = guess + 1;
        for (qsizetype step = 1;; step *= 2) {
            if (lo + step - 1 >= to) {
                hi = to;
                break;
            }
            if (after(lo + step - 1)) {
                hi = lo + step - 1;
                break;
            }
            lo += step;
        }
    }
    return firstAfter(lo, hi, after);
}

} // namespace

std::pair<qsizetype, qsizetype> ShownRows::rows_between(double lo, double hi) const
{
    const qsizetype first = firstAfter(0, size(), [&](qsizetype r) { return time(r) >= lo; });
    const qsizetype last = firstAfter(first, size(), [&](qsizetype r) { return time(r) > hi; });
    return {first, last};
}

namespace {

// Rows whose column the outline draws: the plot's own mapping of a time to its pixel, step for
// step.
struct Columns
{
    const ShownRows &rows;
    double lo, hi;
    int count;

    double at(double t) const { return std::floor((t - lo) / (hi - lo) * count); }
    double of(qsizetype r) const { return at(rows.time(r)); }
    // The first row of column `column` (1 .. count - 1) in [from, to), searched from `guess`.
    qsizetype edge(int column, qsizetype from, qsizetype to, qsizetype guess) const
    {
        return firstAfterNear(from, to, guess, [&](qsizetype r) { return of(r) >= column; });
    }
};

} // namespace

bool OutlineCache::update(const RunSummary &summary, const ShownRows &rows, double lo, double hi,
                          int columns, quint64 generation)
{
    const auto [first, last] = rows.rows_between(lo, hi);
    const View view{lo, hi, columns, generation, first, last, rows.size()};
    // Rows never change once recorded: the same stretch of the same rows draws the same.
    const auto edgeRows = [](const View &v) { return std::min(v.last + 1, v.rows); };
    if (view_ && view_->lo == lo && view_->hi == hi && view_->columns == columns &&
        view_->generation == generation && view_->first == first && view_->last == last &&
        edgeRows(*view_) == edgeRows(view))
        return false;
    const bool exact = columns <= 0 || !(hi > lo) || last - first <= 2 * qsizetype(columns);
    const bool movedOn = view_ && !outline_.exact && !exact && view_->lo == lo &&
                         view_->columns == columns && view_->generation == generation &&
                         hi >= view_->hi && rows.size() >= view_->rows && first == view_->first;
    outline_.exact = exact;
    if (exact)
        edges_.clear();
    else if (movedOn)
        moveOn(summary, rows, view);
    else
        outlineAll(summary, rows, view);
    view_ = view;
    draw(rows, view);
    return true;
}

void OutlineCache::outlineAll(const RunSummary &summary, const ShownRows &rows, const View &view)
{
    const Columns columns{rows, view.lo, view.hi, view.columns};
    edges_.assign(std::size_t(view.columns) + 1, view.last);
    columns_.resize(std::size_t(view.columns));
    edges_[0] = view.first;
    qsizetype step = std::max<qsizetype>((view.last - view.first) / view.columns, 1);
    for (int c = 1; c < view.columns; ++c) {
        const qsizetype begin = edges_[std::size_t(c - 1)];
        edges_[std::size_t(c)] = columns.edge(c, begin, view.last, begin + step);
        step = std::max<qsizetype>(edges_[std::size_t(c)] - begin, 1);
    }
    edgeTimes_.resize(edges_.size());
    for (std::size_t c = 0; c < edges_.size(); ++c)
        edgeTimes_[c] = edges_[c] < view.last ? rows.time(edges_[c]) : view.hi;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (edges_[c] == edges_[c + 1])
            continue;
        // From the summary, uncounted: a whole view at once in O(columns log n).
        const RunSummary::Stats extremes = summary.extremes(edges_[c], edges_[c + 1], rows);
        Column &column = columns_[c];
        for (int k = 0; k < RunSummary::channels; ++k) {
            column.low[k] = extremes[k].min;
            column.high[k] = extremes[k].max;
        }
        column.lows.fill(0);
        column.highs.fill(0);
    }
}

void OutlineCache::look(Column &column, const RunSummary &summary, const ShownRows &rows,
                        qsizetype begin, qsizetype end) const
{
    // Counting costs a pass over the column's rows: worth it while a column is a few blocks.
    if (end - begin > 64 * RunSummary::block_rows) {
        const RunSummary::Stats extremes = summary.extremes(begin, end, rows);
        for (int k = 0; k < RunSummary::channels; ++k) {
            column.low[k] = extremes[k].min;
            column.high[k] = extremes[k].max;
        }
        column.lows.fill(0);
        column.highs.fill(0);
        return;
    }
    // Extremes first, then who reaches them: two passes without a branch to mispredict.
    column.low = column.high = rows(begin);
    rows.each(begin + 1, end, [&](const RunSummary::Values &values) {
        for (int k = 0; k < RunSummary::channels; ++k) {
            column.low[k] = std::min(column.low[k], values[k]);
            column.high[k] = std::max(column.high[k], values[k]);
        }
    });
    column.lows.fill(0);
    column.highs.fill(0);
    rows.each(begin, end, [&](const RunSummary::Values &values) {
        for (int k = 0; k < RunSummary::channels; ++k) {
            column.lows[k] += values[k] == column.low[k];
            column.highs[k] += values[k] == column.high[k];
        }
    });
}

void OutlineCache::moveOn(const RunSummary &summary, const ShownRows &rows, const View &view)
{
    // A wider view maps every time further left: each edge stays or moves on by a row or so.
    const Columns columns{rows, view.lo, view.hi, view.columns};
    std::vector<qsizetype> moved(edges_.size());
    moved[0] = view.first;
    moved.back() = view.last;
    for (std::size_t c = 1; c + 1 < edges_.size(); ++c) {
        // Most edges stay: their rows' times, kept, say so without a trip to the rows. An edge
        // past the last row has no row to say so, and the rows that arrived since may lie
        // before it: it is looked for again.
        if (edges_[c] < view_->last && columns.at(edgeTimes_[c]) >= double(c)) {
            moved[c] = edges_[c];
            continue;
        }
        moved[c] = columns.edge(int(c), edges_[c], view.last, edges_[c] + 1);
        edgeTimes_[c] = moved[c] < view.last ? rows.time(moved[c]) : view.hi;
    }

    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const qsizetype begin = moved[c], end = moved[c + 1];
        if (begin == end)
            continue;
        const qsizetype oldBegin = edges_[c], oldEnd = edges_[c + 1];
        Column &column = columns_[c];
        bool again = oldBegin == oldEnd || begin >= oldEnd ||
                     (begin - oldBegin) + (end - oldEnd) > 2 * RunSummary::block_rows;
        // Rows that left the column: the last row at an extreme takes the extreme with it.
        if (!again) {
            rows.each(oldBegin, begin, [&](const RunSummary::Values &values) {
                for (int k = 0; k < RunSummary::channels; ++k) {
                    if (values[k] == column.low[k])
                        again = --column.lows[k] <= 0 || again;
                    if (values[k] == column.high[k])
                        again = --column.highs[k] <= 0 || again;
                }
            });
        }
        if (again) {
            look(column, summary, rows, begin, end);
            continue;
        }
        rows.each(oldEnd, end, [&](const RunSummary::Values &values) {
            for (int k = 0; k < RunSummary::channels; ++k) {
                if (values[k] < column.low[k]) {
                    column.low[k] = values[k];
                    column.lows[k] = 1;
                } else if (values[k] == column.low[k] && column.lows[k] > 0) {
                    ++column.lows[k];
                }
                if (values[k] > column.high[k]) {
                    column.high[k] = values[k];
                    column.highs[k] = 1;
                } else if (values[k] == column.high[k] && column.highs[k] > 0) {
                    ++column.highs[k];
                }
            }
        });
    }
    edges_ = std::move(moved);
}

void OutlineCache::draw(const ShownRows &rows, const View &view)
{
    Outline &drawn = outline_;
    for (int k = 0; k < RunSummary::channels; ++k) {
        drawn.keys[k].clear();
        drawn.values[k].clear();
    }
    const auto addRow = [&](qsizetype r) {
        const RunSummary::Values values = rows(r);
        for (int k = 0; k < RunSummary::channels; ++k) {
            drawn.keys[k].append(rows.time(r));
            drawn.values[k].append(values[k]);
        }
    };
    const qsizetype from = std::max<qsizetype>(view.first - 1, 0);
    const qsizetype to = std::min(view.last + 1, view.rows);
    if (drawn.exact) {
        for (qsizetype r = from; r < to; ++r)
            addRow(r);
        return;
    }
    if (from < view.first)
        addRow(from);
    // Written in place: a tick rewrites every point, since every column's middle moves.
    const double width = (view.hi - view.lo) / view.columns;
    for (int k = 0; k < RunSummary::channels; ++k) {
        qsizetype n = drawn.keys[k].size();
        const qsizetype most = n + 2 * qsizetype(columns_.size()) + 1;
        drawn.keys[k].resize(most);
        drawn.values[k].resize(most);
        double *keys = drawn.keys[k].data();
        double *values = drawn.values[k].data();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (edges_[c] == edges_[c + 1])
                continue;
            const double middle = view.lo + (double(c) + 0.5) * width;
            const double low = columns_[c].low[k];
            const double high = columns_[c].high[k];
            if (low == high) { // a flat column is one point
                keys[n] = middle;
                values[n++] = low;
                continue;
            }
            // The extreme nearer the previous point comes first: the line turns once per column.
            const bool highFirst =
                n > 0 && std::abs(values[n - 1] - high) < std::abs(values[n - 1] - low);
            keys[n] = keys[n + 1] = middle;
            values[n] = highFirst ? high : low;
            values[n + 1] = highFirst ? low : high;
            n += 2;
        }
        drawn.keys[k].resize(n);
        drawn.values[k].resize(n);
    }
    if (view.last < to)
        addRow(view.last);
}

Outline outline(const RunSummary &summary, const ShownRows &rows, double lo, double hi, int columns)
{
    OutlineCache cache;
    cache.update(summary, rows, lo, hi, columns, 0);
    return cache.outline();
}

RunSummary::Stats view_stats(const RunSummary &summary, const ShownRows &rows, double lo, double hi)
{
    const auto [first, last] = rows.rows_between(lo, hi);
    return summary.stats(first, last, rows);
}
