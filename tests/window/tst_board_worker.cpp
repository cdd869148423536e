// The window's board worker on fake ports: what the board receives, and what a run keeps, when
// the user presses, stops or closes, or the cable is pulled, while an exchange is under way.
// Replies are held at will, so every case is exact; the window's own thread may never touch a
// port.
#include "common/app_fixture.h"
#include "common/settle.h"
#include "error_popup_window.h"
#include "sim/fake_board.h"
#include "usb_demo.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

namespace {

const QString boardPort = QStringLiteral("ttyFAKE0");
const QString readCommand = QStringLiteral("GET ALL TEMPERATURE MEASUREMENT");
const QString sparePort = QStringLiteral("ttyFAKE1");

// The window on fake ports, one of them a board with fixed counts; its logs in a temporary
// directory.
struct FakeApp
{
    // `silentPorts` are listed before the board and never answer. A board that is silent at
    // start answers from the first press on, as one plugged in after the window opened.
    // `spareBoards` are listed after it, given on the command line, and not plugged in yet.
    explicit FakeApp(const QStringList &silentPorts = {}, bool silentAtStart = false,
                     const QStringList &spareBoards = {})
    {
        sim::BoardConfig silent;
        silent.faults.silent = true;
        for (const QString &port : silentPorts)
            ports.add(port, silent);
        sim::BoardConfig config;
        config.counts = std::array<int, 4>{512, 500, 520, 530};
        config.faults.silent = silentAtStart;
        board = &ports.add(boardPort, config);
        config.faults.silent = false;
        for (const QString &port : spareBoards)
            ports.add(port, config).unplug();
        UsbDemo::Options options;
        options.screen_size = QSize(1920, 1080);
        settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("settings.ini")),
                                               QSettings::IniFormat);
        options.settings = settings;
        options.port_list = [names = ports.names()] { return names; };
        options.given_ports = spareBoards;
        options.device_factory = ports.factory();
        ports.forbidThread(std::this_thread::get_id());
        demo = std::make_unique<UsbDemo>(&window, options);
        settle(*demo);
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
        if (silentAtStart)
            dismiss_popups(window);
        board->setFaults({});
        board->clearReceived();
    }

    int received(const QString &text) const
    {
        return static_cast<int>(board->receivedCommandTexts().count(text));
    }
    bool waitUntilReceived(const QString &text, int count = 1) const
    {
        return QTest::qWaitFor([&] { return received(text) >= count; }, 20000);
    }
    int logRows() const
    {
        QFile log(demo->file);
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        return static_cast<int>(log.readAll().count("\r\n")) - 1;
    }

    sim::FakePorts ports;
    sim::FakeBoard *board = nullptr;
    QTemporaryDir dir;
    std::shared_ptr<QSettings> settings;
    QMainWindow window;
    std::unique_ptr<UsbDemo> demo;
};

// Lets held replies go once the board has received `text`, from a thread of its own: the
// window's thread is inside the exit sequence meanwhile.
class ReleaseWhenReceived
{
public:
    ReleaseWhenReceived(sim::FakeBoard &board, QString text)
        : thread_([&board, text = std::move(text)] {
            while (!board.receivedCommandTexts().contains(text))
                std::this_thread::yield();
            board.holdReplies(false);
        })
    {}
    ~ReleaseWhenReceived() { thread_.join(); }
    ReleaseWhenReceived(const ReleaseWhenReceived &) = delete;
    ReleaseWhenReceived &operator=(const ReleaseWhenReceived &) = delete;

private:
    std::thread thread_;
};

} // namespace

class TestBoardWorker : public QObject
{
    Q_OBJECT
private slots:
    void endDuringARead_data();
    void endDuringARead();
    void unitClickWhileStopping();
    void pressDuringDiscovery_data();
    void pressDuringDiscovery();
    void startSearchesPastSilentPortsOnce();
    void boardReturns_data();
    void boardReturns();
};

void TestBoardWorker::endDuringARead_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("lastCommands");
    QTest::addColumn<bool>("readInFlightKept");
    QTest::newRow("stop") << "stop" << QStringList{readCommand, "LED OFF"} << true;
    QTest::newRow("unplug") << "unplug" << QStringList{readCommand} << false;
    QTest::newRow("close") << "close" << QStringList{readCommand, "LED TOGGLE - FAST", "LED OFF"}
                           << false;
}

