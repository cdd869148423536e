#pragma once

#include "core/sample_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// Each channel's band: a low limit, a high limit, both or none, in the unit of the run's rows.
struct ChannelLimits
{
    bool on = false; // the channel is watched
    std::optional<double> low;
    std::optional<double> high;

    bool operator==(const ChannelLimits &) const = default;
};

struct Limits
{
    std::array<ChannelLimits, 4> channels; // channel k at index k - 1
    // An alarm clears only once the value is back inside its limit by at least this much.
    double hysteresis = 0.0;
    // This many rows in a row beyond a limit raise its alarm.
    int delay = 1;

    // Why channel `channel`'s limits cannot be used ("the low limit must be below the high
    // limit"), or nothing.
    std::optional<QString> channel_problem(int channel) const;
    // Why the shared settings cannot be used, or nothing.
    std::optional<QString> shared_problem() const;
    bool watches_any() const;

    bool operator==(const Limits &) const = default;
};

// A channel's alarm raised, cleared, or still raised when the run ended.
struct AlarmEvent
{
    enum class Kind { High, Low, Clear, End };
    int channel = 1; // 1 to 4
    Kind kind = Kind::High;
    double value = 0.0; // the row's value that raised or cleared it; the last one at the end
    double limit = 0.0; // the limit of the alarm raised, cleared or ended
    qint64 local_time_us = 0;
    double elapsed = 0.0;

    bool operator==(const AlarmEvent &) const = default;
};

// "high", "low", "clear", "end": the event's word in the events file and in messages.
QString alarm_word(AlarmEvent::Kind kind);
// A limit or a value as messages give it: one decimal, more where the number has them
// ("120.0", "0.125").
QString limit_text(double value);
// A raised alarm as the status line says it: "PTS 2 above 120.0 Ω since 14:05:11".
QString alarm_status_text(const QString &name, const AlarmEvent &raised, const QString &unit);
// One event as a line: "14:05:11 PTS 2 high: 120.413 Ω, limit 120.0 Ω".
QString alarm_event_text(const QString &name, const AlarmEvent &event, const QString &unit);

// Watches rows against the limits. A row beyond a limit counts; `delay` of them in a row raise
// the alarm; the alarm clears with the first row back inside by the hysteresis. Rows that are
// not given (a failed read, the time the board is away) change nothing.
class LimitChecker
{
public:
    // From the next row on; an alarm whose limit is gone or moved is judged against the new one.
    void set_limits(const Limits &limits);
    const Limits &limits() const { return limits_; }

    // The events one row raises or clears, in channel order (a clear before a raise).
    QList<AlarmEvent> check(const SampleRow &row);
    // The run ended: an `end` for every alarm still raised; the checker starts afresh.
    QList<AlarmEvent> end(qint64 local_time_us, double elapsed);
    // The event that raised channel `channel`'s alarm, while it is raised.
    std::optional<AlarmEvent> alarm(int channel) const;

private:
    struct Channel
    {
        std::optional<AlarmEvent> raised;
        int above = 0; // rows in a row above the high limit
        int below = 0; // rows in a row below the low limit
        double last = 0.0;
    };
    Limits limits_;
    std::array<Channel, 4> channels_;
};
