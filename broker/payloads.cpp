// The messages a run is published as.
#include "payloads.h"

#include "core/csv_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Turns a run's rows, alarms and description into JSON for the broker, and reads a line of the log
// back into a row. Readings are built as text by appending to a caller's string, while the rarer
// messages go through Qt's JSON classes. The field names written for a reading are the ones that
// the discovery templates look up, so the two must change together. A row parsed from the log goes
// through the same reading code as one still in memory.
QString payload_unit(bool celsius)
{
    return celsius ? QStringLiteral("degC") : QStringLiteral("ohm");
}

// Appends without clearing, so a caller that reuses its string must empty it first. Channel 2 of a
// resistance run adds "ch2" and its value after the unit "ohm".
void append_reading_payload(std::string &out, const SampleRow &row, const QList<int> &channels,
                            bool celsius)
{
    out += "{\"ts\":";
    // Floor division: milliseconds of an instant before 1970 still round down.
    const qint64 utc_us = utc_us_from_local(row.local_time_us);
    // Plain division would round towards zero: -1500 us would give -1 ms, while (1500 + 999) /
    // 1000 negated gives -2. An exact -2000 stays -2.
    const qint64 ms = utc_us >= 0 ? utc_us / 1000 : -((-utc_us + 999) / 1000);
    out += std::to_string(ms);
    out += ",\"elapsed\":";
    append_number(out, row.elapsed);
    out += celsius ? ",\"unit\":\"degC\"" : ",\"unit\":\"ohm\"";
    for (const int channel : channels) {
        // The channel number becomes both a single digit and an index into the four values, so a
        // number outside 1 to 4 is passed over.
        if (channel < 1 || channel > 4)
            continue;
        out += ",\"ch";
        out += static_cast<char>('0' + channel);
        out += "\":";
        const double value = row.values[static_cast<std::size_t>(channel - 1)];
        // JSON has no inf or nan: a value that is not a number is null.
        if (std::isfinite(value))
            append_number(out, value);
        else
            out += "null";
    }
    out += '}';
}

QByteArray reading_payload(const SampleRow &row, const QList<int> &channels, bool celsius)
{
    std::string out;
    append_reading_payload(out, row, channels, celsius);
    return QByteArray::fromStdString(out);
}

// Channels count from 1 and names from 0; value() gives an empty name where the list has none,
// instead of reading past its end.
QByteArray meta_payload(const PublishedRun &run)
{
    QJsonArray channels;
    for (const int channel : run.channels)
        channels.append(QJsonObject{{QStringLiteral("ch"), channel},
                                    {QStringLiteral("name"), run.names.value(channel - 1)}});
    const QJsonObject meta{
        {QStringLiteral("board"), run.board},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("unit"), payload_unit(run.celsius)},
        {QStringLiteral("period"), run.period},
        {QStringLiteral("start"), run.start_utc_ms},
        {QStringLiteral("version"), run.version},
        {QStringLiteral("log"), run.log_file},
    };
    return QJsonDocument(meta).toJson(QJsonDocument::Compact);
}

// The event carries just the channel number, so the caller supplies the name. QJsonDocument writes
// a value or limit that is not finite as null.
QByteArray alarm_payload(const AlarmEvent &event, const QString &name, bool celsius)
{
    const qint64 utc_us = utc_us_from_local(event.local_time_us);
    const QJsonObject alarm{
        {QStringLiteral("ts"), utc_us / 1000},
        {QStringLiteral("elapsed"), event.elapsed},
        {QStringLiteral("channel"), event.channel},
        {QStringLiteral("name"), name},
        {QStringLiteral("event"), alarm_word(event.kind)},
        {QStringLiteral("value"), event.value},
        {QStringLiteral("limit"), event.limit},
        {QStringLiteral("unit"), payload_unit(celsius)},
    };
    return QJsonDocument(alarm).toJson(QJsonDocument::Compact);
}

// Describes all four channels, whichever the run records. They share one state topic, and each
// template picks its own field; for a channel missing from the reading, default(None) takes over.
QList<std::pair<QString, QByteArray>> discovery_configs(const PublishedRun &run,
                                                        const QString &prefix)
{
    // Must be built as BrokerLink::topic() builds its topics, or the sensors would listen where
    // nothing is published.
    const QString base = prefix + QLatin1Char('/') + run.board + QLatin1Char('/');
    const QString device_id = QStringLiteral("velmara_") + run.board;
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{device_id}},
        {QStringLiteral("name"), QStringLiteral("Velmara board ") + run.board},
        {QStringLiteral("manufacturer"), QStringLiteral("Velmara")},
        {QStringLiteral("sw_version"), run.version},
    };
    QList<std::pair<QString, QByteArray>> configs;
    for (int channel = 1; channel <= 4; ++channel) {
        // Home Assistant takes letters, digits, '_' and '-' in a discovery topic's ids.
        QString id = device_id + QStringLiteral("_ch%1").arg(channel);
        // isLetterOrNumber() also accepts letters beyond ASCII, hence the test against 128. A
        // board named "lab 1.2" gives an id ending in lab_1_2_ch3 for channel 3.
        for (QChar &c : id)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') &&
                c != QLatin1Char('-'))
                c = QLatin1Char('_');
        QJsonObject config{
            {QStringLiteral("name"), run.names.value(channel - 1)},
            {QStringLiteral("unique_id"), id},
            {QStringLiteral("object_id"), id},
            {QStringLiteral("state_topic"), base + QStringLiteral("reading")},
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.ch%1 | default(None) }}").arg(channel)},
            {QStringLiteral("unit_of_measurement"),
             run.celsius ? QStringLiteral("°C") : QStringLiteral("Ω")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("availability_topic"), base + QStringLiteral("status")},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            {QStringLiteral("device"), device},
        };
        // Resistance gets no device class; its unit alone describes it.
        if (run.celsius)
            config.insert(QStringLiteral("device_class"), QStringLiteral("temperature"));
        configs.append({QStringLiteral("homeassistant/sensor/%1/config").arg(id),
                        QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return configs;
}

// Gives a row only when the timestamp, the elapsed time and all four values parse. The caller
// counts any other line as dropped instead of publishing part of it.
std::optional<SampleRow> parse_log_line(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    std::array<std::string_view, 6> fields;
    std::size_t count = 0;
    // Each turn cuts off the text before the next comma. The fields are views into the caller's
    // buffer, which must stay unchanged until they are parsed.
    while (count < fields.size()) {
        const std::size_t comma = line.find(',');
        fields[count++] = line.substr(0, comma);
        if (comma == std::string_view::npos) {
            line = {};
            break;
        }
        line.remove_prefix(comma + 1);
    }
    // Five fields leave `count` at 5, and a seventh such as "g" in "a,b,c,d,e,f,g" stays behind in
    // `line`; both are refused.
    if (count != fields.size() || !line.empty())
        return std::nullopt;
    const std::optional<qint64> time = parse_timestamp(fields[0]);
    const std::optional<double> elapsed = parse_number(fields[1]);
    if (!time || !elapsed)
        return std::nullopt;
    SampleRow row{*time, *elapsed, {}};
    // The values follow the two time fields, so value 0 comes from field 2 and value 3 from field
    // 5.
    for (std::size_t k = 0; k < 4; ++k) {
        const std::optional<double> value = parse_number(fields[k + 2]);
        if (!value)
            return std::nullopt;
        row.values[k] = *value;
    }
    return row;
}
