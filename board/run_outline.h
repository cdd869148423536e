#pragma once

#include "core/sample_row.h"
#include "run_summary.h"
#include "usb_d/utils.h"

#include <QList>

#include <deque>
#include <optional>
#include <utility>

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
        return shown((*rows_)[std::size_t(row)].values);
    }
    RunSummary::Values shown(const std::array<double, 4> &values) const;
    // The rows whose times lie in [lo, hi], as [first, last).
    std::pair<qsizetype, qsizetype> rows_between(double lo, double hi) const;

private:
    const std::deque<SampleRow> *rows_;
    std::optional<Conversion> conversion_;
};

// What each channel's curve draws of the rows over [lo, hi], `columns` pixel columns wide.
struct Outline
{
    bool exact = false; // the rows themselves, not the columns' extremes
    QList<double> keys;
    std::array<QList<double>, RunSummary::channels> values;
};

// While the view holds at most two rows per column, the rows themselves; otherwise each column's
// minimum and maximum, at the middle of the column, so that a spike of one row shows in the
// column it belongs to. Column c holds the times t with floor((t - lo) / (hi - lo) * columns)
// equal to c, as the plot maps times to pixels. One row either side of the view carries the
// curve on to its edges.
Outline outline(const RunSummary &summary, const ShownRows &rows, double lo, double hi,
                int columns);

// Statistics of every channel over the rows whose times lie in [lo, hi].
RunSummary::Stats view_stats(const RunSummary &summary, const ShownRows &rows, double lo,
                             double hi);