void TestBoardWorker::endDuringARead()
{
    QFETCH(QString, end);
    QFETCH(QStringList, lastCommands);
    QFETCH(bool, readInFlightKept);
    FakeApp app;
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 2; }, 20000));

    // A read is in flight, and stays there: every read before it is answered and recorded.
    app.board->holdReplies(true);
    QVERIFY(QTest::qWaitFor([&] { return int(d.output().size()) == app.received(readCommand) - 1; },
                            20000));
    const int reads = app.received(readCommand);

    if (end == QLatin1String("stop")) {
        d.sav_stop_button->click();
        // The window did not wait for the read: the run ends once the board has answered.
        QVERIFY(d.collecting);
        QVERIFY(!d.sav_stop_button->isEnabled());
        app.board->holdReplies(false);
        settle(d);
    } else if (end == QLatin1String("unplug")) {
        app.board->unplug();
        QVERIFY(QTest::qWaitFor([&] { return !d.collecting; }, 20000));
        settle(d);
        QCOMPARE(d.window->findChildren<ErrorPopupWindow *>().size(), 1);
        QCOMPARE(d.window->findChild<ErrorPopupWindow *>()->windowTitle(), DEVICE_CONNECTION_ERROR);
    } else {
        const ReleaseWhenReceived release(*app.board, QStringLiteral("LED TOGGLE - FAST"));
        d.exit_sequence();
    }
    QVERIFY(!d.collecting);
    QVERIFY(!d.ani);

    // Each reading is a whole row in memory and in the log, or nothing; no exchange follows.
    QCOMPARE(int(d.output().size()), readInFlightKept ? reads : reads - 1);
    QCOMPARE(app.logRows(), int(d.output().size()));
    QCOMPARE(app.received(readCommand), reads);
    const QStringList traffic = app.board->receivedCommandTexts();
    QCOMPARE(traffic.mid(traffic.size() - lastCommands.size()), lastCommands);
}

// A unit click while the stop still waits for the board is carried out after the stop, not lost.
void TestBoardWorker::unitClickWhileStopping()
{
    FakeApp app;
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 2; }, 20000));
    app.board->holdReplies(true);
    QVERIFY(QTest::qWaitFor([&] { return int(d.output().size()) == app.received(readCommand) - 1; },
                            20000));

    d.sav_stop_button->click();
    QVERIFY(d.collecting); // the read in flight has not been answered
    d.celsius_cb->click();
    app.board->holdReplies(false);
    settle(d);
    QVERIFY(!d.collecting);
    QVERIFY(d.celsius.get());
    QVERIFY(!d.ohms.get());
    QVERIFY(d.ohms_cb->isEnabled() && d.celsius_cb->isEnabled());
    const QStringList traffic = app.board->receivedCommandTexts();
    QCOMPARE(traffic.mid(traffic.size() - 5),
             (QStringList{readCommand, "LED OFF", "LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
}

void TestBoardWorker::pressDuringDiscovery_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<QStringList>("traffic"); // from the first press on
    QTest::newRow("Start again") << "start"
                                 << QStringList{"LED ON",  "LED ON",    "GET CALIBRATION VALUES",
                                                "LED OFF", readCommand, "LED TOGGLE - SLOW"};
    QTest::newRow("close") << "close" << QStringList{"LED ON", "LED TOGGLE - FAST", "LED OFF"};
}

void TestBoardWorker::pressDuringDiscovery()
{
    QFETCH(QString, press);
    QFETCH(QStringList, traffic);
    FakeApp app;
    UsbDemo &d = *app.demo;
    app.board->holdReplies(true);
    d.sav_start_button->click();
    QVERIFY(app.waitUntilReceived(QStringLiteral("LED ON")));

    // The board has not answered: the window handles events, Start is off, the cursor is busy.
    bool handled = false;
    QTimer::singleShot(0, &d, [&] { handled = true; });
    QVERIFY(QTest::qWaitFor([&] { return handled; }, 20000));
    QVERIFY(d.starting());
    QVERIFY(!d.sav_start_button->isEnabled());
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    if (press == QLatin1String("start")) {
        d.sav_start_button->click();
        d.beg_dat_col(); // even past the disabled button: one start at a time
        app.board->holdReplies(false);
        QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 2; }, 20000));
        QVERIFY(!QApplication::overrideCursor());
        d.stop_data();
        settle(d);
        QCOMPARE(app.board->receivedCommandTexts().mid(0, traffic.size()), traffic);
        QCOMPARE(app.received(QStringLiteral("LED ON")), 2);
        QCOMPARE(app.received(QStringLiteral("GET CALIBRATION VALUES")), 1);
    } else {
        // Closing cuts the search short; the port that opened blinks and is released.
        const ReleaseWhenReceived release(*app.board, QStringLiteral("LED TOGGLE - FAST"));
        d.exit_sequence();
        QVERIFY(!d.collecting);
        QCOMPARE(app.board->receivedCommandTexts(), traffic);
    }
}

void TestBoardWorker::startSearchesPastSilentPortsOnce()
{
    const QStringList silent{QStringLiteral("ttyS0"), QStringLiteral("ttyS1")};
    FakeApp app(silent, true);
    UsbDemo &d = *app.demo;
    for (const QString &port : silent)
        app.ports.board(port).clearReceived();

    // The search for the run passes the silent ports once; the calibration's own search, and
    // every search after it, starts at the board.
    for (int start = 0; start < 2; ++start) {
        d.sav_start_button->click();
        settle(d);
        QVERIFY(d.collecting);
        d.stop_data();
        settle(d);
    }
    for (const QString &port : silent)
        QCOMPARE(app.ports.board(port).receivedCommandTexts(), QStringList{"LED ON"});
    QCOMPARE(app.received(QStringLiteral("GET CALIBRATION VALUES")), 2);
}

