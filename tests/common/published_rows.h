#pragma once

#include "common/mqtt_broker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

// A row as the test compares it: its UTC time in ms, elapsed time and four values, as text.
using RowKey = QString;

// The log's rows, read on their own terms: each timestamp as the local time it is.
inline QList<RowKey> log_rows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<RowKey> rows;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines.mid(1)) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() != 6)
            continue;
        // Milliseconds cut, not rounded, from the microseconds the log gives.
        const QList<QByteArray> parts = fields[0].split('.');
        const QDateTime time = QDateTime::fromString(QString::fromLatin1(parts[0]), Qt::ISODate);
        const qint64 ms =
            parts.size() > 1 ? parts[1].left(3).leftJustified(3, '0').toLongLong() : 0;
        QStringList key{QString::number(time.toMSecsSinceEpoch() + ms)};
        for (const QByteArray &field : fields.mid(1))
            key << QString::number(field.toDouble(), 'g', 17);
        rows << key.join(QLatin1Char(' '));
    }
    return rows;
}

inline RowKey payload_row(const QByteArray &payload)
{
    const QJsonObject reading = QJsonDocument::fromJson(payload).object();
    QStringList key{QString::number(reading.value(QStringLiteral("ts")).toInteger())};
    for (const char *name : {"elapsed", "ch1", "ch2", "ch3", "ch4"})
        key << QString::number(reading.value(QLatin1String(name)).toDouble(), 'g', 17);
    return key.join(QLatin1Char(' '));
}

// The rows received on `topic`, each once in the order it first came; `repeats` counts the
// messages that repeated a row already received (QoS 1 may, after a reconnection).
inline QList<RowKey> received_rows(const MqttSubscriber &subscriber, const QString &topic,
                                   int *repeats = nullptr)
{
    QList<RowKey> rows;
    QSet<RowKey> seen;
    int repeated = 0;
    for (const MqttSubscriber::Message &message : subscriber.messages(topic)) {
        const RowKey row = payload_row(message.payload);
        if (seen.contains(row)) {
            ++repeated;
            continue;
        }
        seen.insert(row);
        rows << row;
    }
    if (repeats)
        *repeats = repeated;
    return rows;
}

// The payloads received on `topic`, as text, in order.
inline QStringList payloads(const MqttSubscriber &subscriber, const QString &topic)
{
    QStringList texts;
    for (const MqttSubscriber::Message &message : subscriber.messages(topic))
        texts << QString::fromUtf8(message.payload);
    return texts;
}
