#pragma once

#include "core/data_files.h"
#include "run_outline.h"
#include "run_summary.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// A saved run drawn beside the shown one: its rows in the unit they were saved in, its summary
// in the unit shown, its own calibration where one is known, and the shift of its elapsed times
// onto the shown run's. Times in its answers are the shown run's: a row at elapsed t of the saved
// run stands at t + offset.
class ComparedRun
{
public:
    // `summary` holds `contents`' rows in their own unit; `calibration` is the vector the run was
    // recorded with, when known.
    ComparedRun(DataFileContents contents, RunSummary summary,
                std::optional<QStringList> calibration);

    const QStringList &names() const { return contents_.names; }
    bool saved_in_celsius() const { return contents_.last_data == QLatin1String("celsius"); }
    qsizetype size() const { return qsizetype(contents_.rows.size()); }

    double offset() const { return offset_; }
    void set_offset(double offset) { offset_ = offset; }

    // Converts the run into the unit shown where it must be: false when its calibration is
    // unknown or cannot convert, and the run cannot be shown in that unit.
    bool show_in(bool celsius);
    bool shown() const { return shown_; }
    // Moves on whenever what the outlines draw changes: a new unit or a new offset.
    quint64 generation() const { return generation_; }

    // The first and the last row's times.
    std::pair<double, double> span() const;
    // What a curve `columns` pixel columns wide over [lo, hi] draws, keys in the shown run's
    // time, worked out in `cache` from one update to the next; nothing when it draws what it
    // drew last.
    std::optional<Outline> outline(OutlineCache &cache, double lo, double hi, int columns) const;
    // Every channel over the rows that stand in [lo, hi].
    RunSummary::Stats stats(double lo, double hi) const;
    // Count, minimum and maximum of every channel there.
    RunSummary::Stats extremes(double lo, double hi) const;
    // The time of the row standing nearest to `time`.
    double nearest_time(double time) const;

private:
    ShownRows rows() const { return ShownRows(contents_.rows, conversion_); }

    DataFileContents contents_;
    RunSummary summary_;
    std::optional<QStringList> calibration_;
    std::optional<ShownRows::Conversion> conversion_;
    bool shown_ = true;
    double offset_ = 0.0;
    quint64 generation_ = 0;
};

// The offset that puts the compared run's row at `compared` (its own time) on the shown run's
// `shown`.
inline double aligned_offset(double compared, double shown)
{
    return shown - compared;
}

// A compared curve's colour: its channel's colour `colour` ("#rrggbb") halfway to white, so that
// it reads as the same channel's and as the lighter of the two.
QString lighter_colour(const QString &colour);

// The time of the row of `rows` nearest to `time`; `time` itself when there are none.
double nearest_row_time(const ShownRows &rows, double time);
