// The serial ports as --list-ports shows them: what the platform says of each, and on request
// whether it answers as the board.
#include "port_listing.h"

#include "board_discovery.h"
#include "port_order.h"
#include "usb_d/usb_demo_api.h"

#include <QFileInfo>
#include <QSerialPortInfo>

// Builds the port list in steps: the platform's own description is read from Qt, merged with the
// ports given on the command line, completed in place with each port's answer, and turned into
// text. Ports are matched by the device their names lead to, not by spelling. The probing step is
// optional; without it the answers stay empty, and the text says that the port was not asked.
QList<PlatformPort> platform_serial_ports()
{
    QList<PlatformPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PlatformPort port{info.systemLocation()};
        // An id is copied only where the platform has one, since the getter gives plain zero
        // otherwise. The empty optional is what later marks a port as not being a USB device.
        if (info.hasVendorIdentifier())
            port.vendor_id = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            port.product_id = info.productIdentifier();
        port.manufacturer = info.manufacturer();
        port.product = info.description();
        port.serial_number = info.serialNumber();
        ports << port;
    }
    return ports;
}

namespace {

// The device a port name leads to, links followed; the name itself when it leads nowhere.
QString device_of(const QString &name)
{
    const QString path = port_location(name);
    // canonicalFilePath() is empty for a path that does not exist. Falling back to the path keeps
    // two missing devices apart, which would otherwise compare equal as empty strings.
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
}

} // namespace

QList<ListedPort> list_ports(const QStringList &given, const QList<PlatformPort> &platform,
                             const std::function<QString(const QString &)> &stable_name)
{
    QList<ListedPort> ports;
    QStringList devices; // of each port listed
    const auto add = [&](const QString &name, const QString &given_as) {
        // The first name to reach a device wins. The given ports are added first, so a given link
        // to /dev/ttyUSB0 keeps its own name and the platform's entry for /dev/ttyUSB0 is then
        // dropped.
        const QString device = device_of(name);
        if (devices.contains(device))
            return;
        devices << device;
        ListedPort port{name, given_as, stable_name(name)};
        // A given port that the platform does not list, such as a pseudo-terminal, matches nothing
        // here and keeps its ids and names empty.
        for (const PlatformPort &known : platform) {
            if (device_of(known.location) != device)
                continue;
            port.vendor_id = known.vendor_id;
            port.product_id = known.product_id;
            port.manufacturer = known.manufacturer;
            port.product = known.product;
            port.serial_number = known.serial_number;
        }
        ports << port;
    };
    // "/dev/pts/5 - simulated board" splits into the name "/dev/pts/5" and the description
    // "simulated board"; an entry without " - " has an empty description.
    for (const QString &entry : given)
        add(port_name(entry), entry.section(QStringLiteral(" - "), 1));
    for (const PlatformPort &port : platform)
        add(port.location, {});
    return ports;
}

void probe_ports(QList<ListedPort> &ports, const usb_d::DeviceFactory &factory)
{
    for (ListedPort &port : ports) {
        // Searching one port at a time makes the report's first line speak of this port alone. Its
        // prefix is cut off by length, the port's location plus two characters for ": ", so the
        // cut depends on the report using the same port_location() spelling.
        BoardSearch search = find_board({port.name}, factory);
        if (search.found())
            search.board->disconnect();
        // The search's one line: "PORT: what it found".
        port.answer = search.report.value(0).mid(port_location(port.name).size() + 2);
    }
}

namespace {

QString id_and_name(const std::optional<quint16> &id, const QString &name)
{
    QStringList parts;
    // Four hex digits padded with zeros, as USB ids are usually written: 0x403 gives "0403". With
    // neither an id nor a name the result is empty, which or_none() turns into "none".
    if (id)
        parts << QStringLiteral("%1").arg(*id, 4, 16, QLatin1Char('0'));
    if (!name.isEmpty())
        parts << name;
    return parts.join(QLatin1Char(' '));
}

QString or_none(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("none") : text;
}

} // namespace

QString port_listing_text(const QList<ListedPort> &ports)
{
    if (ports.isEmpty())
        return QStringLiteral("No serial ports.\n");
    QString text;
    for (const ListedPort &port : ports) {
        // One id is enough to count as USB; the missing one then shows its name alone, or "none".
        const bool usb = port.vendor_id || port.product_id;
        text += port.name +
                (port.given_as.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(port.given_as)) +
                QLatin1Char('\n');
        text += QStringLiteral("  stable name    %1\n").arg(or_none(port.stable_name));
        if (usb) {
            text += QStringLiteral("  USB vendor     %1\n")
                        .arg(or_none(id_and_name(port.vendor_id, port.manufacturer)));
            text += QStringLiteral("  USB product    %1\n")
                        .arg(or_none(id_and_name(port.product_id, port.product)));
            text += QStringLiteral("  serial number  %1\n").arg(or_none(port.serial_number));
        } else {
            text += QStringLiteral("  USB            not a USB device\n");
        }
        text +=
            QStringLiteral("  answer         %1\n")
                .arg(port.answer.isEmpty() ? QStringLiteral("not asked (--probe asks each port)")
                                           : port.answer);
    }
    return text;
}
