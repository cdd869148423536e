// Text forms of the data files: numbers, timestamps, fields, rows, headers and log names.
#include "csv_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

// Turns values into the CSV text of the data files and back. The append functions add to a
// caller's string, so one buffer can take many rows, and the format functions wrap them.
// Timestamps are local wall time counted as if it were UTC, so one pair of day and date
// conversions serves writing, parsing and the local clock without a time zone. CsvReader splits a
// text into field views, while CsvRecordEnds follows the same quoting rules over pieces cut
// anywhere, so that a caller can hand the reader whole records. The two must change together.
void append_number(std::string &out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    // Shortest round-trip digits, fixed between 1e-4 and 1e16 and scientific outside, as the
    // files have always shown numbers (to_chars already writes two exponent digits at least).
    const double magnitude = std::abs(value);
    // Zero lies below 1e-4 but is kept fixed, so it reads 0.0 and not 0e+00.
    const bool scientific = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    // The longest fixed text is a sign, "0.000" and 17 digits, so the buffer holds it and the
    // result's error code needs no check.
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                      scientific ? std::chars_format::scientific : std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
    // A whole number such as 150 comes out of to_chars without a point and becomes 150.0;
    // scientific text such as 1e+16 is left as it is.
    if (!scientific && std::find(buffer.data(), result.ptr, '.') == result.ptr)
        out += ".0";
}

std::string format_number(double value)
{
    std::string out;
    append_number(out, value);
    return out;
}

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(long long z, int &year, unsigned &month, unsigned &day)
{
    // Day 0 becomes 1 March of year 0. With years that begin in March the leap day comes last, so
    // the month lengths follow one formula. Day 0 of 1970 gives z = 719468, era 4, day 135080 of
    // the era, year 369 of it and day 306 of that year, which is 1 January, so the year steps from
    // 1969 to 1970.
    z += 719468;
    // Division truncates towards zero, so a negative z is shifted first to round down: z = -1 must
    // fall in era -1, not era 0.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The leap days are taken out before dividing by 365; the last term keeps the final day of the
    // 400 years in year 399 instead of opening a year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (month <= 2));
}

// A civil date (proleptic Gregorian) to days since 1970-01-01.
long long days_from_civil(int year, unsigned month, unsigned day)
{
    // January and February count as the end of the year before, the reverse of the step that ends
    // civil_from_days.
    const int y = year - (month <= 2);
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: 1 March gives 0 and 1 January gives (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void appendPadded(std::string &out, long long value, int width)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const int length = static_cast<int>(result.ptr - buffer.data());
    // A value wider than the width is written whole; without the max a negative count would turn
    // into a huge unsigned one.
    out.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
    out.append(buffer.data(), result.ptr);
}

} // namespace

void append_timestamp(std::string &out, qint64 local_time_us)
{
    constexpr qint64 us_per_day = 86'400'000'000LL;
    long long days = local_time_us / us_per_day;
    qint64 rest = local_time_us % us_per_day;
    // For times before 1970 the remainder is negative: -1 us becomes day -1 with 23:59:59.999999
    // left, so the time of day stays within 0 to one day.
    if (rest < 0) {
        rest += us_per_day;
        --days;
    }
    // Rows of one run share their date: keep its text.
    thread_local long long cached_days = LLONG_MIN;
    // Each thread has its own copy, so no lock is needed. LLONG_MIN cannot come out of the
    // division above, so the first call fills the text.
    thread_local std::string cached_date;
    if (days != cached_days) {
        int year;
        unsigned month, day;
        civil_from_days(days, year, month, day);
        cached_date.clear();
        appendPadded(cached_date, year, 4);
        cached_date += '-';
        appendPadded(cached_date, month, 2);
        cached_date += '-';
        appendPadded(cached_date, day, 2);
        cached_date += 'T';
        cached_days = days;
    }
    out += cached_date;
    // Writes exactly two digits and so needs a value from 0 to 99; hours, minutes and seconds of a
    // day keep to that.
    const auto two = [&out](qint64 v) {
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
    };
    const qint64 seconds = rest / 1'000'000;
    const qint64 micros = rest % 1'000'000;
    two(seconds / 3600);
    out += ':';
    two(seconds / 60 % 60);
    out += ':';
    two(seconds % 60);
    if (micros != 0) {
        // Filled from the right so that leading zeros stay: 1500 us gives .001500. There is no
        // terminating null, hence the explicit length in the append.
        char digits[7] = {'.'};
        qint64 m = micros;
        for (int i = 6; i >= 1; --i, m /= 10)
            digits[i] = static_cast<char>('0' + m % 10);
        out.append(digits, 7);
    }
}

