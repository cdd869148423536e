#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace usb_d {

// What one exchange needs from the device behind a port: a real serial port, or a fake board in
// tests. A device is opened for an exchange, or held open across the exchanges of a run, and
// used by one thread at a time.
class ByteDevice
{
public:
    enum class Input { Ready, TimedOut, Failed };
    // Busy: another program (or another handle of this one) has the device open.
    enum class OpenResult { Opened, Busy, Failed };

    virtual ~ByteDevice() = default;

    // Opens the device ready for an exchange; otherwise sets `failure` to the whole message
    // ("Cannot open NAME: REASON").
    virtual OpenResult open(QString &failure) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Drops what has arrived and what waits to be sent; false on a failure.
    virtual bool clear() = 0;
    // Sends every byte, waiting at most `push_ms` for them to leave; false on a failure (a
    // write that is still leaving when the wait ends is no failure).
    virtual bool write(const QByteArray &bytes, int push_ms) = 0;
    // Waits at most `timeout_ms` for bytes to arrive.
    virtual Input waitForInput(int timeout_ms) = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual QByteArray read(qint64 max_size) = 0;
    virtual QByteArray readAll() = 0;

    // Why the last step failed.
    virtual QString errorString() const = 0;
    // Milliseconds on a clock that never steps; an exchange's deadlines are taken on it.
    virtual qint64 clockMs() const = 0;
};

// Makes the device for a port name; an empty factory stands for the platform's serial ports.
using DeviceFactory = std::function<std::unique_ptr<ByteDevice>(const QString &port)>;

std::unique_ptr<ByteDevice> make_device(const DeviceFactory &factory, const QString &port);

// The message of a device that cannot be opened.
QString cannot_open(const QString &port, const QString &reason);
// The reason a busy device gives.
inline const QString IN_USE_ELSEWHERE = QStringLiteral("in use by another program");

} // namespace usb_d
