// Writing the auto-save log and the data export, and reading either back.
#include "data_files.h"

#include "csv_text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Names tried after the first before a log is given up: more runs than that in one second, in
// one folder, under one name, is a fault of its own.
constexpr int MAX_LOG_SUFFIX = 9999;

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

FileResult failure(int code)
{
    return {false, code, QString::fromLocal8Bit(std::strerror(code))};
}

File openFile(const QString &path, const char *mode)
{
#ifdef _WIN32
    std::FILE *f = _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                           reinterpret_cast<const wchar_t *>(QString::fromLatin1(mode).utf16()));
#else
    std::FILE *f = std::fopen(QFile::encodeName(path).constData(), mode);
#endif
    return File(f);
}

// A row of text fields (a header) in the platform's default encoding, as the files have always
// been written.
QByteArray encodeFields(const QStringList &fields)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(csv_row(fields));
}

bool writeAll(std::FILE *f, const char *data, std::size_t size)
{
    return std::fwrite(data, 1, size, f) == size;
}

FileResult finish(File file, bool written)
{
    const bool flushed = written && std::fflush(file.get()) == 0;
    const int code = flushed ? 0 : errno;
    const bool closed = std::fclose(file.release()) == 0;
    if (flushed && closed)
        return {};
    return failure(code != 0 ? code : errno);
}

bool truncateTo(std::FILE *f, long size)
{
#ifdef _WIN32
    return _chsize_s(_fileno(f), size) == 0;
#else
    return ftruncate(fileno(f), size) == 0;
#endif
}

} // namespace

LogFailure classify_log_failure(int code)
{
    switch (code) {
    case EACCES:
    case EPERM:
        return LogFailure::PermissionDenied;
    case ENOENT:
    case ENOTDIR:
    case EINVAL:
    case ENAMETOOLONG:
        return LogFailure::BadFileName;
    default:
        return LogFailure::Other;
    }
}

CreatedLog create_log(const QString &path, const QStringList &header)
{
    const QString suffix = QStringLiteral(".csv");
    const QString stem = path.endsWith(suffix) ? path.chopped(suffix.size()) : path;
    const QString ending = path.endsWith(suffix) ? suffix : QString();
    CreatedLog created;
    created.path = path;
    File file;
    for (int n = 2; !(file = openFile(created.path, "wbx")); ++n) {
        if (errno != EEXIST || n > MAX_LOG_SUFFIX) {
            static_cast<FileResult &>(created) = failure(errno);
            return created;
        }
        created.path = stem + QLatin1Char('_') + QString::number(n) + ending;
    }
    const QByteArray text = encodeFields(header);
    const bool written =
        writeAll(file.get(), text.constData(), static_cast<std::size_t>(text.size()));
    static_cast<FileResult &>(created) = finish(std::move(file), written);
    return created;
}

FileResult append_log_row(const QString &path, const SampleRow &row)
{
    File file = openFile(path, "ab");
    if (!file)
        return failure(errno);
    // Unbuffered, so that what a failed write left is known and nothing is flushed after the cut.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    const long before = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    std::string text;
    append_sample_row(text, row);
    if (writeAll(file.get(), text.data(), text.size()))
        return finish(std::move(file), true);
    const int code = errno;
    if (before >= 0)
        truncateTo(file.get(), before);
    std::fclose(file.release());
    return failure(code);
}

FileResult append_text_row(const QString &path, const QStringList &header,
                           const QStringList &fields)
{
    // A file whose last row was cut short gets a line end first: the new row starts its own line.
    bool line_open = false;
    if (File last = openFile(path, "rb"); last && std::fseek(last.get(), -1, SEEK_END) == 0)
        line_open = std::fgetc(last.get()) != '\n';
    File file = openFile(path, "ab");
    if (!file)
        return failure(errno);
    const bool fresh = std::fseek(file.get(), 0, SEEK_END) == 0 && std::ftell(file.get()) == 0;
    const QByteArray text =
        (fresh ? encodeFields(header) : QByteArray(line_open ? "\r\n" : "")) + encodeFields(fields);
    const bool written =
        writeAll(file.get(), text.constData(), static_cast<std::size_t>(text.size()));
    return finish(std::move(file), written);
}

