#include "data_files.h"

#include "csv_text.h"

#include <QFile>
#include <QStringEncoder>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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

// Header text in the platform's default encoding, as the files have always been written.
QByteArray encodeHeader(const QStringList &header)
{
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(csv_row(header));
}

bool writeAll(std::FILE *f, const char *data, std::size_t size)
{
    return std::fwrite(data, 1, size, f) == size;
}

FileResult finish(File file, bool written)
{
    const bool flushed = written && std::fflush(file.get()) == 0;
    const QString error = flushed ? QString() : lastError();
    const bool closed = std::fclose(file.release()) == 0;
    if (flushed && closed)
        return {};
    return {false, error.isEmpty() ? lastError() : error};
}

} // namespace

LogFailure classify_log_failure(const QString &error)
{
    if (error.contains(QLatin1String("Permission denied")))
        return LogFailure::PermissionDenied;
    if (error.contains(QLatin1String("Invalid argument")) ||
        error.contains(QLatin1String("No such file")))
        return LogFailure::BadFileName;
    return LogFailure::Other;
}

FileResult create_log(const QString &path, const QStringList &header)
{
    File file = openFile(path, "wb");
    if (!file)
        return {false, lastError()};
    const QByteArray text = encodeHeader(header);
    const bool written =
        writeAll(file.get(), text.constData(), static_cast<std::size_t>(text.size()));
    return finish(std::move(file), written);
}

FileResult append_log_row(const QString &path, const SampleRow &row)
{
    File file = openFile(path, "ab");
    if (!file)
        return {false, lastError()};
    std::string text;
    append_sample_row(text, row);
    const bool written = writeAll(file.get(), text.data(), text.size());
    return finish(std::move(file), written);
}

FileResult write_export(const QString &path, const QStringList &header,
                        const std::deque<SampleRow> &rows)
{
    File file = openFile(path, "wb");
    if (!file)
        return {false, lastError()};
    const QByteArray head = encodeHeader(header);
    bool written = writeAll(file.get(), head.constData(), static_cast<std::size_t>(head.size()));
    std::string block;
    block.reserve(1 << 20);
    // Readings repeat (the ADC has a finite resolution): each column keeps its last text.
    std::array<double, 4> lastValue{};
    std::array<std::string, 4> lastText;
    std::array<bool, 4> known{};
    for (const SampleRow &row : rows) {
        if (!written)
            break;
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
            written = writeAll(file.get(), block.data(), block.size());
            block.clear();
        }
    }
    if (written)
        written = writeAll(file.get(), block.data(), block.size());
    return finish(std::move(file), written);
}
