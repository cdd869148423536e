#pragma once

#include "byte_device.h"

#include <QSerialPort>

namespace usb_d {

// A platform serial port at 9600 baud, 8N1, no flow control.
class SerialDevice : public ByteDevice
{
public:
    explicit SerialDevice(const QString &port);

    OpenResult open(QString &failure) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    bool clear() override;
    bool write(const QByteArray &bytes, int push_ms) override;
    Input waitForInput(int timeout_ms) override;
    qint64 bytesAvailable() const override { return port_.bytesAvailable(); }
    QByteArray read(qint64 max_size) override { return port_.read(max_size); }
    QByteArray readAll() override { return port_.readAll(); }
    QString errorString() const override { return port_.errorString(); }
    qint64 clockMs() const override;

private:
    QString name_; // as given: the platform's port name drops a "/dev/" prefix
    QSerialPort port_;
};

} // namespace usb_d
