// The board link: port listing, one exchange, byte splitting and the conversions.
#include "utils.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace usb_d {

// Creates the device but doesn't open it; that waits for open() or the first exchange. The timeout
// is rounded to whole milliseconds, so 0.25 s becomes 250.
PortHandler::PortHandler(const QString &device, double read_timeout_s, const DeviceFactory &factory)
    : device_(device)
    , read_timeout_ms_(static_cast<int>(std::lround(read_timeout_s * 1000.0)))
    , byte_device_(make_device(factory, device))
{}

void PortHandler::open()
{
    // Lets each exchange call open() without checking first: a held port is simply used as it is.
    if (byte_device_->isOpen())
        return;
    QString failure;
    // The device has already put the whole message in `failure`. PortBusyError derives from
    // SerialError, so a caller that doesn't care about the difference can catch SerialError for
    // both.
    switch (byte_device_->open(failure)) {
    case ByteDevice::OpenResult::Opened:
        return;
    case ByteDevice::OpenResult::Busy:
        throw PortBusyError(failure.toStdString());
    case ByteDevice::OpenResult::Failed:
        throw SerialError(failure.toStdString());
    }
}

void PortHandler::letGo()
{
    // close() alone leaves the hold in force, and the next exchange would then reopen the port and
    // keep it open.
    held_ = false;
    close();
}

void PortHandler::close()
{
    if (byte_device_->isOpen())
        byte_device_->close();
}

QStringList list_serial_ports()
{
    QStringList entries;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports)
        entries << info.portName() + QStringLiteral(" - ") + info.description();
    return entries;
}

namespace {

[[noreturn]] void failExchange(PortHandler &handler, const char *step)
{
    // Read before the close, which can reset the device's error text. The close applies to a held
    // port too, but the hold itself stays set, so the next exchange opens the port again and keeps
    // it.
    const QString reason = handler.byteDevice().errorString();
    handler.close();
    throw SerialError(QStringLiteral("%1 %2 failed: %3")
                          .arg(QString::fromLatin1(step), handler.device(), reason)
                          .toStdString());
}

// A blocked read cannot see a queued request to stop: it waits in short slices and looks at
// the abort flag between them.
constexpr qint64 wait_slice_ms = 10;

// Waits for more input until the deadline (on the device's clock); false when the deadline
// passed first or the exchange was aborted.
bool waitForInput(PortHandler &handler, qint64 deadline_ms)
{
    ByteDevice &device = handler.byteDevice();
    while (true) {
        // Looked at before the abort flag and the deadline, so that bytes which have already
        // arrived still get into the reply.
        if (device.bytesAvailable() > 0)
            return true;
        if (handler.aborted())
            return false;
        // Past the deadline, bytes that are already waiting (a thread that ran late) are still
        // taken; nothing more is waited for.
        const qint64 remaining = std::max<qint64>(0, deadline_ms - device.clockMs());
        // With 250 ms left this waits 10 ms, with 4 ms left it waits 4, and with none left it
        // polls once without waiting.
        switch (device.waitForInput(static_cast<int>(std::min(remaining, wait_slice_ms)))) {
        case ByteDevice::Input::Ready:
            return true;
        case ByteDevice::Input::Failed:
            failExchange(handler, "Reading from");
        case ByteDevice::Input::TimedOut:
            // `remaining` was taken before the wait, so zero means that this was the final poll.
            // Otherwise only a slice has run out, and the loop checks the input and the abort flag
            // again.
            if (remaining == 0)
                return device.bytesAvailable() > 0;
            break;
        }
    }
}

} // namespace

