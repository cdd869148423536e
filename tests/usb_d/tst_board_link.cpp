// The board link on fake ports: each command's exchange, its timing and its failures.
#include "common/board_faults.h"
#include "common/stdout_capture.h"
#include "sim/fake_board.h"
#include "usb_d/usb_demo_api.h"

#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <thread>

using namespace usb_d;

// Lets the failedStepClosesThePort table hold a whole sim::PortFaults value in one column, since
// Qt Test stores and fetches columns through their meta type. The macro has to stand outside the
// namespaces.
Q_DECLARE_METATYPE(sim::PortFaults)

namespace {

// The name also appears in the expected failure texts, such as "Cannot open A: Permission denied".
const QString port_a = QStringLiteral("A");
// The reply starts with the command and its CR as they were sent, then CR LF, the text and two
// line ends: 7 + 2 + 9 + 4 = 22 bytes. The LED OFF reply is 24 bytes by the same sum, and the
// counts passed to _send_receive in these tests rest on both lengths.
const QByteArray led_on_ack = QByteArrayLiteral("LED ON\r\r\nLED is ON\r\n\r\n");
const QByteArray led_off_reply = QByteArrayLiteral("LED OFF\r\r\nLED is OFF\r\n\r\n");

// Sets the four temperature counts by hand, so a temperature reply can be compared value for
// value. Tests that need a misbehaving board pass their faults through here.
sim::BoardConfig fixedCounts(const sim::BoardFaults &f = {})
{
    sim::BoardConfig config;
    config.counts = std::array<int, 4>{3618, 3619, 3618, 3618};
    config.faults = f;
    return config;
}

// Fake ports with the board on port A; every duration is read on their manual clock.
struct Rig
{
    explicit Rig(const sim::BoardConfig &config = fixedCounts())
        : board(ports.add(port_a, config))
    {}

    // Making the board already opens the port once, so this call throws SerialError if the port
    // cannot be opened. Tests that inject an open failure afterwards must make the board first.
    UsbDemoBoard link(const QString &port = port_a)
    {
        return UsbDemoBoard(port, 0.25, ports.factory());
    }
    // The bare handler, for tests that drive _send_receive themselves and want the exception
    // instead of the printed text. It is not opened here: the exchange does that, or the test
    // calls open().
    PortHandler handler(double timeout_s = 0.25)
    {
        return PortHandler(port_a, timeout_s, ports.factory());
    }
    // Starts at 0 and moves when a test advances the clock or when a read on a fake port waits, so
    // elapsed times can be compared exactly.
    qint64 now() const { return ports.clock().nowMs(); }

    // Must be declared before board: members are initialised in declaration order, and board
    // refers to what ports.add() returns.
    sim::FakePorts ports;
    sim::FakeBoard &board;
};

} // namespace

// Runs the board link against a simulated board on a manual clock, so timeouts cost no real time
// and durations are exact. Most tests build their own Rig, inject faults, run one or more
// exchanges, and then check three things: the result, the commands that reached the board, and
// whether the port was closed again. Lower-level tests call _send_receive and expect SerialError;
// tests of UsbDemoBoard's commands expect an empty optional and a message on standard output.
class TestBoardLink : public QObject
{
    Q_OBJECT
private slots:
    void commandsAndReplies();
    void temperatureReadingOfExampleReply();
    void calibrationReadEndsWithItsReply_data();
    void calibrationReadEndsWithItsReply();
    void exchangeTiming_data();
    void exchangeTiming();
    void silentBoardGivesEmptyResults();
    void clearingDropsStaleBytes();
    void shortTemperatureReplies_data();
    void shortTemperatureReplies();
    void calibrationUpload();
    void invalidUtf8IsAFailure();
    void failedStepClosesThePort_data();
    void failedStepClosesThePort();
    void constructorFailures_data();
    void constructorFailures();
    void boardPulledAtTheNthRead();
    void abortBeforeTheRead();
    void readInFlight_data();
    void readInFlight();
    void firmwareRepliesMatchTemplates();
};

