// Each channel's limits, and the alarms a row raises and clears.
#include "limits.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace {

// The local wall-clock time of an event as HH:MM:SS.
QString clock_text(qint64 local_time_us)
{
    // The microseconds already count local wall-clock time, so they are formatted as UTC to keep a
    // zone offset from being added a second time.
    return QDateTime::fromMSecsSinceEpoch(local_time_us / 1000, QTimeZone::utc())
        .toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// `channel` must be 1 to 4, as it becomes an array index unchecked. Finiteness is tested first
// because a NaN limit would compare false and slip through the order test.
std::optional<QString> Limits::channel_problem(int channel) const
{
    const ChannelLimits &c = channels[std::size_t(channel - 1)];
    for (const std::optional<double> &limit : {c.low, c.high})
        if (limit && !std::isfinite(*limit))
            return QStringLiteral("a limit must be a number");
    if (c.low && c.high && *c.low >= *c.high)
        return QStringLiteral("the low limit must be below the high limit");
    return std::nullopt;
}

std::optional<QString> Limits::shared_problem() const
{
    if (!std::isfinite(hysteresis) || hysteresis < 0.0)
        return QStringLiteral("the hysteresis must be a number of at least 0");
    if (delay < 1)
        return QStringLiteral("the delay must be at least 1 row");
    return std::nullopt;
}

bool Limits::watches_any() const
{
    for (const ChannelLimits &c : channels)
        if (c.on && (c.low || c.high))
            return true;
    return false;
}

QString alarm_word(AlarmEvent::Kind kind)
{
    switch (kind) {
    case AlarmEvent::Kind::High:
        return QStringLiteral("high");
    case AlarmEvent::Kind::Low:
        return QStringLiteral("low");
    case AlarmEvent::Kind::Clear:
        return QStringLiteral("clear");
    case AlarmEvent::Kind::End:
        return QStringLiteral("end");
    }
    return {};
}

QString limit_text(double value)
{
    // Takes the fewest decimals that read back as exactly the same double: 0.125 fails at one and
    // two and stops at three. A value such as 1/3 never matches and falls through to six, rounded.
    for (int decimals = 1; decimals < 6; ++decimals) {
        const QString text = QString::number(value, 'f', decimals);
        if (text.toDouble() == value)
            return text;
    }
    return QString::number(value, 'f', 6);
}

QString alarm_status_text(const QString &name, const AlarmEvent &raised, const QString &unit)
{
    // One arg call fills the places in a single pass, so a channel name that contains %2 is left
    // as written.
    return QStringLiteral("%1 %2 %3 %4 since %5")
        .arg(name,
             raised.kind == AlarmEvent::Kind::Low ? QStringLiteral("below")
                                                  : QStringLiteral("above"),
             limit_text(raised.limit), unit, clock_text(raised.local_time_us));
}

QString alarm_event_text(const QString &name, const AlarmEvent &event, const QString &unit)
{
    return QStringLiteral("%1 %2 %3: %4 %5, limit %6 %5")
        .arg(clock_text(event.local_time_us), name, alarm_word(event.kind),
             QString::number(event.value, 'f', 3), unit, limit_text(event.limit));
}

void LimitChecker::set_limits(const Limits &limits)
{
    // Row counts and raised alarms are kept, so rows counted under the old limits still go toward
    // the delay.
    limits_ = limits;
}

QList<AlarmEvent> LimitChecker::check(const SampleRow &row)
{
    QList<AlarmEvent> events;
    for (int k = 1; k <= 4; ++k) {
        Channel &channel = channels_[std::size_t(k - 1)];
        const ChannelLimits &band = limits_.channels[std::size_t(k - 1)];
        const double value = row.values[std::size_t(k - 1)];
        channel.last = value;
        // A channel whose limits have a problem counts as unwatched, which clears its raised alarm
        // on this row.
        const bool watched = band.on && !limits_.channel_problem(k);
        const bool hasHigh = watched && band.high.has_value();
        const bool hasLow = watched && band.low.has_value();
        const double high = hasHigh ? *band.high : 0.0;
        const double low = hasLow ? *band.low : 0.0;
        const auto event = [&](AlarmEvent::Kind kind, double limit) {
            return AlarmEvent{k, kind, value, limit, row.local_time_us, row.elapsed};
        };

        // A raised alarm clears once the value is inside its limit, as it stands now, by the
        // hysteresis; a limit switched off clears it at once.
        if (channel.raised) {
            const bool isHigh = channel.raised->kind == AlarmEvent::Kind::High;
            // With a high limit of 120 and a hysteresis of 0.5, the alarm stays at 119.8 and
            // clears at 119.5.
            const bool inside = isHigh ? !hasHigh || value <= high - limits_.hysteresis
                                       : !hasLow || value >= low + limits_.hysteresis;
            if (inside) {
                const bool limitStands = isHigh ? hasHigh : hasLow;
                events << event(AlarmEvent::Kind::Clear,
                                limitStands ? (isHigh ? high : low) : channel.raised->limit);
                channel.raised.reset();
            }
        }

        // Counting follows the clearing, so one row can do both: with limits 100 and 120, no
        // hysteresis and a delay of 1, a fall from 130 to 90 clears the high alarm and raises the
        // low one.
        channel.above = hasHigh && value > high ? channel.above + 1 : 0;
        channel.below = hasLow && value < low ? channel.below + 1 : 0;
        const bool raisedHigh = channel.raised && channel.raised->kind == AlarmEvent::Kind::High;
        const bool raisedLow = channel.raised && channel.raised->kind == AlarmEvent::Kind::Low;
        // Needs a delay of at least 1, since a count of 0 would already meet a delay of 0.
        if (!raisedHigh && channel.above >= limits_.delay) {
            // A low alarm can still stand here when the hysteresis is wider than the band: with
            // limits 10 and 12 and a hysteresis of 5 it clears only from 15, so a 13 must end it
            // before the high alarm takes its place.
            if (raisedLow)
                events << event(AlarmEvent::Kind::Clear, channel.raised->limit);
            channel.raised = event(AlarmEvent::Kind::High, high);
            events << *channel.raised;
        } else if (!raisedLow && channel.below >= limits_.delay) {
            if (raisedHigh)
                events << event(AlarmEvent::Kind::Clear, channel.raised->limit);
            channel.raised = event(AlarmEvent::Kind::Low, low);
            events << *channel.raised;
        }
    }
    return events;
}

QList<AlarmEvent> LimitChecker::end(qint64 local_time_us, double elapsed)
{
    QList<AlarmEvent> events;
    for (int k = 1; k <= 4; ++k) {
        Channel &channel = channels_[std::size_t(k - 1)];
        if (channel.raised)
            events << AlarmEvent{
                k,      AlarmEvent::Kind::End, channel.last, channel.raised->limit, local_time_us,
                elapsed};
        // Channels without an alarm are reset too, so their row counts do not carry into the next
        // run; the limits stay.
        channel = {};
    }
    return events;
}

std::optional<AlarmEvent> LimitChecker::alarm(int channel) const
{
    return channels_[std::size_t(channel - 1)].raised;
}