namespace {

// Shared by both kinds of exchange. A positive `receive` reads up to that many bytes; otherwise
// input is collected until `whole` accepts it or time runs out. A timeout or an abort is not an
// error: the reply comes back short or empty, and the caller has to allow for that. Device
// failures throw after closing the port.
QByteArray exchange(PortHandler &handler, const QByteArray &packet, int receive,
                    const std::function<bool(const QByteArray &)> &whole)
{
    handler.open();
    ByteDevice &device = handler.byteDevice();
    // Late bytes from an earlier exchange would otherwise be taken as the start of this reply and
    // shift the positions the parsers rely on.
    if (!device.clear())
        failExchange(handler, "Clearing");
    // The packet leaves before the read starts, even when the reply never comes.
    if (!device.write(packet, handler.readTimeoutMs()))
        failExchange(handler, "Writing to");

    QByteArray reply;
    // The clock starts after the write, which has its own allowance of the same length. With a 250
    // ms timeout the two waits together can therefore take about 500 ms.
    const qint64 deadline_ms = device.clockMs() + handler.readTimeoutMs();
    if (receive > 0) {
        // Each read asks only for what is still missing, so the reply can't grow past `receive`;
        // surplus bytes are left for the next clear().
        while (reply.size() < receive && waitForInput(handler, deadline_ms))
            reply += device.read(receive - reply.size());
    } else {
        // `whole` is asked before each wait, the first time with an empty reply, so it must cope
        // with one. An empty function means that only the deadline or an abort ends the loop.
        while (!(whole && whole(reply)) && waitForInput(handler, deadline_ms))
            reply += device.readAll();
    }
    if (!handler.held())
        handler.close();
    return reply;
}

} // namespace

QByteArray _send_receive(PortHandler &handler, const QByteArray &packet, int receive, bool set_cal)
{
    // set_cal overrides `receive`: zero selects collect mode.
    return exchange(handler, packet, set_cal ? 0 : receive, {});
}

QByteArray _send_receive_until(PortHandler &handler, const QByteArray &packet,
                               const std::function<bool(const QByteArray &)> &whole)
{
    return exchange(handler, packet, 0, whole);
}

QByteArray _send_receive(PortHandler &handler, const QString &packet, int receive, bool set_cal)
{
    return _send_receive(handler, packet.toUtf8(), receive, set_cal);
}

QList<qint64> convert_bytes_to_ints(const QByteArray &b_array, int num_bytes,
                                    const QString &byte_order, bool is_signed, int drop_first,
                                    int drop_last)
{
    if (num_bytes <= 0)
        throw ConversionError("convert_bytes_to_ints: the group width must be at least 1 byte");
    // Eight bytes are the most that fit in the 64-bit value built below.
    if (num_bytes > 8)
        throw ConversionError("convert_bytes_to_ints: groups wider than 8 bytes are not supported");
    if (drop_first < 0 || drop_last < 0)
        throw ConversionError("convert_bytes_to_ints: drop counts cannot be negative");
    QList<qint64> result;
    const qsizetype end = b_array.size() - drop_last;
    // Nothing is left after the drops, so the result is empty; this return comes before the byte
    // order is checked.
    if (drop_first >= end)
        return result;
    const bool little = byte_order == QLatin1String("little");
    if (!little && byte_order != QLatin1String("big"))
        throw ConversionError("convert_bytes_to_ints: byte order must be \"big\" or \"little\"");

    for (qsizetype start = drop_first; start < end; start += num_bytes) {
        // Five bytes in groups of two give widths 2, 2 and 1. The short group uses its own width
        // for the shifts and for the sign bit below.
        const int width = static_cast<int>(std::min<qsizetype>(num_bytes, end - start));
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const quint64 byte = static_cast<quint8>(b_array[start + i]);
            // The bytes 0E 22 give 0x0E22 = 3618 in big order, where the first byte is shifted by
            // 8, and 0x220E = 8718 in little order, where the second one is.
            const int shift = 8 * (little ? i : width - 1 - i);
            value |= byte << shift;
        }
        const int bits = 8 * width;
        // A set top bit subtracts 2^bits: a single signed byte FF is 255 - 256 = -1. A full 8-byte
        // group is left out because a shift by 64 is undefined, and the cast alone gives its two's
        // complement value.
        if (is_signed && bits < 64 && (value >> (bits - 1)) & 1U)
            result.append(static_cast<qint64>(value) - (qint64(1) << bits));
        else
            result.append(static_cast<qint64>(value));
    }
    return result;
}

