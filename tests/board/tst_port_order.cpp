// The order discovery tries ports in, and the name a port is remembered by between launches.
#include "board/port_order.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Checks the order in which candidate ports are tried, the name under which a port is kept, and
// how a kept name is turned back into a port to try. The table-driven tests feed each function
// plain lists, a set of USB names and a stable-name callback, so no real device is needed. The
// last test joins remember_port and remembered_port through the program's own settings, redirected
// to a temporary folder, and shows what a session that leaves the port alone may change.
class TestPortOrder : public QObject
{
    Q_OBJECT
private slots:
    void discoveryOrder_data();
    void discoveryOrder();
    void portToRemember_data();
    void portToRemember();
    void rememberedPort_data();
    void rememberedPort();
    void simulatedSessionLeavesOnlyThePort();
};

void TestPortOrder::discoveryOrder_data()
{
    QTest::addColumn<QString>("answeredLast");
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("platform");
    QTest::addColumn<QStringList>("usb");
    QTest::addColumn<QStringList>("order");
    // Entries read "name - description", while the expected order holds bare names.
    const QStringList platform{"ttyS0 - serial", "ttyS1 - serial", "ttyACM0 - demo board",
                               "ttyUSB0 - adapter"};
    const QStringList usb{"ttyACM0", "ttyUSB0"};
    // The USB ports move ahead of ttyS0 and ttyS1, and the platform's order holds within each
    // group.
    QTest::newRow("nothing remembered") << "" << QStringList{} << "" << platform << usb
                                        << QStringList{"ttyACM0", "ttyUSB0", "ttyS0", "ttyS1"};
    // ttyUSB0 moves to the front and is left out of its later place, so four platform ports still
    // make four tries.
    QTest::newRow("remembered first, once") << "" << QStringList{} << "ttyUSB0" << platform << usb
                                            << QStringList{"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"};
    // The port the user names is the port the user means, whatever an earlier launch found.
    QTest::newRow("given before the remembered port, in their order")
        << "" << QStringList{"/tmp/b - given", "/tmp/a - given"} << "ttyUSB0" << platform << usb
        << QStringList{"/tmp/b", "/tmp/a", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"};
    // /tmp/a was given second but answered last, so it overtakes /tmp/b and is not tried again in
    // its given place.
    QTest::newRow("answered in this launch: first of all")
        << "/tmp/a" << QStringList{"/tmp/b - given", "/tmp/a - given"} << "ttyUSB0" << platform
        << usb << QStringList{"/tmp/a", "/tmp/b", "ttyUSB0", "ttyACM0", "ttyS0", "ttyS1"};
    // ttyUSB7 is still tried though the platform does not list it. With no USB names the
    // platform's own order stands, less ttyS1, which was given and has already been tried.
    QTest::newRow("remembered port no longer listed")
        << "" << QStringList{"ttyS1"} << "ttyUSB7" << platform << QStringList{}
        << QStringList{"ttyS1", "ttyUSB7", "ttyS0", "ttyACM0", "ttyUSB0"};
}

void TestPortOrder::discoveryOrder()
{
    QFETCH(QString, answeredLast);
    QFETCH(QStringList, given);
    QFETCH(QString, remembered);
    QFETCH(QStringList, platform);
    QFETCH(QStringList, usb);
    // A QSet has no dependable order, so the order among USB ports has to come from the platform
    // list.
    QTEST(discovery_order(answeredLast, given, remembered, platform,
                          QSet<QString>(usb.begin(), usb.end())),
          "order");
}

void TestPortOrder::portToRemember_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("stable"); // the platform's stable name of it, if any
    QTest::addColumn<QString>("remembered");
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-Velmara_Sensor_Demo_42-if00");
    QTest::newRow("USB serial with a by-id link") << "ttyACM0" << byId << byId;
    QTest::newRow("the by-id link itself") << byId << byId << byId;
    QTest::newRow("USB serial without a stable name") << "ttyUSB0"
                                                      << ""
                                                      << "ttyUSB0";
    // The set holds the short name ttyUSB0, yet the full path matches it and is kept in the form
    // it was given.
    QTest::newRow("USB serial by its path") << "/dev/ttyUSB0"
                                            << ""
                                            << "/dev/ttyUSB0";
    QTest::newRow("pseudo-terminal") << "/dev/pts/3"
                                     << ""
                                     << "";
    QTest::newRow("a port the platform lists as no USB device") << "ttyS0"
                                                                << ""
                                                                << "";
}