// Sends seven commands through one board object and checks both ends: the value returned and the
// text the board received. The flex and humidity replies are checked by length, 25 and 43 bytes,
// the same lengths firmwareRepliesMatchTemplates expects from the model.
void TestBoardLink::commandsAndReplies()
{
    Rig rig;
    UsbDemoBoard board = rig.link();
    QCOMPARE(board.led_on().value(), QString::fromLatin1(led_on_ack));
    QCOMPARE(board.led_off().value(), QString::fromLatin1(led_off_reply));
    QCOMPARE(board.led_toggle(true).value(),
             QStringLiteral("LED TOGGLE - SLOW\r\r\nLED is toggling slowly\r\n\r\n"));
    QCOMPARE(board.led_toggle().value(),
             QStringLiteral("LED TOGGLE - FAST\r\r\nLED is toggling fast\r\n\r\n"));
    QCOMPARE(board.get_flex().value().size(), 25);
    QCOMPARE(board.get_i2c().value().size(), 43);
    // The echoed command is gone from the first value but the line end after it is not, hence
    // "\r\n0.385". Callers get it that way, and the number parsing has to accept it.
    QCOMPARE(board.get_calibration().value(),
             (QStringList{"\r\n0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"}));
    QCOMPARE(rig.board.receivedCommandTexts(),
             (QStringList{"LED ON", "LED OFF", "LED TOGGLE - SLOW", "LED TOGGLE - FAST",
                          "GET FLEX MEASUREMENT", "GET HUMIDITY & TEMPERATURE MEASUREMENT",
                          "GET CALIBRATION VALUES"}));
    // The constructor's open and one open per exchange; closed between exchanges.
    QCOMPARE(rig.board.opens(), 8);
    QVERIFY(!rig.board.isOpen());
}

void TestBoardLink::temperatureReadingOfExampleReply()
{
    Rig rig;
    UsbDemoBoard board = rig.link();
    QCOMPARE(board.get_temp().value(), (QList<qint64>{3618, 3619, 3618, 3618}));
    QCOMPARE(rig.board.receivedCommandTexts(), QStringList{"GET ALL TEMPERATURE MEASUREMENT"});
}

// Each row gives the packet, the read settings, the board's delay and cut, then the expected bytes
// and duration. A receive count above 0 is count mode, which ends as soon as that many bytes are
// in; 0, or set_cal, is collect mode, which reads until the timeout. A cut_to of -1 leaves replies
// whole.
void TestBoardLink::exchangeTiming_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<int>("receive");
    QTest::addColumn<bool>("set_cal");
    QTest::addColumn<int>("delay_ms");
    QTest::addColumn<double>("timeout_s");
    QTest::addColumn<int>("cut_to");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("elapsed_ms");

    const QByteArray on = "LED ON\r";
    const QByteArray onOff = "LED ON\rLED OFF\r";
    const QByteArray both = led_on_ack + led_off_reply;
    QTest::newRow("count mode ends with the last byte")
        << on << 22 << false << 30 << 0.25 << -1 << led_on_ack << qint64(30);
    QTest::newRow("count mode returns only the count")
        << on << 10 << false << 30 << 0.25 << -1 << led_on_ack.left(10) << qint64(30);
    // Only 12 of the 22 bytes arrive, at 30 ms. The count is never reached, so the read lasts the
    // full 250 ms and still returns what it has.
    QTest::newRow("count mode, a short reply waits out the timeout")
        << on << 22 << false << 30 << 0.25 << 12 << led_on_ack.left(12) << qint64(250);
    QTest::newRow("count mode, a reply after the timeout is not read")
        << on << 22 << false << 300 << 0.25 << -1 << QByteArray() << qint64(250);
    QTest::newRow("count mode, a longer timeout waits for it")
        << on << 22 << false << 300 << 0.5 << -1 << led_on_ack << qint64(300);
    // The replies follow one another, each after its own delay: 22 bytes at 100 ms and 24 more at
    // 200 ms. The count of 46 is reached 50 ms before the timeout.
    QTest::newRow("count mode, both replies in time")
        << onOff << 46 << false << 100 << 0.25 << -1 << both << qint64(200);
    // With 150 ms per reply the second is due at 300 ms. If the first reply restarted the timeout,
    // the read would run to 300 ms and return both; one fixed deadline ends it at 250 ms with the
    // first alone.
    QTest::newRow("count mode, the timeout bounds the whole read")
        << onOff << 46 << false << 150 << 0.25 << -1 << led_on_ack << qint64(250);
    QTest::newRow("collect mode waits out the timeout")
        << on << 0 << false << 30 << 0.25 << -1 << led_on_ack << qint64(250);
    // The count of 10 is ignored when set_cal is true: the whole 22-byte reply comes back, and
    // only after the timeout.
    QTest::newRow("set_cal forces collect mode")
        << on << 10 << true << 30 << 0.25 << -1 << led_on_ack << qint64(250);
    QTest::newRow("collect mode takes replies until the timeout")
        << onOff << 0 << false << 100 << 0.25 << -1 << both << qint64(250);
    QTest::newRow("collect mode, the timeout bounds the whole read")
        << onOff << 0 << false << 150 << 0.25 << -1 << led_on_ack << qint64(250);
}

