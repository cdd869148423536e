// The simulated board's firmware: commands in, replies out, with its faults.
#include "firmware_model.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {

namespace {

const QByteArray CRLF = QByteArrayLiteral("\r\n");
const QByteArray END = QByteArrayLiteral("\r\n\r\n");

// The echo already ends in CR, so LED ON is answered with "LED ON", CR CR LF, "LED is ON", CR LF
// CR LF: 22 bytes.
QByteArray statusReply(const QByteArray &echo, const char *status)
{
    return echo + CRLF + QByteArray(status) + END;
}

// Missing, empty or unreadable text gives the fallback.
double parsedOr(const QString &text, double fallback)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

} // namespace

// The count falls as the resistance rises: 100 gives (4297.328 - 2022.73) * 1024 / 2500 = 931.7,
// rounded to 932. Above about 212.5 the value turns negative and is held at 0, and the upper limit
// keeps it within two bytes.
int count_for_resistance(double r)
{
    const double vout = 4297.328 - 20.2273 * r;
    return std::clamp(static_cast<int>(std::lround(vout * 1024.0 / 2500.0)), 0, 65535);
}

// The generator is seeded from config_, the member, since the parameter has been moved from.
// config_ must therefore be declared before random_.
FirmwareModel::FirmwareModel(BoardConfig config)
    : config_(std::move(config))
    , random_(config_.seed)
{}

// Keeps an unfinished command for the next call: "LED O" gives no action, and a following "N" with
// CR completes LED ON.
QList<FirmwareAction> FirmwareModel::feed(const QByteArray &bytes, double now_s)
{
    QList<FirmwareAction> actions;
    pending_ += bytes;
    qsizetype cr;
    while ((cr = pending_.indexOf('\r')) >= 0) {
        const QByteArray line = pending_.left(cr);
        pending_.remove(0, cr + 1);
        actions.append(execute(line, now_s));
        // The board is gone from here on, so no later command gets an action. What follows stays
        // in pending_.
        if (actions.last().unplug)
            break;
    }
    return actions;
}

FirmwareAction FirmwareModel::execute(const QByteArray &line, double now_s)
{
    FirmwareAction action;
    action.command = QString::fromLatin1(line);
    const BoardFaults &faults = config_.faults;
    const QByteArray echo = line + '\r';

    if (line == "GET ALL TEMPERATURE MEASUREMENT") {
        // Counts the reads asked for, including those that are then silent, late or cut short.
        ++temperature_reads_;
        // Uses >= so that reads after the chosen one unplug too; 0 turns the fault off.
        if (faults.unplug_at_read > 0 && temperature_reads_ >= faults.unplug_at_read) {
            action.unplug = true;
            return action;
        }
        // With silent_after_reads at 3, reads 1 to 3 are answered and the fourth and later are
        // not. A negative value turns this off.
        if ((faults.silent_after_reads >= 0 && temperature_reads_ > faults.silent_after_reads) ||
            faults.silent_reads.contains(temperature_reads_))
            return action;
        if (faults.late_reads.contains(temperature_reads_))
            action.delay_ms = BoardFaults::LATE_BY_MS;
        action.reply = temperatureReply(echo, now_s);
    } else if (line == "LED ON") {
        // Both faulty replies have the 22 bytes of the right one, so length alone does not give
        // them away.
        if (faults.invalid_utf8_led_on)
            action.reply = QByteArrayLiteral("LED ON\r\r\nLED \xff\xfe ON\r\n\r\n").left(22);
        else if (faults.ack_off_by_one)
            action.reply = statusReply(echo, "LED is 0N");
        else
            action.reply = statusReply(echo, "LED is ON");
    } else if (line == "LED OFF") {
        action.reply = statusReply(echo, "LED is OFF");
    } else if (line == "LED TOGGLE - SLOW") {
        action.reply = statusReply(echo, "LED is toggling slowly");
    } else if (line == "LED TOGGLE - FAST") {
        action.reply = statusReply(echo, "LED is toggling fast");
    } else if (line == "GET CALIBRATION VALUES") {
        action.reply =
            echo + CRLF + config_.calibration.join(QLatin1Char('/')).toLatin1() + '/' + CRLF;
    } else if (line == "SET CALIBRATION VALUES") {
        // The next line that is not a known command is taken as the values. A known one in between
        // is answered as usual and the upload stays awaited.
        awaiting_upload_ = true;
        action.reply = statusReply(echo, "Send Calibration Values");
    } else if (line == "GET FLEX MEASUREMENT" || line == "GET HUMIDITY & TEMPERATURE MEASUREMENT") {
        const int value = static_cast<int>(random_() % 1024);
        action.reply = echo + char(value & 0xff) + char(value >> 8) + CRLF;
    } else if (awaiting_upload_) {
        awaiting_upload_ = false;
        QStringList values = QString::fromLatin1(line).split(QLatin1Char('/'));
        // A closing slash leaves an empty last part, which must not count as a ninth value.
        if (!values.isEmpty() && values.last().isEmpty())
            values.removeLast();
        // With any other number of values the old calibration stays, yet the reply is the same.
        if (values.size() == 8)
            config_.calibration = values;
        action.reply = statusReply(echo, "Thanks for the data.");
    } else {
        return action; // unknown commands get no answer
    }

    // The command has taken effect by now: a silent board still stores an upload.
    if (faults.silent)
        action.reply.clear();
    else
        action.reply += faults.extra_trailing;
    return action;
}