void TestBoardWorker::boardReturns_data()
{
    QTest::addColumn<QString>("story");
    QTest::addColumn<QString>("backOn"); // empty: the board does not come back
    QTest::newRow("back on the same port") << "same" << boardPort;
    QTest::newRow("back on another --port device") << "other" << sparePort;
    QTest::newRow("a different board on its port, then the right one on another")
        << "different" << sparePort;
    QTest::newRow("gone for good, then Stop") << "stop"
                                              << "";
    QTest::newRow("window closed while waiting") << "close"
                                                 << "";
}

// With "Resume When the Board Returns" a lost board is waited for, and only the same board (its
// calibration values) takes the run up again, on the run's grid, after a break in the curves.
void TestBoardWorker::boardReturns()
{
    QFETCH(QString, story);
    QFETCH(QString, backOn);
    FakeApp app({}, false, {sparePort});
    UsbDemo &d = *app.demo;
    sim::FakeBoard &spare = app.ports.board(sparePort);
    const auto status = [&] { return d.board_status_label->text(); };
    const auto waitForStatus = [&](const QString &part) {
        return QTest::qWaitFor([&] { return status().contains(part); }, 20000);
    };
    d.resume_when_back.set(1);
    d.sav_start_button->click();
    settle(d);
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 3; }, 20000));

    app.board->unplug();
    QVERIFY(waitForStatus(QStringLiteral("waiting for it ("))); // the first look found nothing
    QVERIFY2(
        QRegularExpression(QStringLiteral("^Board lost at \\d\\d:\\d\\d:\\d\\d, waiting for it"))
            .match(status())
            .hasMatch(),
        qPrintable(status()));
    QVERIFY(d.collecting);
    QVERIFY(d.window->findChildren<ErrorPopupWindow *>().isEmpty());
    const int before = int(d.output().size());
    app.board->clearReceived();

    if (story == QLatin1String("same")) {
        app.board->plugIn();
    } else if (story == QLatin1String("other")) {
        spare.plugIn();
    } else if (story == QLatin1String("different")) {
        sim::BoardConfig other;
        other.calibration[1] = QStringLiteral("120.0");
        app.board->plugIn(other);
        QVERIFY(waitForStatus(QStringLiteral(". A different board is on ") + boardPort));
        spare.plugIn();
    } else if (story == QLatin1String("stop")) {
        // Two looks or more have found nothing.
        const QRegularExpression waited(QStringLiteral("waiting for it \\(([2-9]|\\d\\d+) s\\)"));
        QVERIFY(QTest::qWaitFor([&] { return waited.match(status()).hasMatch(); }, 20000));
        d.sav_stop_button->click();
        settle(d);
    } else {
        d.exit_sequence();
    }
    if (!backOn.isEmpty()) {
        QVERIFY(waitForStatus(QStringLiteral("Board back on %1 after ").arg(backOn)));
        QVERIFY(QTest::qWaitFor([&] { return int(d.output().size()) >= before + 3; }, 20000));
        d.sav_stop_button->click();
        settle(d);
    }
    QVERIFY(!d.collecting);
    QVERIFY(d.window->findChildren<ErrorPopupWindow *>().isEmpty());

    // Every row is in the log once, each in a slot of the run's grid, and the curves break
    // where the board was away.
    QCOMPARE(app.logRows(), int(d.output().size()));
    for (const SampleRow &row : d.output()) {
        const double slot = row.elapsed / 0.1;
        QVERIFY2(std::abs(slot - std::round(slot)) < 0.3, qPrintable(QString::number(row.elapsed)));
    }
    QCOMPARE(std::count_if(d.disp_data[0].cbegin(), d.disp_data[0].cend(),
                           [](double v) { return std::isnan(v); }),
             1);

    // What each port heard after the loss: nothing from a missing device, the identity check
    // from a different board, and the resumed run from the right one.
    sim::FakeBoard *back = backOn == boardPort ? app.board : backOn.isEmpty() ? nullptr : &spare;
    QStringList resumed;
    if (back) {
        resumed = QStringList{"LED ON", "GET CALIBRATION VALUES", "LED TOGGLE - SLOW"};
        for (int i = before; i < int(d.output().size()); ++i)
            resumed << readCommand;
        resumed << "LED OFF";
        QCOMPARE(back->receivedCommandTexts(), resumed);
    }
    if (story == QLatin1String("different"))
        QCOMPARE(app.board->receivedCommandTexts(),
                 (QStringList{"LED ON", "GET CALIBRATION VALUES"}));
    else if (back != app.board)
        QCOMPARE(app.board->receivedCommandTexts(), QStringList());
    if (back != &spare)
        QCOMPARE(spare.receivedCommandTexts(), QStringList());
}

QTEST_MAIN(TestBoardWorker)
#include "tst_board_worker.moc"
