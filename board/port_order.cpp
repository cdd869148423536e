// The order discovery tries ports in, and the port remembered from the last launch.
#include "port_order.h"

#include <QSerialPortInfo>
#include <QSettings>

std::shared_ptr<QSettings> program_settings()
{
    return std::make_shared<QSettings>(QStringLiteral("Velmara"),
                                       QStringLiteral("velmara-sensor-gui"));
}

QString port_name(const QString &entry)
{
    const qsizetype dash = entry.indexOf(QLatin1String(" - "));
    return dash < 0 ? entry : entry.left(dash);
}

QStringList discovery_order(const QString &remembered, const QStringList &given,
                            const QStringList &platform, const QSet<QString> &usb)
{
    QStringList order;
    QSet<QString> taken;
    const auto add = [&](const QString &entry) {
        const QString name = port_name(entry);
        if (name.isEmpty() || taken.contains(name))
            return;
        taken.insert(name);
        order << name;
    };
    add(remembered);
    for (const QString &entry : given)
        add(entry);
    for (const QString &entry : platform)
        if (usb.contains(port_name(entry)))
            add(entry);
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