void TestBoardLink::exchangeTiming()
{
    QFETCH(QByteArray, packet);
    QFETCH(int, receive);
    QFETCH(bool, set_cal);
    QFETCH(int, delay_ms);
    QFETCH(double, timeout_s);
    QFETCH(int, cut_to);

    Rig rig(fixedCounts(faults([&](auto &f) { f.reply_delay_ms = delay_ms; })));
    rig.board.setPortFaults({.cut_replies_to = cut_to});
    // Starts away from zero so that the command's time stamp of 1000 below means something: the
    // packet reached the board at once, and the measured time was spent in the read.
    rig.ports.clock().advance(1000);
    PortHandler handler = rig.handler(timeout_s);

    QTEST(_send_receive(handler, packet, receive, set_cal), "reply");
    QTEST(rig.now() - 1000, "elapsed_ms");
    QCOMPARE(rig.board.receivedCommands().first().time_ms, qint64(1000));
    QVERIFY(!rig.board.isOpen());
}

// The read is meant to end early, on the eighth "/" followed by CR LF at the end of the bytes
// received. The other two rows miss that ending, once because the reply is cut to 40 bytes and
// once because "xy" follows it, and so last the whole 250 ms.
void TestBoardLink::calibrationReadEndsWithItsReply_data()
{
    QTest::addColumn<int>("cut_to");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<qint64>("elapsed_ms");
    QTest::newRow("the eighth value's / and CR LF end the read")
        << -1 << QByteArray() << qint64(48);
    QTest::newRow("a reply cut short waits out the timeout") << 40 << QByteArray() << qint64(250);
    QTest::newRow("a reply that does not end so waits out the timeout")
        << -1 << QByteArray("xy") << qint64(250);
}

void TestBoardLink::calibrationReadEndsWithItsReply()
{
    QFETCH(int, cut_to);
    QFETCH(QByteArray, extra);
    Rig rig(fixedCounts(faults([&](auto &f) {
        f.reply_delay_ms = 48;
        f.extra_trailing = extra;
    })));
    rig.board.setPortFaults({.cut_replies_to = cut_to});
    UsbDemoBoard board = rig.link();
    const qint64 start = rig.now();
    const std::optional<QStringList> values = board.get_calibration();
    QTEST(rig.now() - start, "elapsed_ms");
    QVERIFY(values);
    QCOMPARE(rig.board.receivedCommandTexts(), QStringList{"GET CALIBRATION VALUES"});
    // The first value is skipped because it still carries the line end after the echo. A cut reply
    // has to give a list too, but its contents are not checked.
    if (cut_to < 0)
        QCOMPARE(values->mid(1),
                 (QStringList{"100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"}));
}

// Silence is not a failure: each call returns a value, and each costs exactly one 250 ms timeout,
// hence 250, 500 and 750 on the clock.
void TestBoardLink::silentBoardGivesEmptyResults()
{
    Rig rig(fixedCounts(faults([](auto &f) { f.silent = true; })));
    UsbDemoBoard board = rig.link();
    QCOMPARE(board.get_temp().value(), QList<qint64>{});
    QCOMPARE(rig.now(), qint64(250));
    QCOMPARE(board.led_on().value(), QString());
    QCOMPARE(rig.now(), qint64(500));
    // No text still gives a list of one empty string, not an empty list. Code that checks for
    // missing calibration must count the fields instead of testing for emptiness.
    QCOMPARE(board.get_calibration().value(), QStringList{QString()});
    QCOMPARE(rig.now(), qint64(750));
}

