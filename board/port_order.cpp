// The order discovery tries ports in, and the port remembered from the last launch.
#include "port_order.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSettings>

namespace {

// Set on a session's settings that leave the remembered port alone; the settings object is what
// the window and the recording hand to remember_port() and remembered_port().
const char *const PORT_LEFT_ALONE = "velmaraPortLeftAlone";

// The mark is a dynamic property of the settings object, so it lives in memory only and is not
// written to the stored settings. An object without it yields an invalid QVariant, which reads as
// false: the port is used.
bool port_left_alone(const QSettings &settings)
{
    return settings.property(PORT_LEFT_ALONE).toBool();
}

} // namespace

std::shared_ptr<QSettings> program_settings(RememberedPort port)
{
    auto settings = std::make_shared<QSettings>(QStringLiteral("Velmara"),
                                                QStringLiteral("velmara-sensor-gui"));
    settings->setProperty(PORT_LEFT_ALONE, port == RememberedPort::LeftAlone);
    return settings;
}

QString port_name(const QString &entry)
{
    // The spaces are part of the separator, so hyphens inside a name such as a by-id link do not
    // cut it. "ttyUSB0 - USB Serial" gives "ttyUSB0".
    const qsizetype dash = entry.indexOf(QLatin1String(" - "));
    return dash < 0 ? entry : entry.left(dash);
}

QStringList discovery_order(const QString &answered_last, const QStringList &given,
                            const QString &remembered, const QStringList &platform,
                            const QSet<QString> &usb)
{
    QStringList order;
    QSet<QString> taken;
    // Keeps the first place a name appears in. Empty names are skipped, so the caller can pass an
    // empty string when no port has answered or is remembered. Names are compared as text, without
    // following links.
    const auto add = [&](const QString &entry) {
        const QString name = port_name(entry);
        if (name.isEmpty() || taken.contains(name))
            return;
        taken.insert(name);
        order << name;
    };
    add(answered_last);
    for (const QString &entry : given)
        add(entry);
    add(remembered);
    for (const QString &entry : platform)
        if (usb.contains(port_name(entry)))
            add(entry);
    // Goes over the whole platform list again; the USB ports are already taken, so only the others
    // are added. From ttyS0 and ttyUSB0, with ttyUSB0 a USB port, the order is ttyUSB0, ttyS0.
    for (const QString &entry : platform)
        add(entry);
    return order;
}

QSet<QString> usb_port_names()
{
    QSet<QString> names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier())
            names.insert(info.portName());
    return names;
}

namespace {

// A device path directly under /dev by its bare name, as the platform lists ports.
QString bareDeviceName(const QString &path)
{
    // "/dev/ttyUSB0" becomes "ttyUSB0", the form usb_port_names() holds. "/dev/pts/3" stays whole,
    // so it cannot be mistaken for a port named "3".
    const QString dev = QStringLiteral("/dev/");
    return path.startsWith(dev) && !path.mid(dev.size()).contains(QLatin1Char('/'))
               ? path.mid(dev.size())
               : path;
}

QString devicePath(const QString &port)
{
    return port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

} // namespace

QString port_to_remember(const QString &port, const QSet<QString> &usb,
                         const std::function<QString(const QString &)> &stable_name)
{
    const QString stable = stable_name(port);
    if (!stable.isEmpty())
        return stable;
    // The bare name serves the lookup only; the port is returned as it was passed in.
    return usb.contains(bareDeviceName(port)) ? port : QString();
}

void remember_port(QSettings &settings, const QString &port, const QSet<QString> &usb,
                   const std::function<QString(const QString &)> &stable_name)
{
    if (port_left_alone(settings))
        return;
    const QString name = port_to_remember(port, usb, stable_name);
    // A port with no lasting name leaves the earlier remembered one in place instead of clearing
    // it.
    if (!name.isEmpty())
        settings.setValue(REMEMBERED_PORT_KEY, name);
}

QString remembered_port(const QSettings &settings, const QSet<QString> &usb)
{
    if (port_left_alone(settings))
        return {};
    const QString stored = settings.value(REMEMBERED_PORT_KEY).toString();
    const QFileInfo link(stored);
    // A plain name and a link that has disappeared both end here. The vanished by-id path still
    // contains slashes after /dev/, matches no USB port name, and so gives nothing.
    if (!link.isSymLink())
        return usb.contains(bareDeviceName(stored)) ? stored : QString();
    // Resolved at each call, because the same link can lead to another ttyUSB number after
    // replugging. A dangling link resolves to an empty path.
    const QString target = link.canonicalFilePath();
    return target.isEmpty() ? QString() : bareDeviceName(target);
}

QString stable_port_name(const QString &port)
{
#ifdef Q_OS_LINUX
    const QString device = QFileInfo(devicePath(port)).canonicalFilePath();
    if (device.isEmpty())
        return {};
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    // QDir::System is needed to include links that lead to device nodes, which are not regular
    // files. A missing directory gives an empty list, and so no stable name.
    for (const QFileInfo &link : byId.entryInfoList(QDir::System | QDir::Files)) {
        if (link.isSymLink() && link.canonicalFilePath() == device)
            return link.absoluteFilePath();
    }
#else
    Q_UNUSED(port);
#endif
    return {};
}
