// The board's commands, one method each, and the parsing of their replies.
#include "usb_demo_api.h"

#include "diagnostics.h"

#include <QStringDecoder>

#include <exception>
#include <string>

namespace usb_d {

namespace {

// The board layer's only report: a line break, the failure's text and a line break.
void report(const std::exception &failure)
{
    write_diagnostic((std::string("\n") + failure.what() + "\n").c_str());
}

// Turns a throwing body into an optional: its result on success, nothing after a reported failure.
// Only exceptions derived from std::exception are caught here.
template <typename Body> auto guarded(Body body) -> std::optional<decltype(body())>
{
    try {
        return body();
    } catch (const std::exception &failure) {
        report(failure);
    }
    return std::nullopt;
}

// "GET CALIBRATION VALUES" is 22 characters, and its carriage return makes 23.
constexpr int calibration_echo_size = 23;

// The calibration reply ends with its eighth value's "/" and a CR LF; the echo has no "/".
bool wholeCalibrationReply(const QByteArray &reply)
{
    // A CR LF with fewer than eight slashes before it doesn't end the read, since more fields are
    // still due.
    return reply.count('/') >= 8 && reply.endsWith("\r\n") &&
           reply.lastIndexOf('/') < reply.size() - 2;
}

} // namespace

QString decode_reply(const QByteArray &reply)
{
    // Stateless, so a multi-byte sequence cut off at the end of the reply counts as an error
    // instead of being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(reply);
    if (decoder.hasError())
        throw std::runtime_error("The reply is not valid UTF-8 text");
    return text;
}

QList<qint64> parse_temp_reply(const QByteArray &reply)
{
    const qsizetype size = reply.size();
    if (size <= 4)
        return {};
    // The counts sit just before the four closing bytes. The 46-byte model reply gives from = 34
    // and a length of 8, and its first pair 22 0E becomes 0x0E22 = 3618. A reply of 5 to 11 bytes
    // starts at 0 and gives fewer counts.
    const qsizetype from = std::max<qsizetype>(0, size - 12);
    return convert_bytes_to_ints(reply.mid(from, size - 4 - from), 2, QStringLiteral("little"));
}

QStringList parse_calibration_reply(const QByteArray &reply)
{
    // Clamped to zero for a reply no longer than the echo; the split then gives a single empty
    // field, which parse_calibration() rejects by its count.
    const qsizetype length = std::max<qsizetype>(0, reply.size() - calibration_echo_size - 1);
    const QString text = decode_reply(reply.mid(calibration_echo_size, length));
    // The eighth value's own "/" leaves a ninth piece after it, which mid() cuts off.
    return text.split(QLatin1Char('/')).mid(0, 8);
}

UsbDemoBoard::UsbDemoBoard(const QString &COM_Port, double timeout, const DeviceFactory &factory)
    : usbd(COM_Port, timeout, factory)
{
    usbd.open();
    usbd.close();
}

std::optional<QString> UsbDemoBoard::textCommand(const QString &command,
                                                 const QByteArray &reply_template)
{
    // The template's length is the byte count to wait for, 22 for led_on_ret. A reply cut short by
    // the timeout is decoded as far as it came.
    return guarded([&] {
        return decode_reply(_send_receive(usbd, command, static_cast<int>(reply_template.size())));
    });
}

std::optional<QList<qint64>> UsbDemoBoard::get_temp()
{
    return guarded([&] {
        return parse_temp_reply(
            _send_receive(usbd, get_temp_msg, static_cast<int>(get_temp_ret.size())));
    });
}

std::optional<QStringList> UsbDemoBoard::get_calibration()
{
    // The read ends on the shape of the reply, not on a byte count. After a timeout the partial
    // reply is parsed all the same and may hold fewer than eight fields.
    return guarded([&] {
        return parse_calibration_reply(
            _send_receive_until(usbd, get_calibration_msg.toUtf8(), wholeCalibrationReply));
    });
}

std::optional<SetCalibrationReply>
UsbDemoBoard::set_calibration(const std::optional<QList<CalibrationItem>> &data)
{
    return guarded([&]() -> SetCalibrationReply {
        const QList<CalibrationItem> items =
            data.value_or(QList<CalibrationItem>(8, CalibrationItem(0.0)));
        // Only eight numeric zeros ask for the prompt. The text "0" is a value to upload, so eight
        // such texts take the path below.
        const bool prompt =
            items.size() == 8 && std::all_of(items.begin(), items.end(), [](auto &v) {
                return std::holds_alternative<double>(v) && std::get<double>(v) == 0.0;
            });
        if (prompt) {
            return decode_reply(_send_receive(usbd, set_calibration_msg,
                                              static_cast<int>(set_calibration_ret.size())));
        }
        QString line;
        for (const CalibrationItem &item : items) {
            // Thrown before anything is sent, so a mixed list never reaches the board in part;
            // guarded() reports it and the caller gets nothing.
            if (!std::holds_alternative<QString>(item))
                throw std::invalid_argument("Calibration values to upload must be texts");
            line += std::get<QString>(item) + QLatin1Char('/');
        }
        line += QLatin1Char('\r');
        // The set_cal flag selects collect mode with no test for completeness, so this call lasts
        // the full read timeout unless it is aborted.
        return _send_receive(usbd, line, 0, true);
    });
}

std::optional<QByteArray> UsbDemoBoard::get_flex()
{
    // The raw reply is returned with its echo still in front, and is shorter than the template
    // after a timeout.
    return guarded(
        [&] { return _send_receive(usbd, get_flex_msg, static_cast<int>(get_flex_ret.size())); });
}

std::optional<QByteArray> UsbDemoBoard::get_i2c()
{
    return guarded(
        [&] { return _send_receive(usbd, get_i2c_msg, static_cast<int>(get_i2c_ret.size())); });
}

std::optional<QString> UsbDemoBoard::led_on()
{
    return textCommand(led_on_msg, led_on_ret);
}

std::optional<QString> UsbDemoBoard::led_off()
{
    return textCommand(led_off_msg, led_off_ret);
}

std::optional<QString> UsbDemoBoard::led_toggle(bool slow)
{
    return slow ? textCommand(led_sltoggle_msg, led_sltoggle_ret)
                : textCommand(led_fstoggle_msg, led_fstoggle_ret);
}

bool UsbDemoBoard::disconnect()
{
    try {
        // The LED command comes first because it needs the port. It handles its own exchange
        // failures, so the port is let go even when the board doesn't answer, and the result is
        // still true.
        led_off();
        usbd.letGo();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace usb_d
