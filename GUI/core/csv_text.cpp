/*
 * Makes the text of the CSV logs and exports, from single numbers and timestamps to rows, headers
 * and the log's file name. Sample rows are appended to a string the caller owns, so one buffer can
 * take many rows, while rows of free text go through csv_field() for quoting. Timestamps are
 * microseconds of local wall-clock time counted as if it were UTC: local_time_us() does that
 * conversion, and append_timestamp() then needs no time zone.
 */
#include "csv_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>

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
    // Zero is kept out of the scientific form and gives 0.0, while 0.00001 gives 1e-05. The limits
    // also keep fixed text well within the buffer.
    const bool scientific = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16);
    std::array<char, 64> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                      scientific ? std::chars_format::scientific : std::chars_format::fixed);
    out.append(buffer.data(), result.ptr);
    // A whole number gets a decimal part, so 25 is written as 25.0 and still reads as a
    // floating-point value.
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
    // Day 0 moves to 1 March of year 0, which puts a leap day at the end of its year. For
    // 1970-01-01, z becomes 719468, era 4 and doe 135080; then yoe is 369, doy 306 and mp 10,
    // which gives day 1, month 1 and year 1970.
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to round down: -1
    // belongs to era -1.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(y + (month <= 2));
}

void appendPadded(std::string &out, long long value, int width)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    const int length = static_cast<int>(result.ptr - buffer.data());
    // Longer text is kept whole: the max() stops a negative count from turning into a huge size.
    out.append(static_cast<std::size_t>(std::max(0, width - length)), '0');
    out.append(buffer.data(), result.ptr);
}

} // namespace

void append_timestamp(std::string &out, qint64 local_time_us)
{
    constexpr qint64 us_per_day = 86'400'000'000LL;
    long long days = local_time_us / us_per_day;
    qint64 rest = local_time_us % us_per_day;
    // Times before 1970 leave a negative remainder. For -1 µs the day becomes -1 and the rest
    // 86'399'999'999, which prints as 1969-12-31T23:59:59.999999.
    if (rest < 0) {
        rest += us_per_day;
        --days;
    }
    // Rows of one run share their date: keep its text.
    thread_local long long cached_days = LLONG_MIN;
    // Each thread keeps its own text, so no lock is needed. The starting day lies beyond what a
    // qint64 of microseconds can reach, so the first call fills the cache.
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
    // Whole seconds carry no fraction; half a second gives .500000. The array has no terminating
    // null, so its length is passed along.
    if (micros != 0) {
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
    const long long days = [&] {
        // The inverse of civil_from_days(): January and February count to the year before. For
        // 1970-01-01, y is 1969, doy 306 and doe 135080, which comes to day 0.
        const int y = local.tm_year + 1900 - (local.tm_mon < 2);
        const long long era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned m = static_cast<unsigned>(local.tm_mon + 1);
        const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + local.tm_mday - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<long long>(doe) - 719468;
    }();
    // A leap second reported as 60 is held at 59 so that it stays within its minute.
    const qint64 wall_seconds =
        days * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59);
    return wall_seconds * 1'000'000 + utc_us % 1'000'000;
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
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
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

void append_sample_row(std::string &out, const SampleRow &row)
{
    append_timestamp(out, row.local_time_us);
    // Nothing here needs quoting: timestamps and numbers contain no comma, quote or line break,
    // and to_chars ignores the locale, so the decimal sign stays a point.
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
    // Any value other than "ohms" is labelled as temperature.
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
    QStringList header{QStringLiteral("TimeStamp"), QStringLiteral("ElapsedTime")};
    for (const QString &name : names)
        header << name + suffix;
    return header;
}

QString log_path(const QString &directory, double start_time, const QString &file_name)
{
    // Rounded to a whole number: a start time of 99.6 with the name run gives 100_run.csv in the
    // directory.
    const auto stamp = static_cast<long long>(std::nearbyint(start_time));
    return directory + QLatin1Char('/') + QString::number(stamp) + QLatin1Char('_') + file_name +
           QStringLiteral(".csv");
}
