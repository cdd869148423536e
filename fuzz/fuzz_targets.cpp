// The libFuzzer targets: the parsers of board replies, entries, numbers, data files and a
// watched board's messages.
#include "fuzz_targets.h"

#include "broker/watched_payloads.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/entry_text.h"
#include "usb_d/usb_demo_api.h"

#include <QBuffer>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// Takes a copy of its own, so what a parser does to the array cannot reach libFuzzer's buffer.
QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Aborts instead of using assert, so the check also holds in builds with NDEBUG. libFuzzer records
// an abort as a crash and keeps the input that caused it.
void require(bool property)
{
    if (!property)
        std::abort();
}

} // namespace

int fuzz_temp_reply(const std::uint8_t *data, std::size_t size)
{
    const QList<qint64> counts = usb_d::parse_temp_reply(bytes(data, size));
    // At most four counts, each of two bytes at most, never negative.
    require(counts.size() <= 4);
    // From 12 bytes on, all four counts must come out. The simulated board ends a full reply with
    // 8 count bytes and the 4 bytes of CR LF CR LF. A shorter input may give fewer counts.
    require(size < 12 || counts.size() == 4);
    for (const qint64 count : counts)
        require(count >= 0 && count <= 0xffff);
    return 0;
}

int fuzz_calibration_reply(const std::uint8_t *data, std::size_t size)
{
    // A std::runtime_error is an accepted outcome for these bytes. An exception of another kind
    // escapes and ends the run as a crash.
    try {
        const QStringList fields = usb_d::parse_calibration_reply(bytes(data, size));
        require(!fields.isEmpty() && fields.size() <= 8);
    } catch (const std::runtime_error &) {
        // Not UTF-8: the board layer reports it as a failed read.
    }
    return 0;
}

int fuzz_bytes_to_ints(const std::uint8_t *data, std::size_t size)
{
    // The first three bytes choose the arguments and the rest is the payload, which may be empty.
    if (size < 3)
        return 0;
    // Gives widths 0 to 9, so the refused widths 0 and 9 are tried along with 1 to 8.
    const int width = data[0] % 10;
    const bool little = data[1] & 1;
    const bool is_signed = data[1] & 2;
    // Both drops come from separate bits of one byte: the low three bits give 0 to 7, bits 4 and 5
    // give 0 to 3. A byte of 0x25 drops 5 at the front and 2 at the end.
    const int drop_first = data[2] % 8;
    const int drop_last = (data[2] >> 4) % 4;
    const QByteArray payload = bytes(data + 3, size - 3);
    try {
        const QList<qint64> ints = usb_d::convert_bytes_to_ints(
            payload, width, little ? QStringLiteral("little") : QStringLiteral("big"), is_signed,
            drop_first, drop_last);
        // The drops together can exceed a short payload, which then must give an empty list, not a
        // negative size.
        const qsizetype kept = std::max<qsizetype>(0, payload.size() - drop_first - drop_last);
        // Rounds up, because a last group shorter than the width still makes a number: 7 bytes
        // kept at width 3 give (7 + 2) / 3 = 3. The division counts on width 0 having thrown in
        // the call above.
        require(ints.size() == (kept + width - 1) / width);
    } catch (const usb_d::ConversionError &) {
        // Width is the one accepted ground for refusal: none at all, or more than the 8 bytes of a
        // qint64.
        require(width == 0 || width > 8);
    }
    return 0;
}