std::string format_timestamp(qint64 local_time_us)
{
    std::string out;
    append_timestamp(out, local_time_us);
    return out;
}

qint64 utc_now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 local_time_now_us()
{
    return local_time_us(utc_now_us());
}

qint64 local_time_us(qint64 utc_us)
{
    const std::time_t seconds = static_cast<std::time_t>(utc_us / 1'000'000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // The broken-down local time, counted again as if it were UTC: the local wall clock.
    const long long days =
        days_from_civil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                        static_cast<unsigned>(local.tm_mday));
    // A leap second reported as 60 counts as 59, so the wall time does not run into the next
    // minute.
    const qint64 wall_seconds =
        days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    // Both the whole seconds and this remainder truncate towards zero, so they add up before 1970
    // too: -1.5 s splits into -1 s and -500000 us.
    return wall_seconds * 1'000'000 + utc_us % 1'000'000;
}

qint64 utc_us_from_local(qint64 local_time_us)
{
    // The zone's offset at the local time read as if it were UTC (an instant at most a day off),
    // then at the instant that gives. Through localtime_r only: mktime() reads the zone again on
    // every call, which two threads must not do at once.
    const auto offset_at = [](qint64 utc_us) { return ::local_time_us(utc_us) - utc_us; };
    // The second look matters near a clock change. Where +2 h becomes +1 h at 01:00 UTC, local
    // 01:30 that night first finds +1 h and guesses 00:30 UTC; the offset there is still +2 h,
    // which gives the right 23:30 UTC.
    const qint64 guess = local_time_us - offset_at(local_time_us);
    return local_time_us - offset_at(guess);
}

