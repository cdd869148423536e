// The serial ports as --list-ports shows them, and what asking each for the board finds.
#include "board/port_listing.h"
#include "sim/fake_board.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the text listing of serial ports and the probing that fills in each port's answer. The
// listing rows run against real files and a symbolic link in a temporary folder, so that given
// names and platform ports can be matched by the device they lead to, and the whole text is
// compared. The probe test passes the result of list_ports to probe_ports over simulated ports,
// then reads both the answers and the commands each simulated board received.
class TestPortListing : public QObject
{
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
    void probeAsksEachPortOnce();
};

void TestPortListing::listing_data()
{
    // "DIR/" is a folder holding the devices ttyS0 and ttyACM0 and a link to ttyACM0.
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<QString>("text");
    const QString serial = QStringLiteral("DIR/ttyS0\n"
                                          "  stable name    none\n"
                                          "  USB            not a USB device\n"
                                          "  answer         not asked (--probe asks each port)\n");
    // The block leaves out the port's own heading line, so it serves for DIR/ttyACM0 and for
    // DIR/link alike. The USB numbers are expected as four hex digits: 0x000a shows as 000a.
    const QString usb =
        QStringLiteral("  stable name    DIR/by-id/usb-Velmara_Sensor_Demo_E661-if00\n"
                       "  USB vendor     2e8a Velmara\n"
                       "  USB product    000a Sensor Demo\n"
                       "  serial number  E661\n"
                       "  answer         not asked (--probe asks each port)\n");
    QTest::newRow("the platform's ports, in its order")
        << QStringList{} << serial + QStringLiteral("DIR/ttyACM0\n") + usb;
    // A link the user gives is the device it leads to: listed once, under the given name.
    QTest::newRow("given devices first, in their order; a given link to a platform port is it")
        << QStringList{"DIR/pty - simulated Velmara demo board",
                       "DIR/link - given on the command line"}
        << QStringLiteral("DIR/pty (simulated Velmara demo board)\n"
                          "  stable name    none\n"
                          "  USB            not a USB device\n"
                          "  answer         not asked (--probe asks each port)\n"
                          "DIR/link (given on the command line)\n") +
               usb + serial;
}

void TestPortListing::listing()
{
    QFETCH(QStringList, given);
    QFETCH(QString, text);
    QTemporaryDir dir;
    // The name is taken by value because QString::replace edits in place. It replaces each
    // occurrence, so the same helper turns a single path or a whole expected listing into real
    // paths.
    const auto inDir = [&](QString name) { return name.replace("DIR/", dir.path() + '/'); };
    // The files must exist: canonicalFilePath() returns an empty string for a path that leads
    // nowhere, and the link would then match no platform port.
    for (const char *device : {"DIR/ttyS0", "DIR/ttyACM0"})
        QVERIFY(QFile(inDir(device)).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(inDir("DIR/ttyACM0"), inDir("DIR/link")));
    const QList<PlatformPort> platform{
        {inDir("DIR/ttyS0")},
        {inDir("DIR/ttyACM0"), 0x2e8a, 0x000a, "Velmara", "Sensor Demo", "E661"}};
    // Resolving the path first gives DIR/link and DIR/ttyACM0 the same by-id name.
    const auto stableName = [&](const QString &port) {
        return QFileInfo(port).canonicalFilePath() == inDir("DIR/ttyACM0")
                   ? inDir("DIR/by-id/usb-Velmara_Sensor_Demo_E661-if00")
                   : QString();
    };
    for (QString &entry : given)
        entry = inDir(entry);
    QCOMPARE(port_listing_text(list_ports(given, platform, stableName)), inDir(text));
    QCOMPARE(port_listing_text({}), QStringLiteral("No serial ports.\n"));
}

// Each port hears one "LED ON", as a Start's search would say it; the board that answers hears
// its "LED OFF" and is let go, and a port another program holds hears nothing.
void TestPortListing::probeAsksEachPortOnce()
{
    sim::FakePorts fake;
    sim::BoardConfig silent;
    silent.faults.silent = true;
    for (const char *name : {"board", "silent", "busy", "second board"})
        fake.add(QLatin1String(name),
                 QLatin1String(name) == QLatin1String("silent") ? silent : sim::BoardConfig{});
    // The holder keeps "busy" open until the test ends. Released before probe_ports runs, the port
    // would no longer be in use by another.
    const std::unique_ptr<usb_d::ByteDevice> holder = fake.factory()(QStringLiteral("busy"));
    QString failure;
    QVERIFY(holder->open(failure) == usb_d::ByteDevice::OpenResult::Opened);

    // "missing" was not added to the fake ports, so opening it fails with the system's error text.
    const QStringList names{"board", "silent", "busy", "missing", "second board"};
    QList<ListedPort> ports = list_ports(names, {}, [](const QString &) { return QString(); });
    probe_ports(ports, fake.factory());
    QStringList answers;
    for (const ListedPort &port : ports)
        answers << port.answer;
    QCOMPARE(answers,
             (QStringList{"board found", "no answer in 0.25 s", "in use by another program",
                          "cannot open: No such file or directory", "board found"}));
    for (const char *board : {"board", "second board"}) {
        // Both boards are asked, so the probe does not stop at the first one that answers.
        QCOMPARE(fake.board(board).receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
        QVERIFY(!fake.board(board).isOpen());
    }
    QCOMPARE(fake.board("silent").receivedCommandTexts(), QStringList{"LED ON"});
    QCOMPARE(fake.board("busy").receivedCommandTexts(), QStringList());
}

QTEST_GUILESS_MAIN(TestPortListing)
#include "tst_port_listing.moc"