int fuzz_calibration_fields(const std::uint8_t *data, std::size_t size)
{
    // fromUtf8 replaces invalid bytes instead of failing, and split keeps empty parts, so an empty
    // input still gives one empty field.
    const QStringList fields = QString::fromUtf8(bytes(data, size)).split(QLatin1Char('/'));
    try {
        const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(fields);
        // Parsing comes first because it throws on unusable fields. Once it has returned, there
        // must have been exactly eight, and the conversions below must accept the same fields.
        require(fields.size() == 8);
        const QList<double> resistances{100.0, 110.0, 120.0, 130.0};
        const QList<double> temperatures = usb_d::convert_res(resistances, fields);
        require(temperatures.size() == 4);
        // Feeds the results back with the flag set. Just the number of values is checked, since
        // odd slopes can give infinities or NaN.
        require(usb_d::convert_res(temperatures, fields, true).size() == 4);
        // NaN is unequal even to itself, so a slope of NaN needs its own test.
        require(pairs.slope[0] == usb_d::parse_float(fields[0]).value() ||
                std::isnan(pairs.slope[0]));
    } catch (const usb_d::ConversionError &) {
        // Unusable calibration: reported by the caller.
    }
    return 0;
}

int fuzz_entry_validation(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(bytes(data, size));
    const bool accepted = entry_text_acceptable(text);
    const std::optional<double> number = usb_d::parse_float(text);
    // The entry check and the number parser must agree on all texts but three: the empty text, a
    // lone point and a lone minus are accepted although they may not be numbers yet.
    require(accepted == (text.isEmpty() || text == QLatin1String(".") ||
                         text == QLatin1String("-") || number.has_value()));
    // An accepted number text reads as the value strtod gives for it without underscores.
    if (number && std::isfinite(*number) && !text.contains(QLatin1Char('_'))) {
        const QByteArray plain = text.trimmed().toLatin1();
        double expected = 0;
        // std::from_chars takes no leading plus, so "+1.5" is compared from the "1" on.
        const char *begin = plain.constData() + (plain.startsWith('+') ? 1 : 0);
        const auto result = std::from_chars(begin, plain.constData() + plain.size(), expected);
        // Compares only when from_chars read the whole text without error. A form it does not
        // know, or a value out of its range, is left unjudged.
        if (result.ec == std::errc() && result.ptr == plain.constData() + plain.size())
            require(expected == *number);
    }
    return 0;
}

int fuzz_number_text(const std::uint8_t *data, std::size_t size)
{
    // Bytes after the first eight are ignored.
    if (size < sizeof(double))
        return 0;
    double value;
    // Copying the bits reaches all doubles, subnormals, infinities and NaN included, and needs no
    // alignment of the input.
    std::memcpy(&value, data, sizeof value);
    const std::string text = format_number(value);
    // The text reads back as the same double (NaN as NaN).
    const std::optional<double> back = usb_d::parse_float(QString::fromStdString(text));
    require(back.has_value());
    // The bits of a NaN need not survive the text. Other values are compared bit by bit, which
    // also tells -0.0 from 0.0.
    if (std::isnan(value))
        require(std::isnan(*back));
    else
        require(std::memcmp(&value, &*back, sizeof value) == 0);
    return 0;
}

int fuzz_data_file(const std::uint8_t *data, std::size_t size)
{
    const DataFileRead read =
        parse_data_file(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!read.ok) {
        // A refusal must name a line, counted from 1, and give a reason.
        require(read.line >= 1 && !read.error.isEmpty());
        return 0;
    }
    const DataFileContents &contents = read.contents;
    require(contents.names.size() == 4 && !contents.rows.empty());
    // What was read, written again as an export, reads back the same.
    std::string text =
        csv_row(export_header(contents.names, contents.last_data)).toUtf8().toStdString();
    for (const SampleRow &row : contents.rows)
        append_sample_row(text, row);
    const DataFileRead again = parse_data_file(text);
    require(again.ok && again.contents.names == contents.names &&
            again.contents.last_data == contents.last_data &&
            again.contents.rows.size() == contents.rows.size());
    for (std::size_t i = 0; i < contents.rows.size(); ++i) {
        const SampleRow &a = contents.rows[i];
        const SampleRow &b = again.contents.rows[i];
        require(a.local_time_us == b.local_time_us && a.elapsed == b.elapsed);
        // Elapsed times may repeat from one row to the next but must not go back.
        require(i == 0 || a.elapsed >= contents.rows[i - 1].elapsed);
        for (std::size_t c = 0; c < 4; ++c)
            require(std::isnan(a.values[c]) ? std::isnan(b.values[c]) : a.values[c] == b.values[c]);
    }
    return 0;
}

