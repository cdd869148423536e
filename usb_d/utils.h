#pragma once

#include "byte_device.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Board link: the listing of serial ports, one request/reply exchange, and the conversions of
// the board's readings. Nothing here catches a failure: every one reaches the caller.
namespace usb_d {

// A port that cannot be opened, cleared, written or read.
class SerialError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A port that another program (or another handle of this one) has open.
class PortBusyError : public SerialError
{
public:
    using SerialError::SerialError;
};

// Input that a conversion cannot use: bad calibration fields, too few values, bad arguments.
class ConversionError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// One serial port bound to one device, closed between exchanges unless held; the device decides
// the line settings (a real port: 9600 baud, 8N1, no flow control). Reads are bounded by the
// read timeout.
class PortHandler
{
public:
    // An empty factory opens the platform's serial port of that name.
    PortHandler(const QString &device, double read_timeout_s, const DeviceFactory &factory = {});

    QString device() const { return device_; }
    int readTimeoutMs() const { return read_timeout_ms_; }

    // Opens the device unless it is open already. Throws PortBusyError when another program has
    // it, SerialError for any other failure.
    void open();
    void close();
    bool isOpen() const { return byte_device_->isOpen(); }
    // Held, the port stays open from one exchange to the next, so that no other program can
    // open it in between; a failed exchange still closes it. letGo() ends the hold and closes.
    void hold() { held_ = true; }
    void letGo();
    bool held() const { return held_; }
    ByteDevice &byteDevice() { return *byte_device_; }

    // Set from any thread, it ends a read in progress within one wait slice: the exchange
    // returns what has arrived by then.
    void setAbortFlag(const std::atomic<bool> *abort) { abort_ = abort; }
    bool aborted() const { return abort_ && abort_->load(); }

private:
    QString device_;
    int read_timeout_ms_;
    std::unique_ptr<ByteDevice> byte_device_;
    const std::atomic<bool> *abort_ = nullptr;
    bool held_ = false;
};

// The platform's serial ports in its order, each as "NAME - DESCRIPTION"; NAME opens the port.
QStringList list_serial_ports();

// One exchange: open, clear input then output, write, read, close (unless the port is held). Count
// mode (receive > 0 and not set_cal) returns as soon as `receive` bytes are in; collect mode takes
// everything until the read timeout. The read timeout bounds the whole read.
QByteArray _send_receive(PortHandler &handler, const QByteArray &packet, int receive = 0,
                         bool set_cal = false);
QByteArray _send_receive(PortHandler &handler, const QString &packet, int receive = 0,
                         bool set_cal = false);
// One exchange in collect mode that ends as soon as `whole` says the reply is complete; the read
// timeout still bounds a reply that never ends.
QByteArray _send_receive_until(PortHandler &handler, const QByteArray &packet,
                               const std::function<bool(const QByteArray &)> &whole);

// Splits bytes into integers of `num_bytes` bytes ("big" or "little" order); a short last group
// is converted by itself.
QList<qint64> convert_bytes_to_ints(const QByteArray &b_array, int num_bytes = 2,
                                    const QString &byte_order = QStringLiteral("big"),
                                    bool is_signed = false, int drop_first = 0, int drop_last = 0);

// Reads a floating-point number: surrounding white space, a sign, digits with single
// underscores between them, a decimal point, an exponent, or inf / infinity / nan.
std::optional<double> parse_float(QStringView text);

// ADC counts to sensor resistances in ohms.
QList<double> convert_adc_count(const QList<qint64> &data);

// Slope and R0 of channels 1 to 4, parsed from the eight calibration fields.
struct CalibrationPairs
{
    std::array<double, 4> slope{};
    std::array<double, 4> r0{};
};
// Throws ConversionError for a missing vector, a field count other than eight or a field that
// is not a number.
CalibrationPairs parse_calibration(const std::optional<QStringList> &calibration_values);

// One value of one channel: resistance to temperature (a zero slope throws) and back.
double resistance_to_temperature(double resistance, const CalibrationPairs &pairs, int channel);
double temperature_to_resistance(double temperature, const CalibrationPairs &pairs, int channel);

// Resistances to temperatures (reverse false) or back (reverse true) for channels 1 to 4,
// with the eight calibration fields slope1, R01, ... slope4, R04.
QList<double> convert_res(const QList<double> &data,
                          const std::optional<QStringList> &calibration_values,
                          bool reverse = false);

} // namespace usb_d
