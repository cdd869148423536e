/*
 * Places and writes the ticks of a time axis as seconds, longer time forms or times of day, chosen
 * from the visible range and a clock callback. getTickStep has to run first for a set of ticks: it
 * stores the form, step and origin that the sub-tick and label methods read. make_time_axis
 * installs the ticker and renews the axis label when the range changes.
 */
#include "time_ticker.h"

TimeTicker::TimeTicker(Clock clock)
    : clock_(std::move(clock))
{}

TimeForm TimeTicker::form(const QCPRange &range) const
{
    return clock_() ? TimeForm::Clock : time_form(range.lower, range.upper);
}

QString TimeTicker::text(double value, const QCPRange &range, double resolution) const
{
    return time_text(clock_().value_or(0.0) + value, form(range), resolution);
}

double TimeTicker::getTickStep(const QCPRange &range)
{
    form_ = form(range);
    // Ticks fall where the time of day is round; a clock off counts from the run's start.
    origin_ = clock_().value_or(0.0);
    // For a start at 08:10:20 (29420 s) and a 60 s step, ticks fall at -29420 + 60k; k = 491 gives
    // 40 s elapsed, written as 08:11:00.
    setTickOrigin(-origin_);
    if (form_ == TimeForm::Seconds)
        return QCPAxisTicker::getTickStep(range);
    step_ = time_step(range.size() / (tickCount() + 1e-10));
    return step_.seconds;
}

int TimeTicker::getSubTickCount(double tickStep)
{
    return form_ == TimeForm::Seconds ? QCPAxisTicker::getSubTickCount(tickStep) : step_.sub_ticks;
}

QString TimeTicker::getTickLabel(double tick, const QLocale &locale, QChar formatChar,
                                 int precision)
{
    if (form_ == TimeForm::Seconds)
        return QCPAxisTicker::getTickLabel(tick, locale, formatChar, precision);
    return time_text(origin_ + tick, form_, step_.seconds);
}

void make_time_axis(QCPAxis *axis, TimeTicker::Clock clock)
{
    axis->setTicker(QSharedPointer<TimeTicker>::create(std::move(clock)));
    QObject::connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), axis,
                     [axis] { relabel_time_axis(axis); });
}

QString time_axis_label(const QCPAxis *axis)
{
    const auto *ticker = dynamic_cast<const TimeTicker *>(axis->ticker().data());
    return time_axis_label(ticker ? ticker->form(axis->range()) : TimeForm::Seconds);
}

void relabel_time_axis(QCPAxis *axis)
{
    // An empty label means the axis shows none, so it is left empty.
    if (!axis->label().isEmpty())
        axis->setLabel(time_axis_label(axis));
}
