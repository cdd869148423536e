#pragma once

#include "core/sample_row.h"
#include "run_summary.h"
#include "usb_d/utils.h"

#include <QList>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

// A run's rows as the window shows them: rows keep the unit they were recorded in, and after a
// unit switch they are converted as they are read.
class ShownRows
{
public:
    struct Conversion
    {
        usb_d::CalibrationPairs pairs;
        bool to_celsius = false;
    };

    explicit ShownRows(const std::deque<SampleRow> &rows,
                       std::optional<Conversion> conversion = std::nullopt)
        : rows_(&rows)
        , conversion_(conversion)
    {}

    qsizetype size() const { return qsizetype(rows_->size()); }
    double time(qsizetype row) const { return (*rows_)[std::size_t(row)].elapsed; }
    RunSummary::Values operator()(qsizetype row) const
    {
        const RunSummary::Values &values = (*rows_)[std::size_t(row)].values;
        return conversion_ ? converted(values) : values;
    }
    // `visit` of the values of rows [from, to), in order: a deque walks faster than it indexes.
    template <class Visit> void each(qsizetype from, qsizetype to, const Visit &visit) const
    {
        auto row = rows_->cbegin() + from;
        for (qsizetype r = from; r < to; ++r, ++row)
            visit(conversion_ ? converted(row->values) : row->values);
    }
    // The rows whose times lie in [lo, hi], as [first, last).
    std::pair<qsizetype, qsizetype> rows_between(double lo, double hi) const;

private:
    RunSummary::Values converted(const RunSummary::Values &values) const;

    const std::deque<SampleRow> *rows_;
    std::optional<Conversion> conversion_;
};

// What each channel's curve draws of the rows over [lo, hi], `columns` pixel columns wide.
struct Outline
{
    bool exact = false; // the rows themselves, not the columns' extremes
    // Per channel, the points' times and values.
    std::array<QList<double>, RunSummary::channels> keys, values;
};

// While the view holds at most two rows per column, the rows themselves; otherwise each column's
// minimum and maximum, at the middle of the column, so that a spike of one row shows in the
// column it belongs to; a column whose rows all hold one value is one point. Column c holds the
// times t with floor((t - lo) / (hi - lo) * columns) equal to c, as the plot maps times to pixels.
// One row either side of the view carries the curve on to its edges.
//
// Kept from one update to the next: while the left edge and the width stay and the right edge
// stays or moves on (a view that follows the run, or one the user put down ahead of it), each
// column's edges move by the few rows that cross them or arrive in it. A column counts the rows
// that reach each extreme, so that losing one of several changes nothing; it looks again only when
// the last one leaves.
class OutlineCache
{
public:
    // The outline over [lo, hi]; `generation` changes whenever the summary is rebuilt or
    // replaced. False when it draws what the last update drew.
    bool update(const RunSummary &summary, const ShownRows &rows, double lo, double hi, int columns,
                quint64 generation);
    const Outline &outline() const { return outline_; }

private:
    struct View
    {
        double lo = 0, hi = 0;
        int columns = 0;
        quint64 generation = 0;
        qsizetype first = 0, last = 0, rows = 0;
        bool operator==(const View &) const = default;
    };
    // A column's extremes, with how many of its rows reach each (0: not counted).
    struct Column
    {
        RunSummary::Values low, high;
        std::array<qsizetype, RunSummary::channels> lows, highs;
    };
    void outlineAll(const RunSummary &summary, const ShownRows &rows, const View &view);
    void moveOn(const RunSummary &summary, const ShownRows &rows, const View &view);
    void look(Column &column, const RunSummary &summary, const ShownRows &rows, qsizetype begin,
              qsizetype end) const;
    void draw(const ShownRows &rows, const View &view);

    std::optional<View> view_;
    // The first row of each column, then the end of the view: columns + 1 entries.
    std::vector<qsizetype> edges_;
    std::vector<double> edgeTimes_; // the time of each edge's row
    std::vector<Column> columns_;
    Outline outline_;
};

Outline outline(const RunSummary &summary, const ShownRows &rows, double lo, double hi,
                int columns);

// Statistics of every channel over the rows whose times lie in [lo, hi].
RunSummary::Stats view_stats(const RunSummary &summary, const ShownRows &rows, double lo,
                             double hi);
