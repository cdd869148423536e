// The platform serial port against the simulated board on a pseudo-terminal.
#include "common/board_faults.h"
#include "common/default_hang_up.h"
#include "common/stdout_capture.h"
#include "sim/simulated_board.h"
#include "usb_d/usb_demo_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace usb_d;

namespace {

// A simulated board on its own pseudo-terminal for one test: the platform's serial port code
// talks to it as to a USB board.
struct Bench
{
    explicit Bench(const sim::BoardFaults &f = {})
    {
        sim::BoardConfig config;
        config.counts = std::array<int, 4>{3618, 3619, 3618, 3618};
        config.faults = f;
        board = std::make_unique<sim::SimulatedBoard>(config);
        QString error;
        if (!board->start(&error))
            qFatal("%s", qPrintable(error));
    }
    QString path() const { return board->devicePath(); }
    std::unique_ptr<sim::SimulatedBoard> board;
};

} // namespace

class TestSerialPort : public QObject
{
    Q_OBJECT
private slots:
    void lineSettingsAfterOpen();
    void commandsEndToEnd();
    void silentBoard();
    void boardPulledMidRead();
    void unpluggedNameStaysUnused();
    void constructorOnHeldPort();
    void constructorOnMissingPort();
    void permissionDeniedNamesTheFix();
    void boardSimCommandServesUntilStopped_data();
    void boardSimCommandServesUntilStopped();
    void boardSimLinkTakesOnlyAFreePath_data();
    void boardSimLinkTakesOnlyAFreePath();
};

void TestSerialPort::lineSettingsAfterOpen()
{
    Bench bench;
    // Leave the terminal as another program might have: 19200 baud, 7E2, both flow controls.
    const int fd = ::open(qPrintable(bench.path()), O_RDWR | O_NOCTTY);
    QVERIFY(fd >= 0);
    termios tio{};
    QCOMPARE(::tcgetattr(fd, &tio), 0);
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
    tio.c_iflag |= IXON | IXOFF;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    QCOMPARE(::tcsetattr(fd, TCSANOW, &tio), 0);

    PortHandler port(bench.path(), 0.25);
    StdoutCapture out;
    port.open();
    QCOMPARE(out.text(), QByteArray()); // nothing to report
    QCOMPARE(::tcgetattr(fd, &tio), 0);
    port.close();
    ::close(fd);

    QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(::cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));

    // A pseudo-terminal has no modem lines: raising DTR and RTS fails there and leaves no error
    // that a later read would trip over, whether the reply comes or not.
    QCOMPARE(_send_receive(port, QStringLiteral("LED ON\r"), 22),
             QByteArray("LED ON\r\r\nLED is ON\r\n\r\n"));
    bench.board->setFaults(faults([](auto &f) { f.silent = true; }));
    QVERIFY(_send_receive(port, QStringLiteral("LED ON\r"), 22).isEmpty());
}

void TestSerialPort::commandsEndToEnd()
{
    Bench bench;
    UsbDemoBoard board(bench.path());
    QCOMPARE(board.led_on().value(), QStringLiteral("LED ON\r\r\nLED is ON\r\n\r\n"));
    QCOMPARE(board.get_temp().value(), (QList<qint64>{3618, 3619, 3618, 3618}));
    QCOMPARE(board.get_calibration().value(),
             (QStringList{"\r\n0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"}));
    QVERIFY(board.disconnect());
    QVERIFY(!board.usbd.isOpen());
    QCOMPARE(bench.board->receivedCommandTexts(),
             (QStringList{"LED ON", "GET ALL TEMPERATURE MEASUREMENT", "GET CALIBRATION VALUES",
                          "LED OFF"}));
}

void TestSerialPort::silentBoard()
{
    // The read timeout ends a read that gets nothing, in both modes.
    Bench bench(faults([](auto &f) { f.silent = true; }));
    UsbDemoBoard board(bench.path());
    QCOMPARE(board.get_temp().value(), QList<qint64>{});
    QCOMPARE(board.get_calibration().value(), QStringList{QString()});
    QCOMPARE(bench.board->receivedCommandTexts(),
             (QStringList{"GET ALL TEMPERATURE MEASUREMENT", "GET CALIBRATION VALUES"}));
}

void TestSerialPort::boardPulledMidRead()
{
    Bench bench(faults([](auto &f) { f.unplug_at_read = 1; }));
    UsbDemoBoard board(bench.path());
    {
        StdoutCapture out;
        QVERIFY(!board.get_temp());
        const QByteArray text = out.text();
        QVERIFY2(text.startsWith("\nReading from " + bench.path().toUtf8() + " failed: ") &&
                     text.endsWith("\n"),
                 text.constData());
    }
    QVERIFY(!board.usbd.isOpen());

    StdoutCapture out;
    QVERIFY(board.disconnect());
    const QByteArray text = out.text();
    QVERIFY2(text.startsWith("\nCannot open ") && text.endsWith("\n"), text.constData());
    QVERIFY(!board.usbd.isOpen());
}

namespace {

// Whether a new terminal would be given `path`: the kernel hands out the lowest free number, so
// taking terminals until one numbers past it reaches it if it is free.
bool terminalNameIsFree(const QString &path)
{
    const QString prefix = QStringLiteral("/dev/pts/");
    bool numbered = false;
    const int wanted = path.mid(prefix.size()).toInt(&numbered);
    if (!path.startsWith(prefix) || !numbered)
        return false;
    QList<int> taken;
    bool free = false;
    for (int i = 0; i <= wanted; ++i) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            break;
        taken << master << slave;
        const int number = QString::fromLocal8Bit(name).mid(prefix.size()).toInt();
        if (number >= wanted) {
            free = number == wanted;
            break;
        }
    }
    for (int fd : taken)
        ::close(fd);
    return free;
}

} // namespace

