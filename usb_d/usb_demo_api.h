#pragma once

#include "utils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace usb_d {

// One element of a calibration upload: the board takes texts; numbers are only meaningful as
// the eight zeros that ask the board for the upload prompt.
using CalibrationItem = std::variant<QString, double>;
// The prompt step answers with text, the upload step with the raw reply bytes.
using SetCalibrationReply = std::variant<QString, QByteArray>;

// The demo board on one serial port, one method per command. Every method but the constructor
// and disconnect() catches its failures, writes them to standard output and returns nothing.
class UsbDemoBoard
{
public:
    // Opens the port once and closes it again; a port that cannot be opened throws SerialError.
    // The factory makes the port's device; by default it is the platform's serial port.
    explicit UsbDemoBoard(const QString &COM_Port, double timeout = 0.25,
                          const DeviceFactory &factory = {});

    std::optional<QList<qint64>> get_temp();
    std::optional<QStringList> get_calibration();
    std::optional<SetCalibrationReply>
    set_calibration(const std::optional<QList<CalibrationItem>> &data = std::nullopt);
    std::optional<QByteArray> get_flex();
    std::optional<QByteArray> get_i2c();
    std::optional<QString> led_on();
    std::optional<QString> led_off();
    std::optional<QString> led_toggle(bool slow = false);
    // LED off, then the port closed and no longer held.
    bool disconnect();

    QString device() const { return usbd.device(); }

    PortHandler usbd;

    const QString get_temp_msg = QStringLiteral("GET ALL TEMPERATURE MEASUREMENT\r");
    const QString get_flex_msg = QStringLiteral("GET FLEX MEASUREMENT\r");
    const QString get_i2c_msg = QStringLiteral("GET HUMIDITY & TEMPERATURE MEASUREMENT\r");
    const QString led_on_msg = QStringLiteral("LED ON\r");
    const QString led_off_msg = QStringLiteral("LED OFF\r");
    const QString led_sltoggle_msg = QStringLiteral("LED TOGGLE - SLOW\r");
    const QString led_fstoggle_msg = QStringLiteral("LED TOGGLE - FAST\r");
    const QString set_calibration_msg = QStringLiteral("SET CALIBRATION VALUES\r");
    const QString get_calibration_msg = QStringLiteral("GET CALIBRATION VALUES\r");

    // Model replies: only their lengths are used, as the byte counts of count-mode reads.
    const QByteArray get_temp_ret = QByteArrayLiteral(
        "GET ALL TEMPERATURE MEASUREMENT\r\r\n\x22\x0e\x23\x0e\x22\x0e\x22\x0e\r\n\r\n");
    const QByteArray get_flex_ret = QByteArrayLiteral("GET FLEX MEASUREMENT\r\x01\x02\r\n");
    const QByteArray get_i2c_ret =
        QByteArrayLiteral("GET HUMIDITY & TEMPERATURE MEASUREMENT\r\x01\x02\r\n");
    const QByteArray led_on_ret = QByteArrayLiteral("LED ON\r\r\nLED is ON\r\n\r\n");
    const QByteArray led_off_ret = QByteArrayLiteral("LED OFF\r\r\nLED is OFF\r\n\r\n");
    const QByteArray led_sltoggle_ret =
        QByteArrayLiteral("LED TOGGLE - SLOW\r\r\nLED is toggling slowly\r\n\r\n");
    const QByteArray led_fstoggle_ret =
        QByteArrayLiteral("LED TOGGLE - FAST\r\r\nLED is toggling fast\r\n\r\n");
    const QByteArray set_calibration_ret =
        QByteArrayLiteral("SET CALIBRATION VALUES\r\r\nSend Calibration Values\r\n\r\n");
    const QByteArray rec_calibration_ret = QByteArrayLiteral("\r\nThanks for the data.\r\n\r\n");

private:
    std::optional<QString> textCommand(const QString &command, const QByteArray &reply_template);
};

// Decodes a reply as UTF-8; a byte sequence that is not valid UTF-8 throws.
QString decode_reply(const QByteArray &reply);

// The eight count bytes of a temperature reply, counted from its end, as counts.
QList<qint64> parse_temp_reply(const QByteArray &reply);

// The calibration fields of a collect-mode reply: after the echo, before the last byte.
QStringList parse_calibration_reply(const QByteArray &reply);

} // namespace usb_d