void TestBoardLink::clearingDropsStaleBytes()
{
    // Bytes past the count stay in the port until the next exchange clears them.
    Rig rig(fixedCounts(faults([](auto &f) { f.extra_trailing = "EXTRA BYTES"; })));
    UsbDemoBoard board = rig.link();
    QCOMPARE(board.led_on().value(), QString::fromLatin1(led_on_ack));
    QCOMPARE(board.led_off().value(), QString::fromLatin1(led_off_reply));

    // A reply that comes after the read timeout lands in the closed port, and is cleared too.
    rig.board.setFaults(faults([](auto &f) { f.reply_delay_ms = 350; }));
    QCOMPARE(board.led_on().value(), QString());
    // The reply is due 350 ms after its command and the read gave up at 250 ms, so another 200 ms
    // bring it into the closed port before the next exchange starts.
    rig.ports.clock().advance(200);
    rig.board.setFaults({});
    QCOMPARE(board.led_off().value(), QString::fromLatin1(led_off_reply));
}

// The rows follow from dropping the last four bytes and decoding at most eight before them in
// pairs, where a single leftover byte counts as one more value. So 11 bytes leave 7 and give 4
// counts, 8 leave 4 and give 2, and 4 leave none.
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
    Rig rig(fixedCounts(faults([bytes](auto &f) { f.truncate_temp_to = bytes; })));
    UsbDemoBoard board = rig.link();
    const std::optional<QList<qint64>> counts = board.get_temp();
    // A short reply still yields a list, so a caller that needs four channels has to check the
    // size itself.
    QVERIFY(counts);
    QTEST(int(counts->size()), "counts");
}

// The type held by the result tells the two uses apart: a QString is the board's prompt, a
// QByteArray is its answer to uploaded values. Whether the items are numbers or texts decides
// which is sent, even when they all stand for zero.
void TestBoardLink::calibrationUpload()
{
    Rig rig;
    UsbDemoBoard board = rig.link();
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
    QCOMPARE(rig.board.receivedCommandTexts().last(), QStringLiteral("0/0/0/0/0/0/0/0/"));
    // Reading the values back shows that the board stored the upload, replacing the ones it
    // started with.
    QCOMPARE(board.get_calibration().value(),
             (QStringList{"\r\n0", "0", "0", "0", "0", "0", "0", "0"}));

    StdoutCapture out;
    // One number among seven texts is neither the prompt nor an upload, so the call prints a
    // message and returns no value.
    QList<CalibrationItem> mixed(8, QStringLiteral("1"));
    mixed[2] = 1.5;
    QVERIFY(!board.set_calibration(mixed));
    QVERIFY(out.text().contains("must be texts"));
}

// The reply arrives in full, but turning it into text fails. That is reported like a port failure:
// a printed line and an empty optional, instead of text with replacement characters.
void TestBoardLink::invalidUtf8IsAFailure()
{
    Rig rig(fixedCounts(faults([](auto &f) { f.invalid_utf8_led_on = true; })));
    UsbDemoBoard board = rig.link();
    StdoutCapture out;
    QVERIFY(!board.led_on());
    QCOMPARE(out.text(), QByteArray("\nThe reply is not valid UTF-8 text\n"));
}

// One row for each step of an exchange, in the order the steps run. The byte count shows how far
// it got: 0 until the write succeeds, then 7 for "LED ON\r" when the read is what fails.
void TestBoardLink::failedStepClosesThePort_data()
{
    QTest::addColumn<sim::PortFaults>("faults");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("bytes_sent");

    QTest::newRow("open") << sim::PortFaults{.open_failure = "Permission denied"}
                          << "Cannot open A: Permission denied" << qint64(0);
    QTest::newRow("clear") << sim::PortFaults{.clear_failure = "Broken pipe"}
                           << "Clearing A failed: Broken pipe" << qint64(0);
    QTest::newRow("write") << sim::PortFaults{.write_failure = "Broken pipe"}
                           << "Writing to A failed: Broken pipe" << qint64(0);
    QTest::newRow("read") << sim::PortFaults{.read_failure = "Input/output error"}
                          << "Reading from A failed: Input/output error" << qint64(7);
}

