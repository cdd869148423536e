#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

// Desktop notifications through the freedesktop notification service. A notification that
// cannot be shown (no service, no session bus) is dropped without a word: the window shows the
// same news itself, so nothing here ever waits for the desktop or reports on it.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    // On the session bus.
    explicit DesktopNotifier(QObject *parent = nullptr);
    explicit DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks for one notification and returns at once; the service's answer is not awaited.
    void notify(const QString &summary, const QString &body);

private:
    QDBusConnection bus_;
};
