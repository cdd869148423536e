#pragma once

#include "core/limits.h"
#include "core/sample_row.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What the run's retained description says, and what the readings' payloads need.
struct PublishedRun
{
    QString board;        // the board's topic level
    QStringList names;    // the four channels' names
    QList<int> channels;  // the active channels, 1 to 4
    bool celsius = false; // rows in °C instead of ohms
    double period = 0.25;
    qint64 start_utc_ms = 0;
    QString log_file; // the log's file name; empty without one
    QString version;  // the program's

    bool operator==(const PublishedRun &) const = default;
};

// The unit as payloads give it: "ohm" or "degC".
QString payload_unit(bool celsius);

// One row as its reading's payload: flat JSON, `ts` in milliseconds since 1970 UTC from the
// row's own timestamp, the active channels only, every number with the log's digits.
void append_reading_payload(std::string &out, const SampleRow &row, const QList<int> &channels,
                            bool celsius);
QByteArray reading_payload(const SampleRow &row, const QList<int> &channels, bool celsius);
QByteArray meta_payload(const PublishedRun &run);
QByteArray alarm_payload(const AlarmEvent &event, const QString &name, bool celsius);

// Home Assistant's discovery configs for the four sensors: (topic, payload), retained.
QList<std::pair<QString, QByteArray>> discovery_configs(const PublishedRun &run,
                                                        const QString &prefix);

// One line of a log as its row; nothing for the header or a line that is not a whole row.
std::optional<SampleRow> parse_log_line(std::string_view line);
