#include "common/board_faults.h"
#include "common/stdout_capture.h"
#include "sim/simulated_board.h"
#include "usb_d/usb_demo_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace usb_d;

namespace {

// A simulated board on its own pseudo-terminal for one test.
struct Bench
{
    explicit Bench(sim::BoardConfig config = {})
        : board(std::move(config))
    {
        QString error;
        if (!board.start(&error))
            qFatal("%s", qPrintable(error));
    }
    sim::SimulatedBoard board;
};

sim::BoardConfig fixedCounts()
{
    sim::BoardConfig config;
    config.counts = std::array<int, 4>{3618, 3619, 3618, 3618};
    return config;
}

sim::BoardConfig withFaults(const sim::BoardFaults &f)
{
    sim::BoardConfig config = fixedCounts();
    config.faults = f;
    return config;
}

} // namespace

class TestBoardLink : public QObject
{
    Q_OBJECT
private slots:
    void commandsOnTheWire();
    void temperatureReadingOfExampleReply();
    void countModeReturnsAsSoonAsBytesAreIn();
    void collectModeLastsOneTimeout();
    void silentDeviceGivesEmptyReplies();
    void lateBytesNeverReachTheNextExchange();
    void shortTemperatureReplies_data();
    void shortTemperatureReplies();
    void calibrationUpload();
    void invalidUtf8IsAFailure();
    void disconnectAfterUnplug();
    void constructorOnHeldPort();
    void constructorOnMissingPort();
    void firmwareRepliesMatchTemplates();
    void portSettingsAfterOpen();
    void permissionDeniedNamesTheFix();
    void boardSimCommandServesUntilStopped_data();
    void boardSimCommandServesUntilStopped();
};

void TestBoardLink::commandsOnTheWire()
{
    Bench bench(fixedCounts());
    UsbDemoBoard board(bench.board.devicePath());
    QCOMPARE(board.led_on().value(), QStringLiteral("LED ON\r\r\nLED is ON\r\n\r\n"));
    QCOMPARE(board.led_off().value(), QStringLiteral("LED OFF\r\r\nLED is OFF\r\n\r\n"));
    QCOMPARE(board.led_toggle(true).value(),
             QStringLiteral("LED TOGGLE - SLOW\r\r\nLED is toggling slowly\r\n\r\n"));
    QCOMPARE(board.led_toggle().value(),
             QStringLiteral("LED TOGGLE - FAST\r\r\nLED is toggling fast\r\n\r\n"));
    QCOMPARE(board.get_flex().value().size(), 25);
    QCOMPARE(board.get_i2c().value().size(), 43);
    QCOMPARE(board.get_calibration().value(),
             (QStringList{"\r\n0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"}));
    QCOMPARE(bench.board.receivedCommandTexts(),
             (QStringList{"LED ON", "LED OFF", "LED TOGGLE - SLOW", "LED TOGGLE - FAST",
                          "GET FLEX MEASUREMENT", "GET HUMIDITY & TEMPERATURE MEASUREMENT",
                          "GET CALIBRATION VALUES"}));
}

void TestBoardLink::temperatureReadingOfExampleReply()
{
    Bench bench(fixedCounts());
    UsbDemoBoard board(bench.board.devicePath());
    QCOMPARE(board.get_temp().value(), (QList<qint64>{3618, 3619, 3618, 3618}));
    QCOMPARE(bench.board.receivedCommandTexts(), QStringList{"GET ALL TEMPERATURE MEASUREMENT"});
}

void TestBoardLink::countModeReturnsAsSoonAsBytesAreIn()
{
    Bench bench(fixedCounts());
    PortHandler port(bench.board.devicePath(), 0.25);
    QElapsedTimer timer;
    timer.start();
    const QByteArray reply = _send_receive(port, QStringLiteral("LED ON\r"), 22);
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(reply, QByteArray("LED ON\r\r\nLED is ON\r\n\r\n"));
    qInfo("one count-mode exchange (LED ON, 22 bytes): %lld ms", elapsed);
    QVERIFY2(elapsed < 200, qPrintable(QString::number(elapsed)));
    QVERIFY(!port.isOpen());
}

void TestBoardLink::collectModeLastsOneTimeout()
{
    Bench bench(fixedCounts());
    PortHandler port(bench.board.devicePath(), 0.25);
    QElapsedTimer timer;
    timer.start();
    // set_cal forces collect mode whatever the count.
    const QByteArray reply = _send_receive(port, QByteArray("GET CALIBRATION VALUES\r"), 10, true);
    const qint64 elapsed = timer.elapsed();
    QVERIFY(reply.endsWith("/0.4/100.7/\r\n"));
    QVERIFY2(elapsed >= 240 && elapsed < 1000, qPrintable(QString::number(elapsed)));
}