std::optional<double> parse_float(QStringView text)
{
    const QStringView s = text.trimmed();
    // The sign is taken off here and put back by `sign` at the end, because std::from_chars
    // doesn't accept a leading plus.
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    const QStringView rest = s.mid(i);
    const auto sign = [negative](double v) { return negative ? -v : v; };
    if (rest.compare(u"inf", Qt::CaseInsensitive) == 0 ||
        rest.compare(u"infinity", Qt::CaseInsensitive) == 0)
        return sign(std::numeric_limits<double>::infinity());
    if (rest.compare(u"nan", Qt::CaseInsensitive) == 0)
        return sign(std::numeric_limits<double>::quiet_NaN());

    // Digits with single underscores between them; the plain ASCII form goes to from_chars.
    std::string plain;
    // Copies digits to `plain`, moves `i` past them and returns how many there were. An underscore
    // is skipped only with a digit on both sides: "1_000" gives "1000", while "1__0" stops at the
    // first underscore and is then rejected as not fully read.
    const auto digitRun = [&](bool keep) {
        qsizetype count = 0;
        while (i < s.size()) {
            if (s[i] >= u'0' && s[i] <= u'9') {
                if (keep)
                    plain += static_cast<char>(s[i].unicode());
                ++count;
                ++i;
            } else if (s[i] == u'_' && count > 0 && i + 1 < s.size() && s[i + 1] >= u'0' &&
                       s[i + 1] <= u'9') {
                ++i;
            } else {
                break;
            }
        }
        return count;
    };

    qsizetype digits = digitRun(true);
    if (i < s.size() && s[i] == u'.') {
        plain += '.';
        ++i;
        digits += digitRun(true);
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass while "." does not.
    if (digits == 0)
        return std::nullopt;
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
            plain += static_cast<char>(s[i].unicode());
            ++i;
        }
        // An exponent mark needs digits after it: "1e" and "1e+" are no numbers.
        if (digitRun(true) == 0)
            return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;

    double value = 0.0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // from_chars reports both too large and too small this way and leaves `value` unchanged, so
    // the result has to be worked out from the text.
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: the decimal exponent tells overflow from underflow.
        const std::size_t e = plain.find('e');
        const std::string mantissa = plain.substr(0, e);
        const std::size_t point = mantissa.find('.');
        const std::size_t intDigits = point == std::string::npos ? mantissa.size() : point;
        const std::size_t firstNonZero = mantissa.find_first_not_of("0.");
        // The power of ten that puts the first non-zero digit just after the point: 1 for "1" and
        // -2 for "0.001". It stays 0 for a mantissa with no other digit than zero.
        long long magnitude = 0;
        if (firstNonZero != std::string::npos)
            magnitude = firstNonZero < intDigits
                            ? static_cast<long long>(intDigits - firstNonZero)
                            : -static_cast<long long>(firstNonZero - intDigits - 1);
        long long exponent = 0;
        if (e != std::string::npos) {
            const std::string exp = plain.substr(e + 1);
            const bool expNegative = !exp.empty() && exp[0] == '-';
            const std::size_t from = (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) ? 1 : 0;
            // Stops once the exponent reaches 100000, so a very long run of digits can't overflow
            // it.
            for (std::size_t k = from; k < exp.size() && exponent < 100000; ++k)
                exponent = exponent * 10 + (exp[k] - '0');
            if (expNegative)
                exponent = -exponent;
        }
        // Only the direction matters here: "1e400" gives 1 + 400 and becomes infinity,
        // "0.001e-400" gives -2 - 400 and becomes zero.
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != plain.data() + plain.size()) {
        return std::nullopt;
    }
    return sign(value);
}