void TestPortOrder::portToRemember()
{
    QFETCH(QString, port);
    QFETCH(QString, stable);
    const QSet<QString> usb{"ttyACM0", "ttyUSB0"};
    // The callback ignores the port it is asked about and hands back the row's stable name.
    QTEST(port_to_remember(port, usb, [&](const QString &) { return stable; }), "remembered");
}

void TestPortOrder::rememberedPort_data()
{
    // "DIR/" is a temporary folder holding a file ttyACM7, a link to it and a dangling link.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("tried");
    QTest::newRow("nothing remembered") << ""
                                        << "";
    // The link's target is what gets tried, not the link itself.
    QTest::newRow("a stable link, resolved") << "DIR/link"
                                             << "DIR/ttyACM7";
    QTest::newRow("a link that leads nowhere") << "DIR/dangling"
                                               << "";
    // The USB set passed below holds only ttyUSB0; the stored path counts as listed and comes back
    // with its /dev/ prefix.
    QTest::newRow("a USB serial device still listed") << "/dev/ttyUSB0"
                                                      << "/dev/ttyUSB0";
    QTest::newRow("a USB serial device no longer listed") << "ttyUSB3"
                                                          << "";
    QTest::newRow("a pseudo-terminal kept by an older launch") << "/dev/pts/0"
                                                               << "";
}

void TestPortOrder::rememberedPort()
{
    QFETCH(QString, stored);
    QFETCH(QString, tried);
    QTemporaryDir dir;
    const auto inDir = [&](QString name) { return name.replace("DIR/", dir.path() + '/'); };
    QVERIFY(QFile(inDir("DIR/ttyACM7")).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(inDir("DIR/ttyACM7"), inDir("DIR/link")));
    // A symbolic link can be made to a name that does not exist, which is how the dangling one
    // comes about.
    QVERIFY(QFile::link(inDir("DIR/gone"), inDir("DIR/dangling")));
    // An INI file inside the temporary folder keeps this test away from the user's own settings.
    QSettings settings(inDir("DIR/s.ini"), QSettings::IniFormat);
    // Names without "DIR/" pass through inDir unchanged, so ttyUSB3 is stored exactly as written.
    settings.setValue(REMEMBERED_PORT_KEY, inDir(stored));
    QCOMPARE(remembered_port(settings, {"ttyUSB0"}), inDir(tried));
}

// A session on the simulated board keeps every setting as any session does, but neither tries
// nor changes the port the board last answered on.
void TestPortOrder::simulatedSessionLeavesOnlyThePort()
{
    QTemporaryDir config;
    // setPath affects only QSettings objects made after it, so it has to come before the first
    // program_settings() call.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    const QSet<QString> usb{"ttyUSB0", "ttyACM0"};
    const auto none = [](const QString &) { return QString(); };
    // With no stable name to be had, the port's own name ttyUSB0 is what gets stored.
    remember_port(*program_settings(), "ttyUSB0", usb, none);

    const std::shared_ptr<QSettings> simulated = program_settings(RememberedPort::LeftAlone);
    QCOMPARE(remembered_port(*simulated, usb), QString());
    // ttyACM0 is in the USB set, so nothing about the port itself keeps it from being remembered;
    // only the kind of settings does.
    remember_port(*simulated, "ttyACM0", usb, none);
    simulated->setValue(QStringLiteral("run/resume_when_back"), true);
    // Pending changes are written out here so that the settings opened below can read them.
    simulated->sync();

    for (const RememberedPort port : {RememberedPort::Used, RememberedPort::LeftAlone}) {
        const std::shared_ptr<QSettings> next = program_settings(port);
        QVERIFY(next->value(QStringLiteral("run/resume_when_back")).toBool());
        // The value is read by its key, past remembered_port: it is still stored under both kinds
        // of settings, even though remembered_port gave nothing for the simulated session.
        QCOMPARE(next->value(REMEMBERED_PORT_KEY).toString(), QStringLiteral("ttyUSB0"));
    }
    QCOMPARE(remembered_port(*program_settings(), usb), QStringLiteral("ttyUSB0"));
}

QTEST_GUILESS_MAIN(TestPortOrder)
#include "tst_port_order.moc"
