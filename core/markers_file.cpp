// The markers file beside a run's log: written a row at a time, read back leniently.
#include "markers_file.h"

#include "csv_text.h"

#include <QFile>
#include <QStringDecoder>

#include <cmath>

// Turns markers into CSV rows, reads them back and words what went wrong in the reading.
// markers_header fixes the three columns; marker_fields fills them in that order for
// append_markers, and read_markers compares the first record with the same header and takes the
// fields by position, so a change of columns has to be made in all three. read_markers gathers
// rows, fault counts and any open error in one MarkersRead, which markers_fault_text turns into a
// sentence.
QString markers_path(const QString &log_path)
{
    return beside_log_path(log_path, QStringLiteral("markers"));
}

QStringList markers_header()
{
    return {QStringLiteral("time"), QStringLiteral("elapsed"), QStringLiteral("note")};
}

QStringList marker_fields(const Marker &marker)
{
    return {QString::fromStdString(format_timestamp(marker.local_time_us)),
            QString::fromStdString(format_number(marker.elapsed)), marker.note};
}

// Each marker is an append of its own, and the first failure stops the loop. Rows appended before
// it stay in the file, so a retry with the same vector would write them twice. An empty vector
// leaves the file untouched.
FileResult append_markers(const QString &path, const std::vector<Marker> &markers)
{
    for (const Marker &marker : markers) {
        const FileResult appended = append_text_row(path, markers_header(), marker_fields(marker));
        if (!appended.ok)
            return appended;
    }
    return {};
}

MarkersRead read_markers(const QString &path)
{
    MarkersRead read;
    QFile file(path);
    if (!file.exists())
        return read;
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = file.errorString();
        return read;
    }
    const QByteArray bytes = file.readAll();
    // Written in the platform's default encoding, as the log is.
    QStringDecoder decoder(QStringConverter::System);
    const auto text = [&decoder](std::string_view field) {
        return decoder.decode(QByteArrayView(field.data(), qsizetype(field.size())));
    };
    // Each call adds to the count, but the line number is stored by the first call alone.
    const auto bad = [&read](int line) {
        if (read.bad_lines++ == 0)
            read.first_bad_line = line;
    };
    // `rest` looks into `bytes` without copying, so `bytes` has to stay unchanged until the loop
    // ends.
    std::string_view rest(bytes.constData(), std::size_t(bytes.size()));
    std::vector<std::string_view> fields;
    const QStringList header = markers_header();
    bool first = true;
    int lines_before = 0; // of the text `rest` no longer holds
    for (;;) {
        CsvReader reader(rest);
        CsvReader::Status status;
        while ((status = reader.next(fields)) == CsvReader::Status::Record) {
            const int line = lines_before + reader.line();
            // The flag is cleared whether or not the words match. A first record that is not the
            // header falls through to the checks below, so a whole marker there is kept and a
            // wrong header is counted as a bad row.
            if (std::exchange(first, false)) {
                QStringList words;
                for (const std::string_view field : fields)
                    words << text(field);
                if (words == header)
                    continue;
            }
            if (fields.size() != 3) {
                bad(line);
                continue;
            }
            const std::optional<qint64> time = parse_timestamp(fields[0]);
            const std::optional<double> elapsed = parse_number(fields[1]);
            // Infinities and NaN are refused even when they parse as numbers.
            if (!time || !elapsed || !std::isfinite(*elapsed)) {
                bad(line);
                continue;
            }
            read.markers.push_back({*time, *elapsed, text(fields[2])});
        }
        if (status == CsvReader::Status::End)
            break;
        // A row whose quoting is broken (a write cut short) is passed over by its first line; the
        // markers appended after it are read again from the next one.
        bad(lines_before + reader.line());
        std::size_t after = 0;
        for (int line = 0; line < reader.line() && after != std::string_view::npos; ++line) {
            after = rest.find('\n', after);
            if (after != std::string_view::npos)
                ++after;
        }
        // The broken row is the last line, so nothing is left to read, and remove_prefix must not
        // be given npos.
        if (after == std::string_view::npos)
            break;
        rest.remove_prefix(after);
        lines_before += reader.line();
        // A broken row uses up the header's turn: whatever follows it is judged as a marker.
        first = false;
    }
    return read;
}

QString markers_fault_text(const QString &file_name, const MarkersRead &read)
{
    if (!read.error.isEmpty())
        return QStringLiteral("%1 cannot be read (%2); no markers shown.")
            .arg(file_name, read.error);
    if (read.bad_lines == 0)
        return {};
    const QString lines = read.bad_lines == 1
                              ? QStringLiteral("1 line could not be read")
                              : QStringLiteral("%1 lines could not be read").arg(read.bad_lines);
    const QString shown = read.markers.size() == 1
                              ? QStringLiteral("1 marker shown")
                              : QStringLiteral("%1 markers shown").arg(read.markers.size());
    // All four texts go in with one call, so a "%2" inside the file name is not taken for a place
    // to fill.
    return QStringLiteral("%1: %2 (the first is line %3); %4.")
        .arg(file_name, lines, QString::number(read.first_bad_line), shown);
}
