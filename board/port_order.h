#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QSettings;

// Where the program's settings keep the port that answered last.
inline const QString REMEMBERED_PORT_KEY = QStringLiteral("board/port");

// Whether a session tries and keeps the port the board last answered on. A session on the
// simulated board leaves it alone, so that the next launch on a real board finds it as it was.
enum class RememberedPort { Used, LeftAlone };

// The program's own settings, kept from one launch to the next. Left alone, the remembered port
// is neither tried (remembered_port() gives none) nor changed (remember_port() keeps nothing);
// every other setting is read and kept as usual.
std::shared_ptr<QSettings> program_settings(RememberedPort port = RememberedPort::Used);

// The platform's serial ports that are USB devices (they have a vendor id).
QSet<QString> usb_port_names();

// The platform's stable name of a serial port: on Linux the /dev/serial/by-id link that leads to
// it; empty where there is none.
QString stable_port_name(const QString &port);

// The order discovery tries ports in: the port that answered last in this launch, then the
// devices given on the command line in their order (the ports the user means), then the port
// remembered from an earlier launch, then the platform's USB serial ports, then the rest. Each
// port once; entries may carry a " - DESCRIPTION" after the name.
QStringList discovery_order(const QString &answered_last, const QStringList &given,
                            const QString &remembered, const QStringList &platform,
                            const QSet<QString> &usb);

// The name to remember a port that answered by, from one launch to the next: one that stays with
// the device. Its stable name where the platform gives one (`stable_name`), else its own name
// when the platform lists it as a USB serial device (`usb`); nothing for any other port (a
// pseudo-terminal's number, say, is somebody else's later).
QString port_to_remember(const QString &port, const QSet<QString> &usb,
                         const std::function<QString(const QString &)> &stable_name);

// Keeps the port that answered in `settings`, when it has a name to remember it by (see
// port_to_remember; `usb` and `stable_name` are the platform's unless given).
void remember_port(QSettings &settings, const QString &port,
                   const QSet<QString> &usb = usb_port_names(),
                   const std::function<QString(const QString &)> &stable_name = stable_port_name);
// The port remembered in `settings`, as a device name discovery can try: a stable link resolved
// to the device it names now, or a name among the platform's USB serial devices (`usb`). Empty
// when none is remembered, the link leads nowhere, or the name is no longer a USB serial device
// (an older launch may have kept a pseudo-terminal's number).
QString remembered_port(const QSettings &settings, const QSet<QString> &usb);

// The port name of a port-list entry: the text before " - ".
QString port_name(const QString &entry);