QList<double> convert_adc_count(const QList<qint64> &data)
{
    QList<double> resistances;
    resistances.reserve(data.size());
    for (const qint64 count : data) {
        // The count is scaled to 2500 at 1024 and then put through a falling line, so a higher
        // count means a lower resistance. A count of 512 gives vout = 1250 and a resistance of
        // about 150.65.
        const double vout = 2500.0 * (static_cast<double>(count) / 1024.0);
        resistances.append((vout - 4297.328) / (-20.2273));
    }
    return resistances;
}

namespace {

double calibrationField(const QStringList &fields, int index)
{
    // The index starts at 0 and must lie within the list, which parse_calibration() checks first;
    // the message counts from 1. White space and line breaks around a field do no harm, as
    // parse_float() trims them.
    const std::optional<double> value = parse_float(fields[index]);
    if (!value)
        throw ConversionError(QStringLiteral("Calibration value %1 is not a number: \"%2\"")
                                  .arg(index + 1)
                                  .arg(fields[index].trimmed())
                                  .toStdString());
    return *value;
}

} // namespace

CalibrationPairs parse_calibration(const std::optional<QStringList> &calibration_values)
{
    // An empty optional is what get_calibration() returns after a failed exchange, so that failure
    // ends up here as a ConversionError.
    if (!calibration_values)
        throw ConversionError("No calibration values were read from the board");
    const QStringList &fields = *calibration_values;
    if (fields.size() != 8)
        throw ConversionError(QStringLiteral("Expected 8 calibration values, got %1")
                                  .arg(fields.size())
                                  .toStdString());
    CalibrationPairs pairs;
    for (int channel = 0; channel < 4; ++channel) {
        // The fields alternate between slope and R0: index 2, which is channel 3, takes fields 4
        // and 5.
        pairs.slope[channel] = calibrationField(fields, 2 * channel);
        pairs.r0[channel] = calibrationField(fields, 2 * channel + 1);
    }
    return pairs;
}

namespace {

// Channels are numbered 1 to 4; anything else would read outside the pairs.
void checkChannel(int channel)
{
    if (channel < 1 || channel > 4)
        throw ConversionError(QStringLiteral("Channel %1 does not exist: channels are 1 to 4")
                                  .arg(channel)
                                  .toStdString());
}

} // namespace

double resistance_to_temperature(double resistance, const CalibrationPairs &pairs, int channel)
{
    checkChannel(channel);
    const double slope = pairs.slope[channel - 1];
    // Checked before the division, which would otherwise give an infinity or a NaN as the
    // temperature. The opposite direction doesn't divide and accepts a zero slope.
    if (slope == 0.0)
        throw ConversionError(
            QStringLiteral("Calibration slope of channel %1 is zero").arg(channel).toStdString());
    // Inverts R = slope * T + R0. With slope 2 and R0 100, a resistance of 110 gives 5, and
    // temperature_to_resistance() turns 5 back into 110.
    return (resistance - pairs.r0[channel - 1]) / slope;
}

double temperature_to_resistance(double temperature, const CalibrationPairs &pairs, int channel)
{
    checkChannel(channel);
    // The product is rounded to a double before the addition (built without FMA).
    const double product = temperature * pairs.slope[channel - 1];
    return product + pairs.r0[channel - 1];
}

QList<double> convert_res(const QList<double> &data,
                          const std::optional<QStringList> &calibration_values, bool reverse)
{
    // The calibration is parsed before the data is looked at, so when both are unusable the
    // calibration error is the one thrown.
    const CalibrationPairs pairs = parse_calibration(calibration_values);
    // Values after the fourth are accepted but ignored.
    if (data.size() < 4)
        throw ConversionError(
            QStringLiteral("Expected 4 channel values, got %1").arg(data.size()).toStdString());
    QList<double> result;
    result.reserve(4);
    for (int channel = 1; channel <= 4; ++channel) {
        const double x = data[channel - 1];
        // A throw for one channel, such as a zero slope, discards the whole result, so the caller
        // gets four values or none.
        result.append(reverse ? temperature_to_resistance(x, pairs, channel)
                              : resistance_to_temperature(x, pairs, channel));
    }
    return result;
}

} // namespace usb_d
