/*
 * Runs the window against simulated boards and checks how it finds a board, fetches the
 * calibration and says goodbye at exit. AppFixture builds the window with one port per board
 * configuration and lets the startup probe run, so the boards have already received commands when
 * a test body begins. Tests then call the demo object directly and compare the commands each board
 * recorded, the popups under the window and the error flag. A test that counts commands from its
 * own call on has to clear the earlier record first.
 */
#include "common/app_fixture.h"
#include "error_popup_window.h"
#include "usb_d/usb_demo_api.h"

#include <QPlainTextEdit>

#include <QElapsedTimer>

namespace {

// Has a port that can be opened but gives no acknowledgement, so discovery has to move on.
sim::BoardConfig silentBoard()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.silent = true;
    return config;
}

// The search covers the window's whole object tree, so it counts popups that are descendants of
// the window.
QList<ErrorPopupWindow *> popups(QMainWindow &window)
{
    return window.findChildren<ErrorPopupWindow *>();
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void startupProbeSwitchesTheLedOnAndOff();
    void boardOnTheThirdPort();
    void firstOfTwoBoardsIsUsed();
    void acknowledgementOneCharacterOff();
    void noPortAtAll();
    void calibrationFetch();
    void calibrationFetchWithoutBoardThrows();
    void exitSequence();
    void exitSequenceWithoutBoardObject();
};

void TestDiscovery::startupProbeSwitchesTheLedOnAndOff()
{
    AppFixture app;
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
    QVERIFY(popups(app.window).isEmpty());
    QVERIFY(!app.demo->error);
}

void TestDiscovery::boardOnTheThirdPort()
{
    // The two silent boards come first, so the search must pass both to reach the one that
    // answers.
    AppFixture app({silentBoard(), silentBoard(), fixed_counts()});
    for (int i = 0; i < 3; ++i)
        app.board(i).clearReceived();

    QVERIFY(app.demo->connect_com());
    QCOMPARE(app.demo->usb->device(), app.board(2).devicePath());
    // The silent ports got the probe too, but no LED OFF: during the search nothing is sent after
    // a probe that failed.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(app.board(i).receivedCommandTexts(), QStringList{"LED ON"});
}

void TestDiscovery::firstOfTwoBoardsIsUsed()
{
    AppFixture app({fixed_counts(), fixed_counts()});
    QVERIFY(app.demo->connect_com());
    QCOMPARE(app.demo->usb->device(), app.board(0).devicePath());
    // The record was not cleared, so this also covers startup: the search ends at the first board
    // that acknowledges.
    QVERIFY(app.board(1).receivedCommandTexts().isEmpty());
}

void TestDiscovery::acknowledgementOneCharacterOff()
{
    // The board answers, but its text differs by one character; a reply has to match exactly to
    // count.
    sim::BoardConfig almost = fixed_counts();
    almost.faults.ack_off_by_one = true;
    AppFixture app({almost});
    QCOMPARE(popups(app.window).size(), 1);
    QCOMPARE(popups(app.window).first()->windowTitle(), QStringLiteral("Device Connection Error"));
    QVERIFY(app.demo->error);
    // The port that opened stays the board object: release sends LED OFF there.
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED ON", "LED OFF"}));
}

void TestDiscovery::noPortAtAll()
{
    AppFixture app(QList<sim::BoardConfig>{});
    QVERIFY(!app.demo->usb);
    QCOMPARE(popups(app.window).size(), 1);

    // Calibration mode finds nothing quietly; discovery with popup says so again, in the
    // window that still shows the same message.
    app.demo->error = false;
    // The second argument selects the quiet calibration mode. The error flag was reset above, so
    // the checks below show which call raises it.
    QVERIFY(!app.demo->connect_com(true, true));
    QVERIFY(!app.demo->error);
    QVERIFY(!app.demo->connect_com());
    QVERIFY(app.demo->error);
    QCOMPARE(popups(app.window).size(), 1);
    QVERIFY(!app.demo->usb);
    // With the popup switched off, the same failure reaches the caller as an exception.
    QVERIFY_THROWS_EXCEPTION(BoardLinkError, app.demo->connect_com(false));

    const QList<ErrorPopupWindow *> shown = popups(app.window);
    QCOMPARE(shown.first()->messageArea()->toPlainText(),
             QStringLiteral("Cannot connect to device. Device not detected."));
}

void TestDiscovery::calibrationFetch()
{
    AppFixture app;
    app.board().clearReceived();
    const std::optional<QStringList> calibration = app.demo->get_calibration();
    QVERIFY(calibration);
    QCOMPARE(calibration->size(), 8);
    QCOMPARE(calibration->at(1), QStringLiteral("100.0"));
    // The fetch probes for the board again, asks once and then switches the LED off.
    QCOMPARE(app.board().receivedCommandTexts(),
             (QStringList{"LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
}

void TestDiscovery::calibrationFetchWithoutBoardThrows()
{
    AppFixture app({silentBoard()});
    // Startup may already have shown a popup, so the count is compared before and after.
    const int shown = static_cast<int>(popups(app.window).size());
    QVERIFY_THROWS_EXCEPTION(BoardLinkError, app.demo->get_calibration());
    QCOMPARE(popups(app.window).size(), shown);
}

void TestDiscovery::exitSequence()
{
    AppFixture app;
    app.board().clearReceived();
    QElapsedTimer timer;
    timer.start();
    app.demo->exit_sequence();
    // The fast blinking is left on for one second before LED OFF, and the call blocks for that
    // time.
    QVERIFY(timer.elapsed() >= 1000);
    QCOMPARE(app.board().receivedCommandTexts(), (QStringList{"LED TOGGLE - FAST", "LED OFF"}));
    const QList<sim::ReceivedCommand> commands = app.board().receivedCommands();
    // The comparison above returns on a mismatch, so both indexes exist here. The 0.99 leaves a
    // little room in the board's own clock readings.
    QVERIFY(commands[1].time_s - commands[0].time_s >= 0.99);
}

void TestDiscovery::exitSequenceWithoutBoardObject()
{
    AppFixture app(QList<sim::BoardConfig>{});
    QElapsedTimer timer;
    timer.start();
    app.demo->exit_sequence();
    // Without a board there is nothing to blink, so the one-second wait is skipped as well.
    QVERIFY(timer.elapsed() < 500);
}

// The tests create widgets, so they need the full application object and not the guiless main.
QTEST_MAIN(TestDiscovery)
#include "tst_discovery.moc"
