// A saved run beside the shown one: its unit, its shift and what its curves and statistics hold.
#include "compared_run.h"

#include "usb_d/utils.h"

#include <cmath>
#include <limits>
#include <stdexcept>

// Keeps the saved rows as they were read and converts them on the way out, through the ShownRows
// that rows() builds from the current conversion; the summary is rebuilt when that conversion
// changes. Callers pass times on the shown run's axis: each query subtracts the offset before it
// looks at the rows, and adds it back to the times it returns. show_in() picks the unit that
// outlines and statistics are then given in.
ComparedRun::ComparedRun(DataFileContents contents, RunSummary summary,
                         std::optional<QStringList> calibration)
    : contents_(std::move(contents))
    , summary_(std::move(summary))
    , calibration_(std::move(calibration))
{}

bool ComparedRun::show_in(bool celsius)
{
    // Stays empty when the wanted unit is the saved one: the rows then pass through unchanged and
    // no calibration is needed.
    std::optional<ShownRows::Conversion> conversion;
    bool shown = true;
    if (celsius != saved_in_celsius()) {
        try {
            const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(calibration_);
            // A slope the conversion to degrees cannot divide by shows before any row is read.
            if (celsius)
                for (int k = 1; k <= RunSummary::channels; ++k)
                    usb_d::resistance_to_temperature(0.0, pairs, k);
            conversion = ShownRows::Conversion{pairs, celsius};
        } catch (const std::exception &) {
            shown = false;
        }
    }
    // Comparing the direction is enough to tell two conversions apart, because the calibration
    // never changes after construction. An unchanged state keeps the summary, which is costly to
    // rebuild.
    const bool same = shown == shown_ && conversion.has_value() == conversion_.has_value() &&
                      (!conversion || conversion->to_celsius == conversion_->to_celsius);
    shown_ = shown;
    if (same)
        return shown_;
    conversion_ = conversion;
    ++generation_;
    if (!shown_)
        return false;
    // The summary is refilled through rows(), which reads conversion_, so the new conversion has
    // to be in place first.
    summary_.clear();
    rows().each(0, size(), [this](const RunSummary::Values &values) { summary_.append(values); });
    return true;
}

std::pair<double, double> ComparedRun::span() const
{
    // front() and back() are undefined on an empty container, so a run without rows spans the
    // single point at its offset.
    if (contents_.rows.empty())
        return {offset_, offset_};
    return {contents_.rows.front().elapsed + offset_, contents_.rows.back().elapsed + offset_};
}

std::optional<Outline> ComparedRun::outline(OutlineCache &cache, double lo, double hi,
                                            int columns) const
{
    if (!cache.update(summary_, rows(), lo - offset_, hi - offset_, columns, generation_))
        return std::nullopt;
    // The shift goes into a copy: the cache was updated in the saved run's own time and has to
    // stay in it.
    Outline shifted = cache.outline();
    for (QList<double> &keys : shifted.keys)
        for (double &key : keys)
            key += offset_;
    return shifted;
}

RunSummary::Stats ComparedRun::stats(double lo, double hi) const
{
    return view_stats(summary_, rows(), lo - offset_, hi - offset_);
}

RunSummary::Stats ComparedRun::extremes(double lo, double hi) const
{
    const ShownRows shown = rows();
    const auto [first, last] = shown.rows_between(lo - offset_, hi - offset_);
    return summary_.extremes(first, last, shown);
}

double ComparedRun::nearest_time(double time) const
{
    return nearest_row_time(rows(), time - offset_) + offset_;
}

double nearest_row_time(const ShownRows &rows, double time)
{
    if (rows.size() == 0)
        return time;
    // Index of the first row not before `time`: 0 when no row is earlier, size() when all are.
    // Both ends return early, so the row before and the row after exist below.
    const qsizetype after = rows.rows_between(time, std::numeric_limits<double>::infinity()).first;
    if (after == 0)
        return rows.time(0);
    if (after == rows.size())
        return rows.time(after - 1);
    const double before = rows.time(after - 1);
    // A tie goes to the earlier row: with rows at 2.0 and 3.0, a time of 2.5 gives 2.0.
    return time - before <= rows.time(after) - time ? before : rows.time(after);
}

QString lighter_colour(const QString &colour)
{
    bool ok = colour.size() == 7 && colour.startsWith(QLatin1Char('#'));
    const uint rgb = ok ? colour.mid(1).toUInt(&ok, 16) : 0;
    if (!ok)
        return colour;
    QString lighter = QStringLiteral("#");
    for (const int shift : {16, 8, 0}) {
        const uint part = (rgb >> shift) & 0xff;
        // Adds half the distance to 255, rounded up, as two hex digits: 0 becomes 128 ("80") and
        // 255 stays 255, so "#ff0000" gives "#ff8080".
        lighter += QStringLiteral("%1").arg(part + (255 - part + 1) / 2, 2, 16, QLatin1Char('0'));
    }
    return lighter;
}
