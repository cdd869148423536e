#pragma once

#include "sample_row.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text forms of the data files: numbers, timestamps, CSV fields, rows, headers and log names,
// written and read back.

// The shortest decimal text that reads back as the same double: 150.0, 0.1, 1e-05, 2.5e-07,
// 1e+16; inf, -inf and nan for the non-finite values.
std::string format_number(double value);
void append_number(std::string &out, double value);

// Local wall time in microseconds since 1970-01-01T00:00 (local) as YYYY-MM-DDTHH:MM:SS.ffffff,
// without the fraction when the microseconds are zero.
std::string format_timestamp(qint64 local_time_us);
void append_timestamp(std::string &out, qint64 local_time_us);

// The wall clock: microseconds since 1970-01-01T00:00 UTC.
qint64 utc_now_us();

// The local wall time of a wall-clock instant, and of now, in the form SampleRow keeps.
qint64 local_time_us(qint64 utc_us);
qint64 local_time_now_us();
// The wall-clock instant of a local wall time (one of the two where the clocks went back).
qint64 utc_us_from_local(qint64 local_time_us);

// One CSV field: quoted only when it holds a comma, a quote, CR or LF; inner quotes doubled.
QString csv_field(const QString &text);

// A whole row of text fields, ending with CR LF.
QString csv_row(const QStringList &fields);

// A sample row, ending with CR LF.
void append_sample_row(std::string &out, const SampleRow &row);

// Header words of the auto-save log and of the data export for the run's unit.
QStringList log_header(const QStringList &names, const QString &last_data);
QStringList export_header(const QStringList &names, const QString &last_data);

// DIRECTORY/STAMP_NAME.csv, the stamp being the start time rounded half to even.
QString log_path(const QString &directory, double start_time, const QString &file_name);

// A file kept beside a log: LOG_NAME.KIND.csv for LOG_NAME.csv.
QString beside_log_path(const QString &log_path, const QString &kind);
// The events file of a log: beside it, LOG_NAME.events.csv for LOG_NAME.csv.
QString events_path(const QString &log_path);
// The events file's header, and one event's fields: the time in the log's form, the elapsed
// time, the channel's name, the event word, the value, the limit and the unit of the rows
// ("ohms" or "celsius").
QStringList events_header();
QStringList event_fields(qint64 local_time_us, double elapsed, const QString &name,
                         const QString &event, double value, double limit, const QString &unit);

// A number field read back: the whole text must be a number (inf and nan included).
std::optional<double> parse_number(std::string_view text);

// A timestamp read back into the local wall time: YYYY-MM-DDTHH:MM:SS with an optional point
// and one to six digits of fraction. Nothing for any other text or an impossible date.
std::optional<qint64> parse_timestamp(std::string_view text);

// Reads the records of a CSV text in the files' dialect: fields separated by commas; a field in
// double quotes may hold commas, CR, LF and doubled quotes; a record ends with LF or CR LF (the
// last one may end with the text). Empty lines are passed over.
class CsvReader
{
public:
    enum class Status { Record, End, UnclosedQuote, TextAfterQuote };

    explicit CsvReader(std::string_view text);
    // The fields of the next record, valid until the next call. After a quoting fault the
    // reader stays at the end.
    Status next(std::vector<std::string_view> &fields);
    // The line, counted from 1, on which the record that `next` just read begins.
    int line() const { return line_; }

private:
    Status quoted_record(std::vector<std::string_view> &fields);

    std::string_view text_;
    const char *pos_;
    int line_ = 0;
    int next_line_ = 1;
    std::deque<std::string> quoted_; // unquoted copies of quoted fields; a deque never moves them
};

// Follows a CSV text that arrives in pieces cut anywhere, by CsvReader's rules, to find the
// points where what CsvReader makes of the text before no longer depends on what follows: after
// the line end that closes a record, and just after the byte that makes a record a quoting fault.
class CsvRecordEnds
{
public:
    struct Ends
    {
        std::size_t first = std::string_view::npos; // within the piece; npos for none
        std::size_t last = std::string_view::npos;
    };
    // The first and the last such point within the next piece of the text.
    Ends scan(std::string_view piece);

private:
    enum class State { FieldStart, Unquoted, Quoted, QuoteClosed, CrAfterQuote };
    State state_ = State::FieldStart;
};