void TestSerialPort::unpluggedNameStaysUnused()
{
    // While a board is away its device name is nobody's: a port list that still names it
    // reaches no other board (another test's, running at the same time).
    Bench bench;
    const QString away = bench.path();
    bench.board->unplug();
    QVERIFY(!QFile::exists(away));
    Bench other;
    QVERIFY(other.path() != away);
    QVERIFY_THROWS_EXCEPTION(SerialError, UsbDemoBoard{away});
    QVERIFY(other.board->receivedCommandTexts().isEmpty());

    // Nor once it is back under a new name: the window may still try the old one first.
    QVERIFY(bench.board->plugIn());
    QVERIFY(bench.path() != away);
    QVERIFY(!terminalNameIsFree(away));
}

void TestSerialPort::constructorOnHeldPort()
{
    Bench bench;
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_helper_hold_port"),
                 {bench.path()});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    StdoutCapture out;
    QVERIFY_THROWS_EXCEPTION(SerialError, UsbDemoBoard(bench.path()));
    QCOMPARE(out.text(), QByteArray());

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    UsbDemoBoard board(bench.path()); // free again
}

void TestSerialPort::constructorOnMissingPort()
{
    // The same words as the fake ports use for a name that is not there.
    try {
        UsbDemoBoard board(QStringLiteral("/dev/velmara-no-such-port"));
        QFAIL("the board was made");
    } catch (const SerialError &failure) {
        QCOMPARE(
            QString::fromUtf8(failure.what()),
            QStringLiteral("Cannot open /dev/velmara-no-such-port: No such file or directory"));
    }
}

// A device the user may not open says how to fix it; run as an unprivileged user on a
// terminal only root may open.
void TestSerialPort::permissionDeniedNamesTheFix()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to open a port as another user");
    Bench bench;
    const QString device = bench.path();
    QCOMPARE(::chmod(QFile::encodeName(device).constData(), 0600), 0);
    // The build tree may be closed to other users: the helper runs from a folder they can enter.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("open_port"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/tst_helper_open_port", program));
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    QProcess helper;
    helper.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", program, device});
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitCode(), 0);
    // The reason first, then the fix, in the one line a search reports for the port.
    QCOMPARE(QString::fromLocal8Bit(helper.readAllStandardOutput()),
             "Cannot open " + device +
                 ": Permission denied (add your user to the dialout group: sudo usermod -aG "
                 "dialout $USER, then log in again)\n");
}

void TestSerialPort::boardSimCommandServesUntilStopped_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("terminated") << SIGTERM;
    QTest::newRow("interrupted") << SIGINT;
    QTest::newRow("hung up") << SIGHUP;
}

// The velmara-board-sim command serves at its link until a stop signal, then removes the link
// and ends normally.
void TestSerialPort::boardSimCommandServesUntilStopped()
{
    QFETCH(int, signal);
    const DefaultHangUp hangUp;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board0"));
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmara-board-sim"),
              {QStringLiteral("--link"), link});
    QVERIFY(sim.waitForReadyRead(5000));
    QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(sim.readLine()).trimmed());
    {
        UsbDemoBoard board(link);
        QCOMPARE(board.led_on().value(), QStringLiteral("LED ON\r\r\nLED is ON\r\n\r\n"));
    }
    QCOMPARE(::kill(pid_t(sim.processId()), signal), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(link));
}

void TestSerialPort::boardSimLinkTakesOnlyAFreePath_data()
{
    QTest::addColumn<QString>("there"); // what is at the link's path before the start
    QTest::addColumn<bool>("taken");
    QTest::newRow("nothing") << "nothing" << true;
    // A board killed before it could remove its link leaves one to a terminal that is gone.
    QTest::newRow("a dangling link to a terminal") << "dangling terminal link" << true;
    QTest::newRow("a regular file") << "file" << false;
    QTest::newRow("a directory") << "directory" << false;
    QTest::newRow("a link to another file") << "file link" << false;
    QTest::newRow("a link to a live terminal") << "live terminal link" << false;
}

// --link is made as `ln -s` without -f makes a link: what is at the path stays as it was, unless
// it is a link that a board killed earlier left behind.
void TestSerialPort::boardSimLinkTakesOnlyAFreePath()
{
    QFETCH(QString, there);
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board0"));
    const QString other = dir.filePath(QStringLiteral("notes.txt"));
    const QByteArray notes = "notes kept for years\n";
    QFile file(there == QLatin1String("file") ? link : other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(notes);
    file.close();
    Bench live;
    QString target; // where the link at the path leads before the start
    if (there == QLatin1String("directory"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("board0")));
    else if (there == QLatin1String("dangling terminal link"))
        target = QStringLiteral("/dev/pts/99999"); // above any kernel's terminal count
    else if (there == QLatin1String("file link"))
        target = other;
    else if (there == QLatin1String("live terminal link"))
        target = live.path();
    if (!target.isEmpty())
        QVERIFY(QFile::link(target, link));

    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/velmara-board-sim"),
              {QStringLiteral("--link"), link});
    if (taken) {
        QVERIFY(sim.waitForReadyRead(5000));
        QCOMPARE(QFileInfo(link).symLinkTarget(), QString::fromLocal8Bit(sim.readLine()).trimmed());
        QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    }
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), taken ? 0 : 1);
    if (taken) {
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        return;
    }
    QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(err.contains(link), qPrintable(err));
    if (there == QLatin1String("directory")) {
        QVERIFY(QFileInfo(link).isDir() && !QFileInfo(link).isSymLink());
    } else if (there == QLatin1String("file")) {
        QVERIFY(!QFileInfo(link).isSymLink());
    } else {
        QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    }
    QFile kept(file.fileName());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), notes);
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