void TestBoardLink::failedStepClosesThePort()
{
    // This local variable hides the faults() helper, which is why the call below needs the leading
    // "::".
    QFETCH(sim::PortFaults, faults);
    // The reply takes its time, so the exchange waits for it.
    Rig rig(fixedCounts(::faults([](auto &f) { f.reply_delay_ms = 30; })));
    PortHandler handler = rig.handler();
    UsbDemoBoard board = rig.link();
    // Set after the board was made, because the constructor opens the port and the "open" row
    // would otherwise throw there, outside the try block.
    rig.board.setPortFaults(faults);
    try {
        _send_receive(handler, QByteArray("LED ON\r"), 22);
        QFAIL("the exchange did not fail");
    } catch (const SerialError &failure) {
        // Closed before the failure reached this handler's owner.
        QVERIFY(!rig.board.isOpen());
        QTEST(QString::fromUtf8(failure.what()), "message");
    }
    // Has to be checked before get_temp() below, which in the "read" row sends a command of its
    // own and adds to the total.
    QTEST(rig.board.bytesReceived(), "bytes_sent");

    // The board layer reports the same failure on standard output instead.
    StdoutCapture out;
    QVERIFY(!board.get_temp());
    QFETCH(QString, message);
    QCOMPARE(out.text(), "\n" + message.toUtf8() + "\n");
}

void TestBoardLink::constructorFailures_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a port of this machine") << "B"
                                                << ""
                                                << "Cannot open B: No such file or directory";
    QTest::newRow("open refused") << "A"
                                  << "refused"
                                  << "Cannot open A: Permission denied";
    QTest::newRow("in use") << "A"
                            << "in use"
                            << "Cannot open A: in use by another program";
    QTest::newRow("unplugged") << "A"
                               << "unplugged"
                               << "Cannot open A: No such file or directory";
}

// A board that cannot open its port must not come into being: the constructor throws, and prints
// nothing, unlike the commands, which print and return no value.
void TestBoardLink::constructorFailures()
{
    QFETCH(QString, port);
    QFETCH(QString, fault);
    Rig rig;
    // Made for each row but opened only for "in use", where it stays open until the test ends and
    // so plays the other program.
    PortHandler holder = rig.handler();
    if (fault == "refused")
        rig.board.setPortFaults({.open_failure = "Permission denied"});
    else if (fault == "in use")
        holder.open();
    else if (fault == "unplugged")
        rig.board.unplug();

    StdoutCapture out;
    try {
        UsbDemoBoard board = rig.link(port);
        QFAIL("the board was made");
    } catch (const SerialError &failure) {
        QTEST(QString::fromUtf8(failure.what()), "message");
    }
    QCOMPARE(out.text(), QByteArray());
}

// Each temperature exchange makes one read here, and the board counts reads across links, so the
// third exchange is the one that loses the board even though each uses a new UsbDemoBoard.
void TestBoardLink::boardPulledAtTheNthRead()
{
    Rig rig(fixedCounts(faults([](auto &f) { f.unplug_at_read = 3; })));
    QVERIFY(rig.link().get_temp());
    QVERIFY(rig.link().get_temp());
    UsbDemoBoard board = rig.link();
    {
        StdoutCapture out;
        QVERIFY(!board.get_temp());
        QCOMPARE(out.text(), QByteArray("\nReading from A failed: Input/output error\n"));
    }
    QVERIFY(rig.board.unplugged());
    QVERIFY(!rig.board.isOpen());

    // The release still closes the port and succeeds, after reporting the lost board.
    StdoutCapture out;
    QVERIFY(board.disconnect());
    QCOMPARE(out.text(), QByteArray("\nCannot open A: No such file or directory\n"));
    // Three commands arrived, the last one included, since the board went away during the read
    // that followed it. The release added none.
    QCOMPARE(rig.board.receivedCommandTexts(),
             QStringList(3, QStringLiteral("GET ALL TEMPERATURE MEASUREMENT")));
}