FileResult write_export(const QString &path, const QStringList &header,
                        const std::deque<SampleRow> &rows)
{
    QSaveFile file(path);
    const auto failed = [&file] {
        const int code = errno;
        const QString reason = file.errorString();
        file.cancelWriting();
        return FileResult{false, code, reason};
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    const auto put = [&file](const char *data, qint64 size) {
        return file.write(data, size) == size;
    };
    const QByteArray head = encodeFields(header);
    if (!put(head.constData(), head.size()))
        return failed();
    std::string block;
    block.reserve(1 << 20);
    // Readings repeat (the ADC has a finite resolution): each column keeps its last text.
    std::array<double, 4> lastValue{};
    std::array<std::string, 4> lastText;
    std::array<bool, 4> known{};
    for (const SampleRow &row : rows) {
        append_timestamp(block, row.local_time_us);
        block += ',';
        append_number(block, row.elapsed);
        for (std::size_t c = 0; c < 4; ++c) {
            const double value = row.values[c];
            if (!known[c] || std::memcmp(&value, &lastValue[c], sizeof value) != 0) {
                lastText[c].clear();
                append_number(lastText[c], value);
                lastValue[c] = value;
                known[c] = true;
            }
            block += ',';
            block += lastText[c];
        }
        block += "\r\n";
        if (block.size() > (1 << 20) - 256) {
            if (!put(block.data(), static_cast<qint64>(block.size())))
                return failed();
            block.clear();
        }
    }
    if (!put(block.data(), static_cast<qint64>(block.size())) || !file.commit())
        return failed();
    return {};
}

namespace {

DataFileRead fault(int line, const QString &error)
{
    return {false, line, error, {}};
}

QString quotingFault(CsvReader::Status status)
{
    return status == CsvReader::Status::UnclosedQuote
               ? QStringLiteral("a quoted field is not closed")
               : QStringLiteral("text follows the closing quote of a field");
}

// A field as the user may read it in a message: not too long.
QString shown(std::string_view field)
{
    constexpr std::size_t most = 40;
    const QString text =
        QString::fromUtf8(field.data(), static_cast<qsizetype>(std::min(field.size(), most)));
    return field.size() > most ? text + QStringLiteral("...") : text;
}

// The unit and the four names of a log or export header. The words come from the writers
// themselves, given empty names: each name is what stands before its channel's suffix.
std::optional<std::pair<QString, QStringList>> recogniseHeader(const QStringList &header)
{
    if (header.size() != 6)
        return std::nullopt;
    const QStringList blank(4, QString());
    for (const auto words_of : {&log_header, &export_header}) {
        for (const QString &unit : {QStringLiteral("ohms"), QStringLiteral("celsius")}) {
            const QStringList words = words_of(blank, unit);
            if (header[0] != words[0] || header[1] != words[1])
                continue;
            QStringList names;
            for (qsizetype i = 2; i < 6 && header[i].endsWith(words[i]); ++i)
                names << header[i].chopped(words[i].size());
            if (names.size() == 4)
                return std::make_pair(unit, names);
        }
    }
    return std::nullopt;
}

} // namespace

namespace {

// Reads a data file's text piece by piece, each piece cut anywhere: the records of a piece are
// read as soon as they are whole, and the bytes after them wait for the next piece, so a large
// file needs no buffer of its whole size.
class DataFileParser
{
public:
    // False once a fault is found, which `finish` then gives.
    bool feed(std::string_view piece);
    // The end of the file: what waits is read as it is, the last record with or without its
    // line end. `rest`, the file's last bytes, may be given here instead of fed.
    DataFileRead finish(std::string_view rest = {});
    const std::deque<SampleRow> &rows() const { return contents_.rows; }

private:
    void begin(std::string_view &text);
    bool take(std::string_view piece);
    bool parse(std::string_view records);
    bool fail(int line, const QString &error)
    {
        failure_ = fault(line, error);
        return false;
    }
    // The text has been read: the next counts its lines after this one's.
    bool passed(std::string_view text)
    {
        lines_before_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        return true;
    }

    std::optional<DataFileRead> failure_;
    bool begun_ = false;  // the file's first bytes are known
    bool utf8_ = false;   // the text began with a byte-order mark
    bool header_ = false; // the header has been read
    std::string waiting_; // the bytes after the last whole record
    CsvRecordEnds ends_;
    DataFileContents contents_;
    double previous_ = 0.0;
    int previous_line_ = 0;
    int lines_before_ = 0; // lines of the text read before
    std::vector<std::string_view> fields_;
};

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool DataFileParser::feed(std::string_view piece)
{
    if (failure_)
        return false;
    if (begun_)
        return take(piece);
    // The byte-order mark is known once its length of bytes is.
    if (waiting_.empty() && piece.size() >= byteOrderMark.size()) {
        begin(piece);
        return take(piece);
    }
    waiting_.append(piece);
    if (waiting_.size() < byteOrderMark.size())
        return true;
    const std::string first = std::exchange(waiting_, {});
    std::string_view text = first;
    begin(text);
    return take(text);
}

void DataFileParser::begin(std::string_view &text)
{
    begun_ = true;
    // A byte-order mark, as spreadsheet programs write, says the header is UTF-8.
    utf8_ = text.starts_with(byteOrderMark);
    if (utf8_)
        text.remove_prefix(byteOrderMark.size());
}

// `piece` follows the bytes waiting.
bool DataFileParser::take(std::string_view piece)
{
    const CsvRecordEnds::Ends ends = ends_.scan(piece);
    if (ends.first == std::string_view::npos) {
        waiting_.append(piece);
        return true;
    }
    waiting_.append(piece.substr(0, ends.first));
    const bool read = parse(waiting_) && parse(piece.substr(ends.first, ends.last - ends.first));
    waiting_.assign(piece.substr(ends.last));
    return read;
}

bool DataFileParser::parse(std::string_view text)
{
    if (text.empty())
        return true;
    CsvReader reader(text);
    CsvReader::Status status = CsvReader::Status::End;
    if (!header_) {
        status = reader.next(fields_);
        if (status == CsvReader::Status::End)
            return passed(text); // empty lines only
        if (status != CsvReader::Status::Record)
            return fail(lines_before_ + reader.line(), quotingFault(status));
        QStringDecoder decoder(utf8_ ? QStringConverter::Utf8 : QStringConverter::System);
        QStringList header;
        for (const std::string_view field : fields_)
            header << QString(decoder(QByteArrayView(field.data(), qsizetype(field.size()))));
        const auto form = recogniseHeader(header);
        if (!form)
            return fail(lines_before_ + reader.line(),
                        QStringLiteral("the header is neither that of a log (time,rel_time,"
                                       "NAME_res or NAME_temp ...) nor that of an export ("
                                       "TimeStamp,ElapsedTime,NAME Resistance or NAME "
                                       "Temperature ...)"));
        header_ = true;
        contents_.last_data = form->first;
        contents_.names = form->second;
    }

    while ((status = reader.next(fields_)) == CsvReader::Status::Record) {
        const int line = lines_before_ + reader.line();
        const std::vector<std::string_view> &fields = fields_;
        if (fields.size() != 6)
            return fail(line, QStringLiteral("%1 %2 where 6 are expected")
                                  .arg(fields.size())
                                  .arg(fields.size() == 1 ? QStringLiteral("field")
                                                          : QStringLiteral("fields")));
        SampleRow row;
        const std::optional<qint64> stamp = parse_timestamp(fields[0]);
        if (!stamp)
            return fail(line, QStringLiteral("field 1, \"%1\", is not a date and time "
                                             "(YYYY-MM-DDTHH:MM:SS.ffffff)")
                                  .arg(shown(fields[0])));
        row.local_time_us = *stamp;
        const std::optional<double> elapsed = parse_number(fields[1]);
        if (!elapsed || !std::isfinite(*elapsed))
            return fail(line, QStringLiteral("field 2, \"%1\", is not a number of seconds")
                                  .arg(shown(fields[1])));
        if (previous_line_ > 0 && *elapsed < previous_)
            return fail(line, QStringLiteral("the elapsed time goes back, from %1 s on line %2 "
                                             "to %3 s")
                                  .arg(QString::fromStdString(format_number(previous_)))
                                  .arg(previous_line_)
                                  .arg(shown(fields[1])));
        row.elapsed = previous_ = *elapsed;
        previous_line_ = line;
        for (std::size_t c = 0; c < 4; ++c) {
            const std::optional<double> value = parse_number(fields[c + 2]);
            if (!value)
                return fail(line, QStringLiteral("field %1, \"%2\", is not a number")
                                      .arg(c + 3)
                                      .arg(shown(fields[c + 2])));
            row.values[c] = *value;
        }
        contents_.rows.push_back(row);
    }
    if (status != CsvReader::Status::End)
        return fail(lines_before_ + reader.line(), quotingFault(status));
    return passed(text);
}

DataFileRead DataFileParser::finish(std::string_view rest)
{
    if (!waiting_.empty()) {
        waiting_.append(rest);
        rest = waiting_;
    }
    if (!begun_)
        begin(rest);
    if (!failure_)
        parse(rest);
    if (failure_)
        return std::move(*failure_);
    // A file without rows holds no run: opening it would only wipe the one shown.
    if (!header_)
        return fault(1, QStringLiteral("the file is empty; a header and rows of readings are "
                                       "expected"));
    if (contents_.rows.empty())
        return fault(1, QStringLiteral("the header has no rows of readings after it"));
    return {true, 0, {}, std::move(contents_)};
}

} // namespace

DataFileRead parse_data_file(std::string_view text)
{
    return DataFileParser().finish(text);
}

DataFileRead read_data_file(const QString &path, const PieceRead &piece_read, std::size_t piece)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fault(0, file.errorString());
    return read_data_file(file, piece_read, piece);
}