QString csv_field(const QString &text)
{
    static const QString specials = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text) {
        if (specials.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer ones would be doubled
    // too: a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString csv_row(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << csv_field(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// Adds to whatever `out` holds already. Timestamps and numbers contain no comma or quote, so no
// field needs csv_field. write_export builds the same layout itself to reuse number texts, so a
// change of columns or line end must be made in both.
void append_sample_row(std::string &out, const SampleRow &row)
{
    append_timestamp(out, row.local_time_us);
    out += ',';
    append_number(out, row.elapsed);
    for (const double value : row.values) {
        out += ',';
        append_number(out, value);
    }
    out += "\r\n";
}

QStringList log_header(const QStringList &names, const QString &last_data)
{
    // Any unit other than "ohms" counts as a temperature. recogniseHeader calls this with empty
    // names to learn the words, so changing them also makes logs written earlier unreadable.
    const QString suffix =
        last_data == QLatin1String("ohms") ? QStringLiteral("_res") : QStringLiteral("_temp");
    QStringList header{QStringLiteral("time"), QStringLiteral("rel_time")};
    for (const QString &name : names)
        header << name + suffix;
    return header;
}

QStringList export_header(const QStringList &names, const QString &last_data)
{
    const QString suffix = last_data == QLatin1String("ohms") ? QStringLiteral(" Resistance")
                                                              : QStringLiteral(" Temperature");
    // The number of columns and their order match log_header; recogniseHeader compares the words
    // of both by position.
    QStringList header{QStringLiteral("TimeStamp"), QStringLiteral("ElapsedTime")};
    for (const QString &name : names)
        header << name + suffix;
    return header;
}

QString log_path(const QString &directory, double start_time, const QString &file_name)
{
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. Runs whose stamps and names
    // agree get the same path; create_log then tries _2, _3 and so on.
    const auto stamp = static_cast<long long>(std::nearbyint(start_time));
    return directory + QLatin1Char('/') + QString::number(stamp) + QLatin1Char('_') + file_name +
           QStringLiteral(".csv");
}

QString beside_log_path(const QString &log_path, const QString &kind)
{
    const QString suffix = QStringLiteral(".csv");
    // A path without .csv is kept whole: "run" with kind "events" gives run.events.csv.
    return (log_path.endsWith(suffix) ? log_path.chopped(suffix.size()) : log_path) +
           QLatin1Char('.') + kind + suffix;
}

QString events_path(const QString &log_path)
{
    return beside_log_path(log_path, QStringLiteral("events"));
}

QStringList events_header()
{
    // The order must match event_fields. read_event_marks skips rows whose field count differs
    // from this list's and picks the elapsed time, channel and event by position.
    return {QStringLiteral("time"),  QStringLiteral("rel_time"), QStringLiteral("channel"),
            QStringLiteral("event"), QStringLiteral("value"),    QStringLiteral("limit"),
            QStringLiteral("unit")};
}

QStringList event_fields(qint64 local_time_us, double elapsed, const QString &name,
                         const QString &event, double value, double limit, const QString &unit)
{
    return {QString::fromStdString(format_timestamp(local_time_us)),
            QString::fromStdString(format_number(elapsed)),
            name,
            event,
            QString::fromStdString(format_number(value)),
            QString::fromStdString(format_number(limit)),
            unit};
}

std::optional<double> parse_number(std::string_view text)
{
    double value = 0.0;
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // The pointer test refuses trailing text such as "12abc", and the error code refuses numbers
    // out of a double's range such as 1e999. from_chars ignores the locale and takes no leading
    // space or plus sign.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

std::optional<qint64> parse_timestamp(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SS, then optionally a point and one to six digits.
    if (text.size() != 19 && (text.size() < 21 || text.size() > 26 || text[19] != '.'))
        return std::nullopt;
    // The length check above guarantees 19 characters, so the fixed positions can be read.
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    bool digits = true;
    const auto number = [&](std::size_t from, std::size_t count) {
        int value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            // A character below '0' wraps to a large unsigned value, so one comparison catches
            // both sides. The flag gathers faults over all the numbers and is tested once, before
            // any of them is used.
            const unsigned digit = static_cast<unsigned>(text[i] - '0');
            digits = digits && digit <= 9;
            value = value * 10 + static_cast<int>(digit);
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    qint64 micros = 0;
    if (text.size() > 19) {
        const std::size_t count = text.size() - 20;
        micros = number(20, count);
        // The fraction is scaled to microseconds by its digit count: .5 reads as 5 and becomes
        // 500000.
        for (std::size_t i = count; i < 6; ++i)
            micros *= 10;
    }
    // The month must be in range before it indexes the table of month lengths below.
    if (!digits || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (day > month_days[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    const long long days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1'000'000 + micros;
}

// Keeps a view, not a copy: the text must outlive the reader and the fields taken from it.
CsvReader::CsvReader(std::string_view text)
    : text_(text)
    , pos_(text.data())
{}

CsvReader::Status CsvReader::next(std::vector<std::string_view> &fields)
{
    // Fields of the record before may point into quoted_, which is why they are valid only until
    // this call.
    fields.clear();
    quoted_.clear();
    const char *end = text_.data() + text_.size();
    while (pos_ < end) {
        // Set again for each empty line passed over, so it ends up at the line where the record
        // really begins.
        line_ = next_line_;
        const auto *lf = static_cast<const char *>(std::memchr(pos_, '\n', end - pos_));
        const char *stop = lf ? lf : end;
        // A CR is dropped just before the LF or at the end of the text; elsewhere in the line it
        // stays part of its field.
        const char *line_end = stop > pos_ && stop[-1] == '\r' ? stop - 1 : stop;
        if (line_end == pos_) {
            pos_ = lf ? lf + 1 : end;
            ++next_line_;
            continue; // an empty line
        }
        // A quoted field may run past this LF, so the line end found here cannot be relied on.
        // pos_ still stands at the record's start for quoted_record.
        if (std::memchr(pos_, '"', line_end - pos_))
            return quoted_record(fields);
        // No quotes: the line's commas separate its fields.
        const char *field = pos_;
        // Empty fields count: "a,,b" gives three fields and "a," gives two, the last one empty.
        for (;;) {
            const auto *comma =
                static_cast<const char *>(std::memchr(field, ',', line_end - field));
            if (!comma) {
                fields.emplace_back(field, line_end - field);
                break;
            }
            fields.emplace_back(field, comma - field);
            field = comma + 1;
        }
        pos_ = lf ? lf + 1 : end;
        ++next_line_;
        return Status::Record;
    }
    return Status::End;
}

CsvReader::Status CsvReader::quoted_record(std::vector<std::string_view> &fields)
{
    const char *end = text_.data() + text_.size();
    const char *p = pos_;
    // Counts the line end that closes the record; those inside quoted fields are counted as they
    // are met. line_ keeps the record's first line.
    const auto finish = [&](const char *next) {
        pos_ = next;
        ++next_line_;
        return Status::Record;
    };
    // Moving to the end makes a later call to next return End instead of reading on from the
    // middle of a broken record.
    const auto fail = [&](Status status) {
        pos_ = end;
        return status;
    };
    for (;;) {
        if (p < end && *p == '"') {
            std::string &value = quoted_.emplace_back();
            for (++p;; ++p) {
                if (p == end)
                    return fail(Status::UnclosedQuote);
                if (*p == '"') {
                    // A quote not followed by another closes the field: "a""b" reads as a"b.
                    if (p + 1 == end || p[1] != '"')
                        break;
                    ++p; // a doubled quote stands for one
                } else if (*p == '\n') {
                    ++next_line_;
                }
                value += *p;
            }
            ++p;
            // The view is taken once the value is complete, since a string that grows may move its
            // characters.
            fields.emplace_back(value);
            if (p == end)
                return finish(end);
            if (*p == '\n')
                return finish(p + 1);
            // A CR ends the record only before LF or at the end of the text; before anything else
            // it is text after the closing quote.
            if (*p == '\r' && (p + 1 == end || p[1] == '\n'))
                return finish(p + 1 == end ? end : p + 2);
            if (*p != ',')
                return fail(Status::TextAfterQuote);
            // After a comma the loop runs again even at the end of the text, which gives the empty
            // last field of a record that ends with a comma.
            ++p;
            continue;
        }
        // A quote inside a field that did not begin with one is an ordinary character, so a"b is
        // kept as it stands.
        const char *field = p;
        while (p < end && *p != ',' && *p != '\n')
            ++p;
        const bool crlf = p > field && p[-1] == '\r' && (p == end || *p == '\n');
        fields.emplace_back(field, p - field - (crlf ? 1 : 0));
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        return finish(p < end ? p + 1 : end);
    }
}

// The state carries over from piece to piece, so pieces must come in order, without gaps.
// DataFileParser::take joins the bytes up to `first` to those waiting, reads from `first` to
// `last` straight from the piece and keeps the rest.
CsvRecordEnds::Ends CsvRecordEnds::scan(std::string_view piece)
{
    constexpr std::size_t none = std::string_view::npos;
    Ends ends;
    // `at` is the offset just past the deciding byte, so it serves directly as a length to cut at.
    const auto ended = [&](std::size_t at) {
        if (ends.first == none)
            ends.first = at;
        ends.last = at;
        state_ = State::FieldStart;
    };
    std::size_t i = 0;
    while (i < piece.size()) {
        switch (state_) {
        case State::FieldStart:
        case State::Unquoted: {
            // Up to the next quote, line ends close records and commas begin fields.
            const std::size_t quote = piece.find('"', i);
            const std::size_t stop = quote == none ? piece.size() : quote;
            if (stop > i) {
                const std::string_view plain = piece.substr(i, stop - i);
                if (const std::size_t lf = plain.find('\n'); lf != none) {
                    ended(i + lf + 1);
                    // One search from each side is enough, as the line ends between them are not
                    // reported: "a\nb\nc" gives first 2 and last 4.
                    ends.last = i + plain.rfind('\n') + 1;
                }
                // The last plain byte decides whether a quote right after it opens a field. With
                // no plain bytes the earlier state stands, which covers a quote at the very start
                // of a piece.
                state_ = plain.back() == ',' || plain.back() == '\n' ? State::FieldStart
                                                                     : State::Unquoted;
            }
            i = stop;
            if (quote != none) {
                // Only a quote that begins a field opens a quoted field.
                state_ = state_ == State::FieldStart ? State::Quoted : State::Unquoted;
                ++i;
            }
            break;
        }
        case State::Quoted: {
            const std::size_t quote = piece.find('"', i);
            // Line ends inside quotes close nothing; the field goes on into the next piece with
            // the state unchanged.
            if (quote == none)
                return ends;
            state_ = State::QuoteClosed;
            i = quote + 1;
            break;
        }
        // Whether a quote closes the field or is half of a doubled one depends on the byte after
        // it, which may be in the next piece, so the choice waits here.
        case State::QuoteClosed: {
            const char c = piece[i++];
            if (c == '"')
                state_ = State::Quoted; // a doubled quote
            else if (c == ',')
                state_ = State::FieldStart;
            else if (c == '\r')
                state_ = State::CrAfterQuote;
            else
                ended(i); // a line end closes the record; anything else is a fault already
            break;
        }
        // After a closing quote, a CR alone decides nothing, since CsvReader looks at the byte
        // after it. For "a" in quotes with CR LF, five bytes and the LF, the point is just past
        // the LF.
        case State::CrAfterQuote:
            ++i;
            ended(i); // a line end closes the record; anything else is a fault already
            break;
        }
    }
    return ends;
}
