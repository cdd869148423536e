#include "desktop_notifier.h"

#include "core/constants.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
// The desktop's own setting for how long a notification stays.
constexpr int SERVER_DEFAULT_TIMEOUT = -1;

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{}

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , bus_(bus)
{}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    // The icon theme and the desktop entry both know the program by its application id.
    const QString appId = QStringLiteral(VELMARA_APP_ID);
    QDBusMessage call =
        QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), appId}};
    call << APP_TITLE << 0u << appId << summary << body << QStringList() << hints
         << SERVER_DEFAULT_TIMEOUT;
    // The connection keeps the call until its answer or its timeout, then frees it; the
    // answer, the notification's id or an error, is of no use here.
    bus_.asyncCall(call);
}
