/*
 * Writes CSV data to disk in two ways. The log is created or extended through a C stream that is
 * opened, written and closed within one call, and a failed write is reported as an errno value
 * with its text. The export goes through QSaveFile, which replaces the target only on commit, so a
 * failed export leaves an earlier file as it was. No state is kept between calls.
 */
#include "data_files.h"

#include "csv_text.h"

#include <QFile>
#include <QSaveFile>
#include <QStringEncoder>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

struct FileCloser
{
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

FileResult failure(int code)
{
    return {false, code, QString::fromLocal8Bit(std::strerror(code))};
}

// Returns an empty File on failure with errno still describing it, so callers read errno before
// anything else. The modes passed are binary, as text mode on Windows would turn each "\n" into
// "\r\n".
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

// Takes ownership and closes the stream on every path. Success needs the write, the flush and the
// close, since buffered data may only meet a full disk at the last two.
FileResult finish(File file, bool written)
{
    const bool flushed = written && std::fflush(file.get()) == 0;
    // Saved before fclose, which may overwrite errno; 0 here means that only the close can still
    // fail.
    const int code = flushed ? 0 : errno;
    // release() keeps the deleter from closing the stream a second time.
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

FileResult create_log(const QString &path, const QStringList &header)
{
    File file = openFile(path, "wb");
    if (!file)
        return failure(errno);
    const QByteArray text = encodeHeader(header);
    const bool written =
        writeAll(file.get(), text.constData(), static_cast<std::size_t>(text.size()));
    return finish(std::move(file), written);
}

FileResult append_log_row(const QString &path, const SampleRow &row)
{
    File file = openFile(path, "ab");
    if (!file)
        return failure(errno);
    // Unbuffered, so that what a failed write left is known and nothing is flushed after the cut.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    // The length to cut back to if the row is written only in part; -1 means unknown, and then
    // nothing is cut.
    const long before = std::fseek(file.get(), 0, SEEK_END) == 0 ? std::ftell(file.get()) : -1;
    std::string text;
    append_sample_row(text, row);
    if (writeAll(file.get(), text.data(), text.size()))
        return finish(std::move(file), true);
    // Kept first, because the truncation and the close can change errno.
    const int code = errno;
    if (before >= 0)
        truncateTo(file.get(), before);
    std::fclose(file.release());
    return failure(code);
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
    const QByteArray head = encodeHeader(header);
    if (!put(head.constData(), head.size()))
        return failed();
    std::string block;
    block.reserve(1 << 20);
    // Readings repeat (the ADC has a finite resolution): each column keeps its last text.
    std::array<double, 4> lastValue{};
    std::array<std::string, 4> lastText;
    // Without this flag a first reading of 0.0 would match the zeroed lastValue and be written as
    // empty text.
    std::array<bool, 4> known{};
    for (const SampleRow &row : rows) {
        append_timestamp(block, row.local_time_us);
        block += ',';
        append_number(block, row.elapsed);
        for (std::size_t c = 0; c < 4; ++c) {
            const double value = row.values[c];
            // Compares bits, not values: a repeated NaN is reused, while 0.0 and -0.0 keep
            // separate texts.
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
        // Written out past 1,048,320 bytes, so a row of up to 256 bytes still fits the reserved
        // 1,048,576 without reallocation.
        if (block.size() > (1 << 20) - 256) {
            if (!put(block.data(), static_cast<qint64>(block.size())))
                return failed();
            block.clear();
        }
    }
    // Writes the last partial block, then commits.
    if (!put(block.data(), static_cast<qint64>(block.size())) || !file.commit())
        return failed();
    return {};
}
