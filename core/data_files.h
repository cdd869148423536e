#pragma once

#include "sample_row.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <string_view>
#include <vector>

class QIODevice;

// Writing the auto-save log and the data export, and reading either of them back. Each call
// opens the file and closes it again, so nothing stays open between events and other programs
// can read the log.

struct FileResult
{
    bool ok = true;
    int code = 0;  // the C library's error number, which decides how a failure is reported
    QString error; // the operating system's text for the failure, for the user to read
};

// How a failure to create the auto-save log is reported, by its error number: the message
// text is translated on many desktops and cannot be matched.
enum class LogFailure { PermissionDenied, BadFileName, Other };
LogFailure classify_log_failure(int code);

// A log made for a run, and the name it took.
struct CreatedLog : FileResult
{
    QString path;
};

// Makes a new log and writes its header row, never over a file that exists (two runs started in
// the same second never share a log): when `path` is taken, the same name with _2, _3, ...
// before ".csv".
CreatedLog create_log(const QString &path, const QStringList &header);

// Appends one row to the log, creating the file when it is missing. An append that fails
// halfway is cut back, so the log holds only whole rows.
FileResult append_log_row(const QString &path, const SampleRow &row);

// Appends one row of text fields to a file beside the log (its events), writing `header` first
// when the file is new; flushed and closed, as the log's rows are.
FileResult append_text_row(const QString &path, const QStringList &header,
                           const QStringList &fields);

// One row of an events file, as a saved run's plot marks it.
struct EventMark
{
    double elapsed = 0.0;
    QString channel; // the channel's name
    QString event;   // "high", "low", "clear" or "end"
};
// The events in a log's events file, in its order; rows that are not whole events are skipped,
// and a missing or unreadable file has none.
std::vector<EventMark> read_event_marks(const QString &events_path);

// Writes the header and every row; rows are formatted in large blocks. The file is written
// beside the target and renamed over it, so a failed write leaves an older file untouched.
FileResult write_export(const QString &path, const QStringList &header,
                        const std::deque<SampleRow> &rows);

// A run read back from a log or an export.
struct DataFileContents
{
    QString last_data; // "ohms" or "celsius"
    QStringList names; // the four channel names of the header
    std::deque<SampleRow> rows;
};

struct DataFileRead
{
    bool ok = true;
    int line = 0;  // the line at fault, counted from 1; 0 when the file cannot be read at all
    QString error; // what is wrong, to be shown after the line number
    DataFileContents contents;
};

// Reads the text of a log or of an export: either header in ohms or in degrees, then rows of a
// timestamp, elapsed seconds that never go back, and four numbers; at least one row.
DataFileRead parse_data_file(std::string_view text);

// A data file is read this many bytes at a time, not whole and not mapped: a buffer the size of
// a large file costs more to touch the first time than the parse.
inline constexpr std::size_t DATA_FILE_PIECE = std::size_t(4) << 20;

// Reads a data file piece by piece, each piece cut wherever the read ends, with the result
// parse_data_file gives for the whole text. `piece_read` is called after each piece with the
// rows read so far, the bytes read and the size; when it answers false the read stops there,
// with no result.
using PieceRead = std::function<bool(const std::deque<SampleRow> &rows, qint64 done, qint64 size)>;
DataFileRead read_data_file(const QString &path, const PieceRead &piece_read = {},
                            std::size_t piece = DATA_FILE_PIECE);
DataFileRead read_data_file(QIODevice &device, const PieceRead &piece_read = {},
                            std::size_t piece = DATA_FILE_PIECE);
