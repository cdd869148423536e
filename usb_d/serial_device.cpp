// The platform serial port behind the byte-device seam.
#include "serial_device.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <chrono>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#include <unistd.h>
#endif

namespace usb_d {

namespace {

// A device held by another program reports a permission error too (Qt's lock on the port, or
// the terminal's exclusive mode): the device's own access rights tell the two apart.
bool deniedAccess([[maybe_unused]] const QString &device)
{
#ifdef Q_OS_LINUX
    const QString path =
        device.startsWith(QLatin1Char('/')) ? device : QStringLiteral("/dev/") + device;
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    return false;
#endif
}

// On Linux serial devices usually belong to the group "dialout": a user outside it is told how
// to get in, after the reason.
QString permissionReason(const QString &reason)
{
#ifdef Q_OS_LINUX
    return reason + QStringLiteral(" (add your user to the dialout group: sudo usermod -aG "
                                   "dialout $USER, then log in again)");
#else
    return reason;
#endif
}

// Held by another program under any of its names, root included: the lock is on the device,
// where the terminal's exclusive mode and the lock file bind only other users and one name.
bool lockDevice([[maybe_unused]] QSerialPort &port)
{
#ifdef Q_OS_UNIX
    return ::flock(static_cast<int>(port.handle()), LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
#else
    return true;
#endif
}

} // namespace

SerialDevice::SerialDevice(const QString &port)
    : name_(port)
{
    port_.setPortName(port);
}

ByteDevice::OpenResult SerialDevice::open(QString &failure)
{
    if (!port_.open(QIODevice::ReadWrite)) {
        const bool permission = port_.error() == QSerialPort::PermissionError;
        const bool busy = permission && !deniedAccess(name_);
        failure = cannot_open(name_, busy         ? IN_USE_ELSEWHERE
                                     : permission ? permissionReason(port_.errorString())
                                                  : port_.errorString());
        return busy ? OpenResult::Busy : OpenResult::Failed;
    }
    if (!lockDevice(port_)) {
        port_.close();
        failure = cannot_open(name_, IN_USE_ELSEWHERE);
        return OpenResult::Busy;
    }
    const bool configured =
        port_.setBaudRate(QSerialPort::Baud9600) && port_.setDataBits(QSerialPort::Data8) &&
        port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
        port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        failure = QStringLiteral("Cannot configure %1: %2").arg(name_, errorString());
        port_.close();
        return OpenResult::Failed;
    }
    // Many USB CDC firmwares send nothing until DTR is set, and Qt on Windows leaves it off.
    // A device without modem lines (a pseudo-terminal) refuses; that is no failure.
    const bool dtr = port_.setDataTerminalReady(true);
    const bool rts = port_.setRequestToSend(true);
    if (!dtr || !rts)
        port_.clearError();
    return OpenResult::Opened;
}

void SerialDevice::close()
{
    if (port_.isOpen())
        port_.close();
}

bool SerialDevice::clear()
{
    return port_.clear(QSerialPort::Input) && port_.clear(QSerialPort::Output);
}

bool SerialDevice::write(const QByteArray &bytes, int push_ms)
{
    if (port_.write(bytes) != bytes.size())
        return false;
    // Without an event loop QSerialPort sends queued bytes only inside its wait calls: push
    // them out now so that they leave even when no reply ever comes.
    const QDeadlineTimer deadline(push_ms);
    while (port_.bytesToWrite() > 0) {
        if (!port_.waitForBytesWritten(static_cast<int>(deadline.remainingTime())) &&
            port_.error() != QSerialPort::TimeoutError)
            return false;
        if (deadline.hasExpired())
            break;
    }
    return true;
}

ByteDevice::Input SerialDevice::waitForInput(int timeout_ms)
{
    if (port_.waitForReadyRead(timeout_ms))
        return Input::Ready;
    if (port_.error() != QSerialPort::TimeoutError && port_.error() != QSerialPort::NoError)
        return Input::Failed;
    return Input::TimedOut;
}

qint64 SerialDevice::clockMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ByteDevice> make_device(const DeviceFactory &factory, const QString &port)
{
    return factory ? factory(port) : std::make_unique<SerialDevice>(port);
}

QString cannot_open(const QString &port, const QString &reason)
{
    return QStringLiteral("Cannot open %1: %2").arg(port, reason);
}

} // namespace usb_d