DataFileRead read_data_file(QIODevice &device, const PieceRead &piece_read, std::size_t piece)
{
    std::vector<char> buffer(std::max<std::size_t>(piece, 1));
    DataFileParser parser;
    qint64 done = 0;
    const qint64 size = device.size();
    // Read to the end, not to the size: a file cut short by another program meanwhile (a log
    // being written) must not fault the read.
    for (;;) {
        const qint64 got = device.read(buffer.data(), qint64(buffer.size()));
        if (got < 0)
            return fault(0, device.errorString());
        if (got == 0)
            return parser.finish();
        done += got;
        if (!parser.feed({buffer.data(), std::size_t(got)}))
            return parser.finish();
        if (piece_read && !piece_read(parser.rows(), done, size))
            return fault(0, QStringLiteral("the read was cancelled"));
    }
}

std::vector<EventMark> read_event_marks(const QString &events_path)
{
    std::vector<EventMark> marks;
    QFile file(events_path);
    if (!file.open(QIODevice::ReadOnly))
        return marks;
    // Written in the platform's default encoding, as the log is.
    QStringDecoder decoder(QStringConverter::System);
    const QByteArray bytes = file.readAll();
    CsvReader reader(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    std::vector<std::string_view> fields;
    const qsizetype columns = events_header().size();
    bool header = true;
    while (reader.next(fields) == CsvReader::Status::Record) {
        if (std::exchange(header, false) || qsizetype(fields.size()) != columns)
            continue;
        const std::optional<double> elapsed = parse_number(fields[1]);
        if (!elapsed)
            continue;
        const auto text = [&decoder](std::string_view field) {
            return decoder.decode(QByteArrayView(field.data(), qsizetype(field.size())));
        };
        marks.push_back({*elapsed, text(fields[2]), text(fields[3])});
    }
    return marks;
}