void TestBoardLink::silentDeviceGivesEmptyReplies()
{
    Bench bench(withFaults(faults([](auto &f) { f.silent = true; })));
    PortHandler port(bench.board.devicePath(), 0.25);
    for (const int receive : {22, 0}) {
        QElapsedTimer timer;
        timer.start();
        QVERIFY(_send_receive(port, QStringLiteral("LED ON\r"), receive).isEmpty());
        QVERIFY(timer.elapsed() >= 240);
    }
    UsbDemoBoard board(bench.board.devicePath());
    QCOMPARE(board.get_temp().value(), QList<qint64>{});
    QCOMPARE(board.led_on().value(), QString());
    QCOMPARE(board.get_calibration().value(), QStringList{QString()});
}

void TestBoardLink::lateBytesNeverReachTheNextExchange()
{
    Bench bench(withFaults(faults([](auto &f) { f.extra_trailing = "EXTRA BYTES"; })));
    UsbDemoBoard board(bench.board.devicePath());
    QCOMPARE(board.led_on().value(), QStringLiteral("LED ON\r\r\nLED is ON\r\n\r\n"));
    QCOMPARE(board.led_off().value(), QStringLiteral("LED OFF\r\r\nLED is OFF\r\n\r\n"));

    // A reply that comes after the read timeout is cleared away by the next exchange.
    bench.board.setFaults(faults([](auto &f) { f.reply_delay_ms = 350; }));
    QCOMPARE(board.led_on().value(), QString());
    QTest::qWait(200);
    bench.board.setFaults({});
    QCOMPARE(board.led_off().value(), QStringLiteral("LED OFF\r\r\nLED is OFF\r\n\r\n"));
}

void TestBoardLink::shortTemperatureReplies_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("counts");
    const int table[][2] = {{46, 4}, {12, 4}, {11, 4}, {10, 3}, {9, 3}, {8, 2},
                            {7, 2},  {6, 1},  {5, 1},  {4, 0},  {0, 0}};
    for (const auto &row : table)
        QTest::addRow("%d bytes", row[0]) << row[0] << row[1];
}

void TestBoardLink::shortTemperatureReplies()
{
    QFETCH(int, bytes);
    Bench bench(withFaults(faults([bytes](auto &f) { f.truncate_temp_to = bytes; })));
    UsbDemoBoard board(bench.board.devicePath());
    const std::optional<QList<qint64>> counts = board.get_temp();
    QVERIFY(counts);
    QTEST(int(counts->size()), "counts");
}

void TestBoardLink::calibrationUpload()
{
    Bench bench;
    UsbDemoBoard board(bench.board.devicePath());
    // The prompt: no data, or eight numeric zeros.
    const QString prompt =
        QStringLiteral("SET CALIBRATION VALUES\r\r\nSend Calibration Values\r\n\r\n");
    QCOMPARE(std::get<QString>(board.set_calibration().value()), prompt);
    QCOMPARE(std::get<QString>(board.set_calibration(QList<CalibrationItem>(8, 0.0)).value()),
             prompt);
    // Eight texts "0" are an upload, not the prompt.
    const QList<CalibrationItem> zeros(8, QStringLiteral("0"));
    QCOMPARE(std::get<QByteArray>(board.set_calibration(zeros).value()),
             QByteArray("0/0/0/0/0/0/0/0/\r\r\nThanks for the data.\r\n\r\n"));
    QCOMPARE(bench.board.receivedCommandTexts().last(), QStringLiteral("0/0/0/0/0/0/0/0/"));
    QCOMPARE(board.get_calibration().value(),
             (QStringList{"\r\n0", "0", "0", "0", "0", "0", "0", "0"}));

    StdoutCapture out;
    QList<CalibrationItem> mixed(8, QStringLiteral("1"));
    mixed[2] = 1.5;
    QVERIFY(!board.set_calibration(mixed));
    QVERIFY(out.text().contains("must be texts"));
}

void TestBoardLink::invalidUtf8IsAFailure()
{
    Bench bench(withFaults(faults([](auto &f) { f.invalid_utf8_led_on = true; })));
    UsbDemoBoard board(bench.board.devicePath());
    StdoutCapture out;
    QVERIFY(!board.led_on());
    QCOMPARE(out.text(), QByteArray("\nThe reply is not valid UTF-8 text\n"));
}