int fuzz_data_file_pieces(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte is the size of the pieces less one; the rest is the file.
    const qint64 piece = qint64(data[0]) + 1;
    // The buffer reads from this array without owning it, so the array has to outlive it.
    QByteArray text = bytes(data + 1, size - 1);
    QBuffer file(&text);
    require(file.open(QIODevice::ReadOnly));
    qint64 read = 0;
    const DataFileRead pieces = read_data_file(
        file,
        [&](const std::deque<SampleRow> &, qint64 done, qint64) {
            // Each call must report progress, and by no more than one piece. With a first byte of
            // 0 the pieces are a single byte, so borders fall inside numbers and line ends.
            require(done > read && done - read <= piece);
            read = done;
            return true;
        },
        std::size_t(piece));
    // The same as the whole text read at once: the rows, or the refusal and its line.
    const DataFileRead whole = parse_data_file({text.constData(), std::size_t(text.size())});
    require(pieces.ok == whole.ok && pieces.line == whole.line && pieces.error == whole.error);
    // There is no early return on a refusal, so whatever contents were gathered before it must
    // agree too.
    const DataFileContents &a = pieces.contents;
    const DataFileContents &b = whole.contents;
    require(a.last_data == b.last_data && a.names == b.names && a.rows.size() == b.rows.size());
    // Compares bits, so NaN matches the same NaN and -0.0 does not pass for 0.0.
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        require(a.rows[i].local_time_us == b.rows[i].local_time_us &&
                same(a.rows[i].elapsed, b.rows[i].elapsed));
        for (std::size_t c = 0; c < 4; ++c)
            require(same(a.rows[i].values[c], b.rows[i].values[c]));
    }
    return 0;
}

int fuzz_watched_payload(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the topic; the rest is the message as the broker delivers it.
    const QByteArray payload = bytes(data + 1, size - 1);
    // Starts at a reason other than TooLarge, so the last check can find TooLarge only where a
    // parser set it.
    IgnoredPayload why = IgnoredPayload::Malformed;
    switch (data[0] % 4) {
    case 0:
        if (const std::optional<WatchedReading> reading = parse_watched_reading(payload, &why)) {
            // A row taken is one this program could have published: the same row again.
            QList<int> channels;
            // Channels count from 1, while the flags in present are indexed from 0.
            for (int k = 1; k <= 4; ++k)
                if (reading->present[std::size_t(k - 1)])
                    channels << k;
            require(!channels.isEmpty() && std::isfinite(reading->row.elapsed));
            const std::optional<WatchedReading> again = parse_watched_reading(
                reading_payload(reading->row, channels, reading->celsius), &why);
            require(again && again->present == reading->present &&
                    again->celsius == reading->celsius &&
                    again->row.local_time_us == reading->row.local_time_us);
        }
        break;
    case 1:
        if (const std::optional<PublishedRun> run = parse_watched_meta(payload, &why)) {
            require(!run->channels.isEmpty() && run->period > 0 && run->names.size() == 4);
            for (const int channel : run->channels)
                require(channel >= 1 && channel <= 4);
            // Compares two optionals, so a second parse that comes back empty fails as well.
            require(parse_watched_meta(meta_payload(*run), &why) == run);
        }
        break;
    case 2:
        if (parse_watched_status(payload, &why))
            require(payload == "online" || payload == "offline");
        break;
    default:
        if (const std::optional<WatchedAlarm> alarm = parse_watched_alarm(payload, &why))
            require(alarm->event.channel >= 1 && alarm->event.channel <= 4);
        break;
    }
    // Each topic's case breaks to here: a payload over the limit must have been refused for its
    // size, whatever its content.
    require(payload.size() <= WATCHED_PAYLOAD_MAX || why == IgnoredPayload::TooLarge);
    return 0;
}
