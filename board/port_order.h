#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// Where the program's settings keep the port that answered last.
inline const QString REMEMBERED_PORT_KEY = QStringLiteral("board/port");

// The program's own settings, kept from one launch to the next.
std::shared_ptr<QSettings> program_settings();

// The order discovery tries ports in: the port that answered last time, then the devices given
// on the command line in their order, then the platform's USB serial ports, then the rest. Each
// port once; entries may carry a " - DESCRIPTION" after the name.
QStringList discovery_order(const QString &remembered, const QStringList &given,
                            const QStringList &platform, const QSet<QString> &usb);

// The port name of a port-list entry: the text before " - ".
QString port_name(const QString &entry);

// The platform's serial ports that are USB devices (they have a vendor id).
QSet<QString> usb_port_names();
