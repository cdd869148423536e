#pragma once

#include "core/time_axis.h"

#include <qcustomplot.h>

#include <functional>
#include <optional>

// The ticks of a time axis: as any axis's while it spans 10 minutes or less, on round minutes
// and hours in their own form beyond, and on round times of day while the clock is on.
class TimeTicker : public QCPAxisTicker
{
public:
    // Seconds since local midnight at elapsed 0 while View › Clock Time is on, nothing otherwise.
    using Clock = std::function<std::optional<double>()>;

    explicit TimeTicker(Clock clock);

    TimeForm form(const QCPRange &range) const;
    // `value` as the axis writes it over `range`, to `resolution` seconds.
    QString text(double value, const QCPRange &range, double resolution) const;

protected:
    double getTickStep(const QCPRange &range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale &locale, QChar formatChar,
                         int precision) override;

private:
    Clock clock_;
    // What the last getTickStep chose, for the sub-ticks and labels of the same ticks.
    TimeForm form_ = TimeForm::Seconds;
    TimeStep step_;
    double origin_ = 0.0;
};

// `axis` gets a TimeTicker on `clock`, and its label, where it shows one, follows its range.
void make_time_axis(QCPAxis *axis, TimeTicker::Clock clock);

// The label a time axis calls for now.
QString time_axis_label(const QCPAxis *axis);

// A time axis that shows a label shows the one it calls for.
void relabel_time_axis(QCPAxis *axis);