void TestBoardLink::abortBeforeTheRead()
{
    Rig rig(fixedCounts(faults([](auto &f) { f.reply_delay_ms = 30; })));
    PortHandler handler = rig.handler();
    std::atomic<bool> abort{true};
    // The handler keeps the pointer, so clearing the variable further down takes effect without
    // another call.
    handler.setAbortFlag(&abort);
    // The packet still leaves; the read takes what is there and does not wait.
    QCOMPARE(_send_receive(handler, QByteArray("LED ON\r"), 22), QByteArray());
    QCOMPARE(rig.board.receivedCommandTexts(), QStringList{"LED ON"});
    QCOMPARE(rig.now(), qint64(0));

    // Later, without the flag, the exchange waits for its reply (the stale one is cleared).
    abort = false;
    // The first reply was due at 30 ms and now lies in the port. The second exchange starts at 100
    // ms, clears it and gets its own reply at 130 ms; returning the stale one would have left the
    // clock at 100.
    rig.ports.clock().advance(100);
    QCOMPARE(_send_receive(handler, QByteArray("LED ON\r"), 22), led_on_ack);
    QCOMPARE(rig.now(), qint64(130));
}

// The optional separates two endings: an aborted read gives an empty list and no message, a lost
// board gives no value and a printed failure.
void TestBoardLink::readInFlight_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::optional<QList<qint64>>>("result");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<qint64>("now"); // ms on the manual clock when the read ended

    QTest::newRow("reply released")
        << "release" << std::optional(QList<qint64>{3618, 3619, 3618, 3618}) << QByteArray()
        << qint64(0);
    // The reading thread was held up past the deadline while the reply came in: it is read.
    QTest::newRow("reply in when the deadline has passed")
        << "late" << std::optional(QList<qint64>{3618, 3619, 3618, 3618}) << QByteArray()
        << qint64(1000);
    QTest::newRow("read aborted") << "abort" << std::optional(QList<qint64>{}) << QByteArray()
                                  << qint64(0);
    QTest::newRow("board unplugged")
        << "unplug" << std::optional<QList<qint64>>()
        << QByteArray("\nReading from A failed: Input/output error\n") << qint64(0);
}

void TestBoardLink::readInFlight()
{
    QFETCH(QString, action);
    Rig rig;
    UsbDemoBoard board = rig.link();
    std::atomic<bool> abort{false};
    board.usbd.setAbortFlag(&abort);
    // Must come before the worker starts, so that its read is still waiting when the action is
    // taken.
    rig.board.holdReplies(true);

    StdoutCapture out;
    // Written by the worker and read here only after join(), so it needs no lock.
    std::optional<QList<qint64>> result;
    std::thread worker([&] { result = board.get_temp(); });
    // A failing check must not leave the worker in its read.
    const auto finish = qScopeGuard([&] {
        // False on the normal path, where the test has joined already. After a failed check it is
        // true, and destroying a std::thread that is still joinable would end the program, so the
        // guard frees the read and joins first.
        if (worker.joinable()) {
            rig.board.unplug();
            worker.join();
        }
    });
    // Waits until the command has reached the board; acting earlier could abort or unplug before
    // the exchange was under way.
    QTRY_COMPARE(rig.board.receivedCommandTexts().size(), 1);
    // The clock moves while the reply is still held, so the 250 ms deadline is long past when the
    // reply is let go below.
    if (action == "late")
        rig.ports.clock().advance(1000);
    if (action == "release" || action == "late")
        rig.board.holdReplies(false);
    else if (action == "abort")
        abort = true;
    else
        rig.board.unplug();
    worker.join();

    QTEST(result, "result");
    QTEST(out.text(), "output");
    // Held, the read let no time pass: neither the abort nor the unplug waited for the timeout.
    QTEST(rig.now(), "now");
    QVERIFY(!rig.board.isOpen());
}

void TestBoardLink::firmwareRepliesMatchTemplates()
{
    // The model, without a port: every reply has the length its template gives.
    sim::FirmwareModel model;
    // Lengths include the echoed command. The last is written as a sum: 17 bytes of values with
    // their CR, then 26 for the line ends and the text "Thanks for the data.".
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
    // The earlier "LED " gave no action but was kept, so these three bytes complete the command.
    QCOMPARE(model.feed("ON\r", 0.0).size(), 1);
}

QTEST_GUILESS_MAIN(TestBoardLink)
#include "tst_board_link.moc"
