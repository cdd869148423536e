#pragma once

#include "core/limits.h"
#include "core/sample_row.h"
#include "payloads.h"

#include <QByteArrayView>
#include <QString>

#include <optional>

// What a watching window takes from a board's topics. Every payload comes from the network: one
// that is too large, not JSON, or not shaped as this program publishes it is refused with the
// reason, never trusted.
inline constexpr qsizetype WATCHED_PAYLOAD_MAX = 64 * 1024;

// Why a payload was ignored; each is counted on its own.
enum class IgnoredPayload { TooLarge, Malformed, Foreign };
QString ignored_payload_word(IgnoredPayload why);

struct WatchedReading
{
    SampleRow row; // local_time_us from `ts`; channels not in the payload read NaN
    bool celsius = false;
    std::array<bool, 4> present{}; // the channels the payload carries
};

struct WatchedAlarm
{
    AlarmEvent event;
    QString name;
    bool celsius = false;
};

// Each: the payload's content, or nothing with `why` set.
std::optional<WatchedReading> parse_watched_reading(QByteArrayView payload, IgnoredPayload *why);
std::optional<PublishedRun> parse_watched_meta(QByteArrayView payload, IgnoredPayload *why);
// "online" or "offline"
std::optional<bool> parse_watched_status(QByteArrayView payload, IgnoredPayload *why);
std::optional<WatchedAlarm> parse_watched_alarm(QByteArrayView payload, IgnoredPayload *why);