QByteArray FirmwareModel::temperatureReply(const QByteArray &echo, double now_s)
{
    // The argument of value_or is evaluated even when fixed counts are set, so the random sequence
    // advances either way.
    const std::array<int, 4> counts = config_.counts.value_or(countsAt(now_s));
    QByteArray reply = echo + CRLF;
    for (const int count : counts) {
        // Low byte first: 932 is 0x03A4 and goes out as A4 03.
        reply += char(count & 0xff);
        reply += char((count >> 8) & 0xff);
    }
    reply += END;

    const BoardFaults &faults = config_.faults;
    if (faults.truncate_temp_to >= 0)
        return reply.left(faults.truncate_temp_to);
    // A value of 5 cuts reads 5, 10, 15 and so on. Cut replies do not reach the count of good
    // reads.
    if (faults.truncate_every > 0 && temperature_reads_ % faults.truncate_every == 0)
        return reply.left(9); // three counts' worth: a failed measurement
    ++good_temperature_reads_;
    return reply;
}

std::array<int, 4> FirmwareModel::countsAt(double t_s)
{
    // The curves start at the first measurement, whatever the clock shows then.
    if (!first_time_)
        first_time_ = t_s;
    const double t = t_s - *first_time_;
    std::normal_distribution<double> noise(0.0, 0.02);
    // A negative setting would give the distribution a lower bound above its upper one, which is
    // not allowed.
    const int jitter = std::max(0, config_.jitter_counts);
    std::uniform_int_distribution<int> converter(-jitter, jitter);
    std::array<int, 4> counts{};
    for (int k = 0; k < 4; ++k) {
        // Slow, distinct curves near room temperature.
        const double period = 240.0 + 70.0 * k;
        // Channel 0 swings by 0.9 around 21.5 in 240 s, channel 3 by 1.5 around 23.9 in 450 s.
        const double temperature =
            21.5 + 0.8 * k + (0.9 + 0.2 * k) * std::sin(2 * std::numbers::pi * t / period + k) +
            noise(random_);
        // Uses the calibration now stored, so an upload changes later counts.
        const double slope = parsedOr(config_.calibration.value(2 * k), 0.385);
        const double r0 = parsedOr(config_.calibration.value(2 * k + 1), 100.0);
        // With the fallbacks, 21.5 gives a resistance of 108.28 and a count of 863. The second
        // clamp is needed because jitter can push a count of 0 below zero.
        counts[k] = std::clamp(count_for_resistance(slope * temperature + r0) + converter(random_),
                               0, 65535);
    }
    return counts;
}

} // namespace sim
