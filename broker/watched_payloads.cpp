// A board's messages read back by a window that watches it.
#include "watched_payloads.h"

#include "core/csv_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// Integers in a double above this lose their last digit: no timestamp of ours is near it.
constexpr double EXACT_INTEGER_MAX = 9007199254740992.0;

std::optional<QJsonObject> json_object(QByteArrayView payload, IgnoredPayload *why)
{
    // Checked before the payload is copied and parsed, so an oversized one costs neither. Exactly
    // 65536 bytes still passes.
    if (payload.size() > WATCHED_PAYLOAD_MAX) {
        *why = IgnoredPayload::TooLarge;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        *why = IgnoredPayload::Malformed;
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as an array, counts as foreign and not as malformed.
    if (!document.isObject()) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    return document.object();
}

std::optional<double> finite_number(const QJsonValue &value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> whole_number(const QJsonValue &value)
{
    const std::optional<double> number = finite_number(value);
    // 5.0 passes and 5.5 does not, since floor() changes it. The size limit also keeps the cast
    // below within what a qint64 can hold.
    if (!number || std::floor(*number) != *number || std::fabs(*number) > EXACT_INTEGER_MAX)
        return std::nullopt;
    return static_cast<qint64>(*number);
}

std::optional<bool> celsius_unit(const QJsonValue &value)
{
    // A missing unit, or one that is not a string, reads as an empty string, matches neither word
    // and ends as no unit.
    if (value.toString() == payload_unit(true))
        return true;
    if (value.toString() == payload_unit(false))
        return false;
    return std::nullopt;
}

// Milliseconds since 1970 UTC as the local wall time rows keep; nothing past what the
// conversion can hold.
std::optional<qint64> local_time_of_ms(qint64 ms)
{
    // 2^50 ms is about 35,700 years either side of 1970. Times 1000 it is about 1.13e18, still
    // below the qint64 limit of about 9.22e18, so the change to microseconds cannot overflow.
    constexpr qint64 LIMIT_MS = qint64{1} << 50;
    if (ms > LIMIT_MS || ms < -LIMIT_MS)
        return std::nullopt;
    return local_time_us(ms * 1000);
}

} // namespace

QString ignored_payload_word(IgnoredPayload why)
{
    switch (why) {
    case IgnoredPayload::TooLarge:
        return QStringLiteral("too large");
    case IgnoredPayload::Malformed:
        return QStringLiteral("malformed");
    case IgnoredPayload::Foreign:
        return QStringLiteral("not from this program");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new reason has no word.
    return {};
}

std::optional<WatchedReading> parse_watched_reading(QByteArrayView payload, IgnoredPayload *why)
{
    // json_object() has already set the reason when it returns nothing, so the early return leaves
    // it alone.
    const std::optional<QJsonObject> object = json_object(payload, why);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> ts = whole_number(object->value(QLatin1String("ts")));
    const std::optional<double> elapsed = finite_number(object->value(QLatin1String("elapsed")));
    const std::optional<bool> celsius = celsius_unit(object->value(QLatin1String("unit")));
    // Empty both when `ts` is missing and when it is out of range, so the check below needs to
    // look only at `local`.
    const std::optional<qint64> local = ts ? local_time_of_ms(*ts) : std::nullopt;
    if (!local || !elapsed || !celsius) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    WatchedReading reading;
    reading.row = SampleRow{*local, *elapsed, {}};
    reading.celsius = *celsius;
    bool any = false;
    for (std::size_t k = 0; k < 4; ++k) {
        const QJsonValue value = object->value(QStringLiteral("ch%1").arg(k + 1));
        // Set before the key is looked at, so an absent channel and a null one both read NaN and
        // only `present` tells them apart. With ch1 at 100.5 and ch3 null, the values are 100.5,
        // NaN, NaN, NaN and `present` is true, false, true, false.
        reading.row.values[k] = std::numeric_limits<double>::quiet_NaN();
        if (value.isUndefined())
            continue;
        // A value that was not a number is published as null.
        if (!value.isNull() && !finite_number(value)) {
            *why = IgnoredPayload::Foreign;
            return std::nullopt;
        }
        if (value.isDouble())
            reading.row.values[k] = value.toDouble();
        reading.present[k] = true;
        any = true;
    }
    // Counts keys, not numbers: a reading whose channels are all null is accepted, one without a
    // channel key is refused.
    if (!any) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    return reading;
}

std::optional<PublishedRun> parse_watched_meta(QByteArrayView payload, IgnoredPayload *why)
{
    const std::optional<QJsonObject> object = json_object(payload, why);
    if (!object)
        return std::nullopt;
    PublishedRun run;
    // Four empty names from the start, so that a name can be stored at its channel number less one
    // whichever channels are listed, and in whatever order.
    run.names = QStringList(4, QString());
    const std::optional<bool> celsius = celsius_unit(object->value(QLatin1String("unit")));
    const std::optional<double> period = finite_number(object->value(QLatin1String("period")));
    const std::optional<qint64> start = whole_number(object->value(QLatin1String("start")));
    const QJsonValue board = object->value(QLatin1String("board"));
    const QJsonValue channels = object->value(QLatin1String("channels"));
    // These five fields are required. The period must also be above zero.
    if (!celsius || !period || *period <= 0.0 || !start || !board.isString() ||
        !channels.isArray()) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    run.board = board.toString();
    run.celsius = *celsius;
    run.period = *period;
    run.start_utc_ms = *start;
    // The version and the log are optional: a missing one reads as an empty string and does not
    // refuse the description.
    run.version = object->value(QLatin1String("version")).toString();
    run.log_file = object->value(QLatin1String("log")).toString();
    for (const QJsonValue &entry : channels.toArray()) {
        // An entry that is not an object becomes an empty one; it then has no `ch` and is refused
        // just below.
        const QJsonObject channel = entry.toObject();
        const std::optional<qint64> number = whole_number(channel.value(QLatin1String("ch")));
        // The range is tested before the number is narrowed to int and used as an index. A channel
        // listed twice refuses the whole description.
        if (!number || *number < 1 || *number > 4 || run.channels.contains(int(*number))) {
            *why = IgnoredPayload::Foreign;
            return std::nullopt;
        }
        // Channels keep the payload's order: entries 3 then 1 give the list 3, 1 and fill names[2]
        // and names[0].
        run.channels << int(*number);
        run.names[int(*number) - 1] = channel.value(QLatin1String("name")).toString();
    }
    if (run.channels.isEmpty()) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    return run;
}

// The status is a bare word, not JSON, and must match exactly, case included. An offline board
// gives an optional that holds false, so callers must test whether there is a value before they
// read it.
std::optional<bool> parse_watched_status(QByteArrayView payload, IgnoredPayload *why)
{
    if (payload.size() > WATCHED_PAYLOAD_MAX) {
        *why = IgnoredPayload::TooLarge;
        return std::nullopt;
    }
    if (payload == QByteArrayView("online"))
        return true;
    if (payload == QByteArrayView("offline"))
        return false;
    *why = IgnoredPayload::Foreign;
    return std::nullopt;
}

std::optional<WatchedAlarm> parse_watched_alarm(QByteArrayView payload, IgnoredPayload *why)
{
    const std::optional<QJsonObject> object = json_object(payload, why);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> ts = whole_number(object->value(QLatin1String("ts")));
    const std::optional<qint64> local = ts ? local_time_of_ms(*ts) : std::nullopt;
    const std::optional<double> elapsed = finite_number(object->value(QLatin1String("elapsed")));
    const std::optional<qint64> channel = whole_number(object->value(QLatin1String("channel")));
    const std::optional<bool> celsius = celsius_unit(object->value(QLatin1String("unit")));
    const QString word = object->value(QLatin1String("event")).toString();
    std::optional<AlarmEvent::Kind> kind;
    // The event's word is compared with alarm_word() of each kind, so the words are not repeated
    // here. An unknown word leaves `kind` empty and the alarm is refused.
    for (const AlarmEvent::Kind candidate : {AlarmEvent::Kind::High, AlarmEvent::Kind::Low,
                                             AlarmEvent::Kind::Clear, AlarmEvent::Kind::End})
        if (alarm_word(candidate) == word)
            kind = candidate;
    if (!local || !elapsed || !channel || *channel < 1 || *channel > 4 || !celsius || !kind) {
        *why = IgnoredPayload::Foreign;
        return std::nullopt;
    }
    // Unlike the fields checked above, `value` and `limit` may be missing or null: they become NaN
    // and the alarm is still taken.
    const auto number_or_nan = [&](const char *key) {
        return finite_number(object->value(QLatin1String(key)))
            .value_or(std::numeric_limits<double>::quiet_NaN());
    };
    WatchedAlarm alarm;
    // Filled by position. The value and the limit are both doubles, so swapping them would compile
    // unnoticed.
    alarm.event = AlarmEvent{int(*channel),          *kind,  number_or_nan("value"),
                             number_or_nan("limit"), *local, *elapsed};
    alarm.name = object->value(QLatin1String("name")).toString();
    alarm.celsius = *celsius;
    return alarm;
}