void TestBoardLink::disconnectAfterUnplug()
{
    Bench bench;
    UsbDemoBoard board(bench.board.devicePath());
    bench.board.unplug();
    StdoutCapture out;
    QVERIFY(board.disconnect());
    const QByteArray text = out.text();
    QVERIFY2(text.startsWith("\nCannot open ") && text.endsWith("\n"), text.constData());
    QVERIFY(!board.usbd.isOpen());
}

void TestBoardLink::constructorOnHeldPort()
{
    Bench bench;
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_helper_hold_port"),
                 {bench.board.devicePath()});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine(), QByteArray("held\n"));

    StdoutCapture out;
    QVERIFY_THROWS_EXCEPTION(SerialError, UsbDemoBoard(bench.board.devicePath()));
    QCOMPARE(out.text(), QByteArray());

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    UsbDemoBoard board(bench.board.devicePath()); // free again
}

void TestBoardLink::constructorOnMissingPort()
{
    QVERIFY_THROWS_EXCEPTION(SerialError,
                             UsbDemoBoard(QStringLiteral("/dev/velmara-no-such-port")));
}

void TestBoardLink::firmwareRepliesMatchTemplates()
{
    // The model, without a terminal: every reply has the length its template gives.
    sim::FirmwareModel model;
    const QList<std::pair<QByteArray, int>> commands{
        {"GET ALL TEMPERATURE MEASUREMENT\r", 46},
        {"GET FLEX MEASUREMENT\r", 25},
        {"GET HUMIDITY & TEMPERATURE MEASUREMENT\r", 43},
        {"LED ON\r", 22},
        {"LED OFF\r", 24},
        {"LED TOGGLE - SLOW\r", 46},
        {"LED TOGGLE - FAST\r", 44},
        {"SET CALIBRATION VALUES\r", 52},
        {"1/2/3/4/5/6/7/8/\r", 17 + 26}};
    for (const auto &[command, length] : commands) {
        const QList<sim::FirmwareAction> actions = model.feed(command, 0.0);
        QCOMPARE(actions.size(), 1);
        QVERIFY2(actions[0].reply.startsWith(command), command.constData());
        QCOMPARE(actions[0].reply.size(), length);
    }
    // A command split across reads is answered once it is whole.
    QVERIFY(model.feed("LED ", 0.0).isEmpty());
    QCOMPARE(model.feed("ON\r", 0.0).size(), 1);
}

void TestBoardLink::portSettingsAfterOpen()
{
    Bench bench(fixedCounts());
    PortHandler port(bench.board.devicePath(), 0.25);
    StdoutCapture out;
    port.open();
    QCOMPARE(out.text(), QByteArray()); // nothing to report
    // The terminal's own settings, read back from the device.
    termios tio{};
    QCOMPARE(::tcgetattr(port.port().handle(), &tio), 0);
    QCOMPARE(::cfgetispeed(&tio), speed_t(B9600));
    QCOMPARE(::cfgetospeed(&tio), speed_t(B9600));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(tio.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
    // A pseudo-terminal has no modem lines: raising DTR and RTS fails there and is no error
    // that a later read would trip over.
    QCOMPARE(port.port().error(), QSerialPort::NoError);
    port.close();
    QCOMPARE(_send_receive(port, QStringLiteral("LED ON\r"), 22),
             QByteArray("LED ON\r\r\nLED is ON\r\n\r\n"));
    bench.board.setFaults(faults([](auto &f) { f.silent = true; }));
    QVERIFY(_send_receive(port, QStringLiteral("LED ON\r"), 22).isEmpty());
}

// A device the user may not open says how to fix it; run as an unprivileged user on a
// terminal only root may open.
void TestBoardLink::permissionDeniedNamesTheFix()
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || setpriv.isEmpty())
        QSKIP("needs root and setpriv to open a port as another user");
    Bench bench;
    const QString device = bench.board.devicePath();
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
    const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
    QVERIFY2(out.startsWith("\nNo permission to open " + device +
                            ": add your user to the dialout group"),
             qPrintable(out));
    QVERIFY2(out.endsWith("\nCannot open " + device + ": Permission denied\n"), qPrintable(out));
}

void TestBoardLink::boardSimCommandServesUntilStopped_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("terminated") << SIGTERM;
    QTest::newRow("interrupted") << SIGINT;
}

// The velmara-board-sim command serves at its link until a stop signal, then removes the link
// and ends normally.
void TestBoardLink::boardSimCommandServesUntilStopped()
{
    QFETCH(int, signal);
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

QTEST_GUILESS_MAIN(TestBoardLink)
#include "tst_board_link.moc"
