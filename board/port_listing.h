#pragma once

#include "usb_d/byte_device.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the platform says of one of its serial ports.
struct PlatformPort
{
    QString location;                             // the device's path
    std::optional<quint16> vendor_id, product_id; // a USB device's
    QString manufacturer, product, serial_number; // as the USB device names itself
};

// The platform's serial ports, in its order.
QList<PlatformPort> platform_serial_ports();

// One serial port as --list-ports shows it, to tell which board is where.
struct ListedPort
{
    QString name;        // the device as given with --port, or the platform's path of it
    QString given_as;    // for a device given on the command line, how ("simulated board", ...)
    QString stable_name; // a name that stays with the device (/dev/serial/by-id/...); or none
    std::optional<quint16> vendor_id, product_id;
    QString manufacturer, product, serial_number;
    QString answer; // what asking it for the board found ("board found", ...); empty: not asked
};

// The devices given on the command line first ("NAME - HOW"), in their order, then the
// platform's other ports. A given device that is one of the platform's ports (itself, or a link
// to it) is listed once, as given, with what the platform says of it. Nothing is opened.
QList<ListedPort> list_ports(const QStringList &given, const QList<PlatformPort> &platform,
                             const std::function<QString(const QString &)> &stable_name);

// Asks each port in turn whether it is the board, as a Start's search does ("LED ON"), and
// notes what it found; a board that answers is let go again, its LED off.
void probe_ports(QList<ListedPort> &ports, const usb_d::DeviceFactory &factory = {});

// The list as --list-ports prints it: a block of lines per port.
QString port_listing_text(const QList<ListedPort> &ports);
