// Desktop notifications over a session bus of the test's own: what the notification service
// receives, and that a desktop without the service, or without a bus, costs the program nothing.
#include "core/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
constexpr int WAIT_MS = 30000;

// One notification as the service received it.
struct Received
{
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

// The value of `key` in the desktop entry that the package installs.
QString desktop_entry_value(const QString &key)
{
    QFile file(QStringLiteral(VELMARA_DESKTOP_ENTRY));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString prefix = key + QLatin1Char('=');
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

// Whether every message that `client` sent to `service` before this has been handled there: the
// bus keeps one sender's messages in order, so the answer to this call comes after theirs.
bool handled_so_far(const QDBusConnection &client, const QString &service, const QString &path,
                    const QString &interface, const QString &method)
{
    const QDBusPendingCall call =
        client.asyncCall(QDBusMessage::createMethodCall(service, path, interface, method));
    return QTest::qWaitFor([&call] { return call.isFinished(); }, WAIT_MS) && !call.isError();
}

// The same, for messages to the bus itself, which answers for a name nobody holds.
bool bus_handled_so_far(const QDBusConnection &client)
{
    const QString bus = QStringLiteral("org.freedesktop.DBus");
    return handled_so_far(client, bus, QStringLiteral("/org/freedesktop/DBus"), bus,
                          QStringLiteral("GetId"));
}

bool service_handled_so_far(const QDBusConnection &client)
{
    return handled_so_far(client, SERVICE, PATH, SERVICE, QStringLiteral("GetCapabilities"));
}

// A connection of its own to the bus at `address`, closed when this ends.
class Connection
{
public:
    explicit Connection(const QString &address)
        : name_(QStringLiteral("connection-%1").arg(++count_))
        , bus_(QDBusConnection::connectToBus(address, name_))
    {}
    ~Connection() { QDBusConnection::disconnectFromBus(name_); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    QDBusConnection bus() const { return bus_; }

private:
    static inline int count_ = 0;
    QString name_;
    QDBusConnection bus_;
};

} // namespace

// The desktop's notification service, as much of it as the program uses: it records each
// notification and answers with its id, or keeps the answers back while asked to.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QList<Received> received;
    bool holdAnswers = false;
    QList<QDBusMessage> held;

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout, const QDBusMessage &message)
    {
        received.append(
            {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (holdAnswers) {
            message.setDelayedReply(true);
            held.append(message);
        }
        return uint(received.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// The service on a connection of its own, under the service's well-known name while this lives.
class RunningService
{
public:
    explicit RunningService(const QString &address)
        : connection_(address)
    {}
    ~RunningService() { connection_.bus().unregisterService(SERVICE); }

    bool start()
    {
        QDBusConnection bus = connection_.bus();
        return bus.registerObject(PATH, &service_, QDBusConnection::ExportAllSlots) &&
               bus.registerService(SERVICE);
    }
    NotificationService &service() { return service_; }
    // Sends the answers kept back so far.
    void answer()
    {
        for (const QDBusMessage &call : std::as_const(service_.held))
            connection_.bus().send(call.createReply(0u));
        service_.held.clear();
    }

private:
    Connection connection_;
    NotificationService service_;
};

class TestDesktopNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void deliversOneNotification_data();
    void deliversOneNotification();
    void defaultIsTheSessionBus();
    void answerIsNotAwaited();
    void noServiceCostsNothing();
    void noBusCostsNothing_data();
    void noBusCostsNothing();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// A bus daemon with no service files: nothing on this machine is started for a name on it.
void TestDesktopNotifier::initTestCase()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        QSKIP("dbus-daemon is not installed (scripts/install-deps.sh installs it)");
    QVERIFY(dir_.isValid());
    QFile config(dir_.filePath(QStringLiteral("session.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Text));
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(dir_.path())
                     .toUtf8());
    config.close();
    // What it says on the way (as root: that it cannot raise its file limit) matters only when
    // it gives no address.
    const QString log = dir_.filePath(QStringLiteral("dbus-daemon.log"));
    daemon_.setStandardErrorFile(log);
#ifdef Q_OS_LINUX
    // It ends with this process, even one that a test's time limit kills.
    daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    daemon_.start(program, {QStringLiteral("--config-file=") + config.fileName(),
                            QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    QVERIFY2(daemon_.waitForStarted(WAIT_MS), qPrintable(daemon_.errorString()));
    const auto said = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(daemon_.canReadLine(), qPrintable(said()), WAIT_MS);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    // The session bus of this process, which nothing here has opened yet.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

void TestDesktopNotifier::cleanupTestCase()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    QVERIFY(daemon_.waitForFinished(WAIT_MS));
}

void TestDesktopNotifier::deliversOneNotification_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("alarm") << QStringLiteral("PTS 2 above 120.0 \u2126")
                           << QStringLiteral("since 14:05:11");
    QTest::newRow("summary alone") << QStringLiteral("PTS 4 below 95.5 \u00b0C") << QString();
}

// One call, one notification, named and drawn as the desktop entry names and draws the program.
void TestDesktopNotifier::deliversOneNotification()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    RunningService running(address_);
    QVERIFY(running.start());
    const Connection client(address_);
    DesktopNotifier notifier(client.bus());

    notifier.notify(summary, body);
    QVERIFY(service_handled_so_far(client.bus()));

    const QList<Received> &received = running.service().received;
    QCOMPARE(received.size(), 1);
    const Received &note = received.first();
    QCOMPARE(note.summary, summary);
    QCOMPARE(note.body, body);
    QCOMPARE(note.appName, desktop_entry_value(QStringLiteral("Name")));
    QCOMPARE(note.appIcon, desktop_entry_value(QStringLiteral("Icon")));
    QCOMPARE(note.hints.value(QStringLiteral("desktop-entry")).toString(),
             QFileInfo(QStringLiteral(VELMARA_DESKTOP_ENTRY)).completeBaseName());
    QCOMPARE(note.replacesId, 0u);
    // No buttons: nothing would answer them.
    QVERIFY(note.actions.isEmpty());
    // 0 would keep it on screen until closed by hand; -1 is the desktop's own setting.
    QVERIFY2(note.expireTimeout == -1 || note.expireTimeout > 0,
             qPrintable(QString::number(note.expireTimeout)));
}

void TestDesktopNotifier::defaultIsTheSessionBus()
{
    RunningService running(address_);
    QVERIFY(running.start());
    DesktopNotifier notifier;

    notifier.notify(QStringLiteral("PTS 1 above 130.0 \u2126"), QStringLiteral("since 09:00:00"));
    QVERIFY(service_handled_so_far(QDBusConnection::sessionBus()));
    QCOMPARE(running.service().received.size(), 1);
}

// A busy desktop slows nothing: the service cannot even have seen the call while notify() runs,
// since it answers on this thread, and the notifier may be gone before the answer comes.
void TestDesktopNotifier::answerIsNotAwaited()
{
    RunningService running(address_);
    QVERIFY(running.start());
    running.service().holdAnswers = true;
    const Connection client(address_);
    auto notifier = std::make_unique<DesktopNotifier>(client.bus());

    notifier->notify(QStringLiteral("PTS 3 above 125.0 \u2126"), QString());
    QVERIFY(running.service().received.isEmpty());
    QVERIFY(service_handled_so_far(client.bus()));
    QCOMPARE(running.service().held.size(), 1);

    notifier.reset();
    running.answer();
    QVERIFY(service_handled_so_far(client.bus()));
    QCOMPARE(running.service().received.size(), 1);
}

// No notification service: the call is dropped quietly, and a service that starts later gets
// the next one.
void TestDesktopNotifier::noServiceCostsNothing()
{
    const Connection client(address_);
    DesktopNotifier notifier(client.bus());
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    notifier.notify(QStringLiteral("lost"), QString());
    QVERIFY(bus_handled_so_far(client.bus()));

    RunningService running(address_);
    QVERIFY(running.start());
    notifier.notify(QStringLiteral("shown"), QString());
    QVERIFY(service_handled_so_far(client.bus()));
    QCOMPARE(running.service().received.size(), 1);
    QCOMPARE(running.service().received.first().summary, QStringLiteral("shown"));
}

void TestDesktopNotifier::noBusCostsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("no socket") << QStringLiteral("unix:path=") +
                                      dir_.filePath(QStringLiteral("absent"));
    QTest::newRow("not an address") << QStringLiteral("no-bus-here");
}

// No bus at all: notify() neither fails nor says anything.
void TestDesktopNotifier::noBusCostsNothing()
{
    QFETCH(QString, address);
    const Connection nowhere(address);
    QVERIFY(!nowhere.bus().isConnected());
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    DesktopNotifier notifier(nowhere.bus());
    notifier.notify(QStringLiteral("PTS 2 above 120.0 \u2126"), QStringLiteral("since 14:05:11"));
    notifier.notify(QStringLiteral("PTS 2 back within limits"), QString());
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
