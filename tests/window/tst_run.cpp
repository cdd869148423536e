// A run through the real window against the simulated board: start, ticks, log and stop.
#include "bindings.h"
#include "common/app_fixture.h"
#include "common/default_hang_up.h"
#include "common/figure_ink.h"
#include "core/csv_text.h"
#include "error_popup_window.h"
#include "usb_d/usb_demo_api.h"

#include <QAction>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <csignal>

#include <sys/resource.h>

namespace {

const QString ohmRow =
    QStringLiteral("150.65421484824967,152.10259772683455,149.6886262625264,148.48164053037235");
const QString celsiusRow =
    QStringLiteral("131.5693892162329,129.75025058162703,132.86480595401687,119.45410132593085");

// A fixture whose logs go to a fresh temporary directory and whose runs are fast.
struct RunFixture : AppFixture
{
    explicit RunFixture(QList<sim::BoardConfig> boards = {fixed_counts()},
                        UsbDemo::Options options = {})
        : AppFixture(std::move(boards), QSize(1920, 1080), std::move(options))
    {
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
        for (auto &b : boardList)
            b->clearReceived();
    }
    void start()
    {
        demo->sav_start_button->click();
        settle();
    }
    bool waitForRows(std::size_t rows)
    {
        return QTest::qWaitFor([&] { return demo->output().size() >= rows; }, 20000);
    }
    QString logPath() const
    {
        const QStringList files = csv_files(dir.path());
        return files.size() == 1 ? dir.filePath(files.first()) : QString();
    }
    QTemporaryDir dir;
};

} // namespace

class TestRun : public QObject
{
    Q_OBJECT
private slots:
    void resistanceRunEndToEnd();
    void temperatureRunAndExport();
    void rateText_data();
    void rateText();
    void rollingWindowFixesTheBuffer();
    void rollingWindowShorterThanPeriod();
    void rollingWindowWithoutNumber();
    void noChannelTicked();
    void unplugMidRun();
    void stopSignalClosesTheWindow_data();
    void stopSignalClosesTheWindow();
    void runResumesAfterAnUnplug();
    void stopWhileWaitingForTheBoard();
    void shortReplyIsAFailedMeasurement();
    void failingAppendLosesNothing();
    void fileNameRefused();
    void permissionDenied();
    void startDoesNothingWhileAPopupShows();
    void autoSaveDuringARun();
    void temperatureRunWithUnusableCalibration();
    void saveDataAsDialogAndFailure();
    void refusedStartKeepsTheLastRun_data();
    void refusedStartKeepsTheLastRun();
    void runLockSet_data();
    void runLockSet();
    void elapsedTimeIgnoresWallClockSteps();
    void fullDiskLeavesWholeRows();
    void seedRowIsNeverDrawn_data();
    void seedRowIsNeverDrawn();
    void readingsGoOnThroughAGuiStall();
    void statusLineNamesTheData();
};

void TestRun::resistanceRunEndToEnd()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.pix_3_set->click(); // channel 3 inactive: still logged, read-out "0"
    app.board().clearReceived();
    app.start();
    QVERIFY(d.collecting);
    QVERIFY(d.ani);
    QVERIFY(app.waitForRows(3));
    d.sav_stop_button->click();
    settle(d);
    QVERIFY(!d.collecting);
    QVERIFY(!d.ani);

    const QStringList traffic = app.board().receivedCommandTexts();
    QCOMPARE(traffic.mid(0, 6),
             (QStringList{"LED ON", "LED ON", "GET CALIBRATION VALUES", "LED OFF",
                          "GET ALL TEMPERATURE MEASUREMENT", "LED TOGGLE - SLOW"}));
    QCOMPARE(traffic.last(), QStringLiteral("LED OFF"));
    QCOMPARE(traffic.count(QStringLiteral("GET ALL TEMPERATURE MEASUREMENT")),
             int(d.output().size()));

    // The log: named by the start time, header from the names, one row per reading.
    const QString path = app.logPath();
    QVERIFY(!path.isEmpty());
    QCOMPARE(path, d.file);
    QVERIFY(QFileInfo(path).fileName().endsWith(QStringLiteral("_PTS_Data.csv")));
    const QStringList lines = file_lines(path);
    QCOMPARE(lines.first(),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res"));
    QCOMPARE(lines.size(), int(d.output().size()) + 1);
    double previous = -1;
    for (const QString &line : lines.mid(1)) {
        const QStringList fields = line.split(QLatin1Char(','));
        QCOMPARE(fields.size(), 6);
        QVERIFY(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid());
        QVERIFY(fields[1].toDouble() > previous);
        previous = fields[1].toDouble();
        QCOMPARE(fields.mid(2).join(QLatin1Char(',')), ohmRow);
    }
    QCOMPARE(d.last_data, QStringLiteral("ohms"));
    QCOMPARE(d.output().front().values[2], 149.6886262625264);

    QCOMPARE(d.pix_1_actual->text(), QStringLiteral("150.7"));
    QCOMPARE(d.pix_2_actual->text(), QStringLiteral("152.1"));
    QCOMPARE(d.pix_3_actual->text(), QStringLiteral("0"));
    QCOMPARE(d.pix_4_actual->text(), QStringLiteral("148.5"));

    // After the stop: seed row back, the last run kept for redraws, controls unlocked.
    QCOMPARE(d.t, QList<double>{0.0});
    QCOMPARE(d.pix_res.size(), 4);
    QCOMPARE(d.disp_data.size(), 3);
    QCOMPARE(d.disp_time.size(), qsizetype(d.output().size()) + 1);
    QCOMPARE(d.labels, (QStringList{"PTS 1", "PTS 2", "PTS 4"}));
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(!d.sav_stop_button->isEnabled());
    QVERIFY(d.pix_1_set->isEnabled());
    QCOMPARE(state_of(d.max_x_entry), ControlState::Disabled); // Continuous Range: stays locked
    QVERIFY(d.menu_entry(SAVE_DATA_ENTRY)->isEnabled());
    QVERIFY(d.sub_fig->axis(QCPAxis::atLeft)->grid()->visible());
}

void TestRun::temperatureRunAndExport()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.ohms.set(0);
    d.celsius.set(1);
    d.unit = DEGREE;
    app.start();
    QVERIFY(app.waitForRows(2));
    d.stop_data();
    settle(d);

    const QStringList lines = file_lines(app.logPath());
    QCOMPARE(lines.first(),
             QStringLiteral("time,rel_time,PTS 1_temp,PTS 2_temp,PTS 3_temp,PTS 4_temp"));
    QVERIFY(lines[1].endsWith(QLatin1Char(',') + celsiusRow));
    QCOMPARE(d.last_data, QStringLiteral("celsius"));
    QCOMPARE(d.pix_1_actual->text(), QStringLiteral("131.6"));
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QString::fromUtf8("Temperature (\u00b0C)"));

    // The export uses the names as they stand now and the run's unit.
    d.pix_2_label->setText(QStringLiteral("Probe, \"B\""));
    const QString exported = app.dir.filePath(QStringLiteral("export.csv"));
    app.dialogs->saveFiles.enqueue(exported);
    d.ctrl_s();
    const QStringList rows = file_lines(exported);
    QCOMPARE(rows.first(), QStringLiteral("TimeStamp,ElapsedTime,PTS 1 Temperature,"
                                          "\"Probe, \"\"B\"\" Temperature\",PTS 3 Temperature,"
                                          "PTS 4 Temperature"));
    QCOMPARE(rows.size(), int(d.output().size()) + 1);
    QCOMPARE(rows.mid(1), lines.mid(1)); // the same rows, byte for byte
}

void TestRun::rateText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("maxGraph");
    QTest::newRow("empty") << ""
                           << "0.25" << 1200;
    QTest::newRow("500") << "500"
                         << "300" << 1;
    QTest::newRow("0.05") << "0.05"
                          << "0.1" << 1200;
    QTest::newRow("5.") << "5."
                        << "5." << 60;
}

void TestRun::rateText()
{
    QFETCH(QString, text);
    RunFixture app;
    app.demo->rate.set(text);
    app.start();
    QVERIFY(app.demo->collecting);
    QTEST(app.demo->rate_entry->text(), "shown");
    QTEST(app.demo->max_graph, "maxGraph");
    app.demo->stop_data();
    settle(*app.demo);
}

void TestRun::rollingWindowFixesTheBuffer()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.max_x_range_cb->click();
    QCOMPARE(state_of(d.max_x_entry), ControlState::Normal);
    d.max_x_entry->setText(QStringLiteral("0.5"));
    app.start();
    QVERIFY(QTest::qWaitFor([&] { return !d.calc_max; }, 20000));
    const int window = d.max_graph;
    QVERIFY(window >= 5 && window <= 8);
    QVERIFY(app.waitForRows(std::size_t(window) + 4));
    QCOMPARE(d.t.size(), window);
    QCOMPARE(d.pix_res.first().size(), window);
    QVERIFY(d.t.first() > 0.0); // the seed row has rolled out
    // The curves show exactly the rows of the window.
    QCPGraphDataContainer &curve = *d.fig->graph(0)->data();
    QCOMPARE(curve.size(), window);
    QCOMPARE(curve.constBegin()->key, d.t.first());
    QCOMPARE((curve.constEnd() - 1)->key, d.t.last());
    QCOMPARE((curve.constEnd() - 1)->value, d.pix_res.first().last());
    d.stop_data();
    settle(d);
    QCOMPARE(state_of(d.max_x_entry), ControlState::Normal);
}

void TestRun::rollingWindowShorterThanPeriod()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.rate.set(QStringLiteral("0.25"));
    d.max_x_range_cb->click();
    d.max_x_entry->setText(QStringLiteral("0.1"));
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{VALUE_ERROR});
    QVERIFY(!d.collecting);
    QVERIFY(!d.ani);
    QVERIFY(d.output().empty());
    QCOMPARE(file_lines(app.logPath()).size(), 1); // the header only
    QVERIFY(d.sav_start_button->isEnabled());
    QCOMPARE(app.board().receivedCommandTexts().last(), QStringLiteral("LED OFF"));
}

void TestRun::rollingWindowWithoutNumber()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.max_x_range_cb->click();
    d.max_x_entry->setText(QStringLiteral("-"));
    app.start();
    QCOMPARE(d.max_x_entry->text(), QStringLiteral("60"));
    QCOMPARE(d.max_time, 60.0);
    QVERIFY(d.collecting);
    QVERIFY(d.ani);
    d.stop_data();
    settle(d);
}

void TestRun::noChannelTicked()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    for (QCheckBox *activate : d.activate_buttons())
        activate->click();
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{ACTIVE_PTS_ERROR});
    QCOMPARE(app.window.findChild<ErrorPopupWindow *>()->messageArea()->toPlainText(),
             NO_ACTIVE_PTS.message);
    QVERIFY(!d.collecting);
    QCOMPARE(d.active_pixels, 0);
    QCOMPARE(app.board().receivedCommandTexts().last(), QStringLiteral("LED OFF"));
    QVERIFY(csv_files(app.dir.path()).isEmpty());
}

void TestRun::unplugMidRun()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.unplug_at_read = 4;
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(QTest::qWaitFor([&] { return !d.collecting; }, 20000));
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
    QCOMPARE(d.board_status_label->text(),
             QStringLiteral("Board lost on ") + app.board().devicePath());
    QCOMPARE(d.output().size(), std::size_t(3));
    QCOMPARE(file_lines(app.logPath()).size(), 4);
    QVERIFY(!d.ani);
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(d.rate_slider->isEnabled());
}

void TestRun::stopSignalClosesTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP; // a dropped ssh session
}

// Ctrl+C or kill mid-run end the program as the window's close does: the reading in flight
// counts whole or not at all, the board blinks and goes dark, and the exit status is 0.
void TestRun::stopSignalClosesTheWindow()
{
    QFETCH(int, signal);
    const DefaultHangUp hangUp;
    sim::BoardConfig slow = fixed_counts();
    slow.faults.reply_delay_ms = 80; // the signal nearly always comes during a reading
    RunFixture app({slow});
    UsbDemo &d = *app.demo;
    app.window.show();
    app.start();
    QVERIFY(app.waitForRows(3));
    QTimer::singleShot(0, [signal] { std::raise(signal); });
    QCOMPARE(d.run_until_closed(), 0);

    QVERIFY(!app.window.isVisible());
    const QStringList traffic = app.board().receivedCommandTexts();
    QCOMPARE(traffic.mid(traffic.size() - 2), (QStringList{"LED TOGGLE - FAST", "LED OFF"}));
    QFile file(app.logPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY(log.endsWith("\r\n"));
    const int rows = int(log.count("\r\n")) - 1;
    QCOMPARE(rows, int(d.output().size()));
    QVERIFY(rows >= 3 && app.board().temperatureReads() - rows <= 1);
}

// Resuming against the simulated board: it comes back on a new pseudo-terminal, a port new since
// the loss unless it got the old number again; the run goes on in the same log after a gap.
void TestRun::runResumesAfterAnUnplug()
{
    // Its own calibration values: a board of another test may get the freed pseudo-terminal
    // number, and must be a different board to this run, as it would be at the bench.
    sim::BoardConfig config = fixed_counts();
    config.calibration[1] = QStringLiteral("100.25");
    // The fifth read pulls the cable instead of answering: a cable pulled at any other moment
    // may take a reply that the board has sent but the window has not yet read.
    config.faults.unplug_at_read = 5;
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    d.resume_when_back.set(1);
    QVERIFY(show_window(app.window, QSize(1920, 1080))); // room to look at the drawn gap
    app.start();
    QVERIFY(QTest::qWaitFor([&] { return app.board().unplugged(); }, 20000));
    app.board().setFaults({}); // it comes back sound
    QVERIFY(QTest::qWaitFor(
        [&] { return d.board_status_label->text().contains(QStringLiteral("waiting for it (")); },
        20000)); // the first look has found nothing
    const std::size_t before = d.output().size();
    QVERIFY(app.board().plugIn());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return d.board_status_label->text().startsWith(QStringLiteral("Board back on ") +
                                                           app.board().devicePath());
        },
        20000));
    QVERIFY(app.waitForRows(before + 3));
    d.stop_data();
    app.settle();
    // Stopped, the status says where the board is, as between runs; the wait is over.
    QCOMPARE(d.board_status_label->text(), QStringLiteral("Board on ") + app.board().devicePath());

    QCOMPARE(popup_titles(app.window), QStringList());
    const QStringList lines = file_lines(app.logPath());
    QCOMPARE(int(lines.size()) - 1, int(d.output().size()));
    QCOMPARE(int(d.output().size()), app.board().goodTemperatureReads());
    QVERIFY(d.output()[before].elapsed - d.output()[before - 1].elapsed > 0.5);

    // No line across the time the board was away, as drawn: in the middle of the gap no pixel
    // at a curve's height changes when that curve is hidden, while just before the gap some do.
    // Grid lines, the legend and the other curves are in both pictures.
    const double left = d.output()[before - 1].elapsed, right = d.output()[before].elapsed;
    const auto inked = [&](QCPGraph *graph, const QImage &with, const QImage &without, double key) {
        double value = 0; // the curve's height at the last row before the gap
        for (const QCPGraphData &point : *graph->data())
            if (point.key == left)
                value = point.value;
        const int x = int(std::lround(graph->keyAxis()->coordToPixel(key)));
        const int y = int(std::lround(graph->valueAxis()->coordToPixel(value)));
        return has_ink(with, without, x, y - 2, y + 2);
    };
    for (const bool whole : {false, true}) {
        if (whole)
            d.whole_x_range_cb->click(); // the whole run, drawn from its rows
        d.fig->replot();
        const QImage with = drawn_figure(d.fig);
        for (int g = 0; g < d.fig->graphCount(); ++g) {
            QCPGraph *graph = d.fig->graph(g);
            const QImage without = drawn_without(d.fig, graph);
            const char *view = whole ? "whole run" : "continuous";
            QVERIFY2(inked(graph, with, without, left - 0.05), view);
            QVERIFY2(!inked(graph, with, without, (left + right) / 2), view);
        }
    }
}

// A run stopped while it waits for its board: the status line says the board was lost, not
// that it is waited for, and the periods it was away are counted as missed.
void TestRun::stopWhileWaitingForTheBoard()
{
    sim::BoardConfig config = fixed_counts();
    config.calibration[1] = QStringLiteral("100.25");
    config.faults.unplug_at_read = 4;
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    d.resume_when_back.set(1);
    app.start();
    QVERIFY(QTest::qWaitFor(
        [&] { return d.board_status_label->text().contains(QStringLiteral("waiting for it (")); },
        20000));
    d.stop_data();
    app.settle();
    QVERIFY(!d.collecting);
    QCOMPARE(d.board_status_label->text(),
             QStringLiteral("Board lost on ") + app.board().devicePath());
    QCOMPARE(popup_titles(app.window), QStringList());
    QVERIFY2(d.data_status_label->text().endsWith(QStringLiteral(" missed")),
             qPrintable(d.data_status_label->text()));
    QVERIFY2(d.data_status_label->toolTip().endsWith(QStringLiteral("while the board was away")),
             qPrintable(d.data_status_label->toolTip()));
}

void TestRun::shortReplyIsAFailedMeasurement()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.truncate_temp_to = 9; // three counts
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(d.collecting);
    QTRY_COMPARE(popup_titles(app.window), QStringList{DATA_COLLECTION_ERROR});
    QVERIFY(d.output().empty());
    QCOMPARE(file_lines(app.logPath()).size(), 1);

    app.board().setFaults({});
    d.error = false;
    QVERIFY(app.waitForRows(2));
    QVERIFY(d.collecting);
    d.stop_data();
    settle(d);
    QCOMPARE(file_lines(app.logPath()).size(), int(d.output().size()) + 1);
}

void TestRun::failingAppendLosesNothing()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(app.waitForRows(1));
    // The disk fills up: appends fail from now on.
    QFile::remove(d.file);
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), d.file));
    const std::size_t before = d.output().size();
    QVERIFY(app.waitForRows(before + 3));
    QVERIFY(d.collecting);
    QCOMPARE(popup_titles(app.window), QStringList{AUTO_SAVE_ERROR}); // once per run
    d.stop_data();
    settle(d);
    QFile::remove(d.file);

    const QString exported = app.dir.filePath(QStringLiteral("all.csv"));
    app.dialogs->saveFiles.enqueue(exported);
    d.save_data();
    QCOMPARE(file_lines(exported).size(), int(d.output().size()) + 1);
}

void TestRun::fileNameRefused()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.custom_rb->click();
    d.sav_file_entry->setText(QStringLiteral("no/such/folder"));
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{FILE_NAME_ERROR});
    QVERIFY(!d.collecting);
    QVERIFY(d.sav_start_button->isEnabled());
}

void TestRun::permissionDenied()
{
    // Root passes every permission check of a normal directory; sysfs refuses new files to all.
    if (QFile(QStringLiteral("/sys/velmara-probe.csv")).open(QIODevice::WriteOnly))
        QSKIP("no directory here refuses new files");
    RunFixture app;
    app.demo->sav_directory.set(QStringLiteral("/sys"));
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{PERMISSIONS_ERROR});
    QVERIFY(!app.demo->collecting);
}

void TestRun::startDoesNothingWhileAPopupShows()
{
    RunFixture app;
    app.demo->error_popup(COMMUNICATION_FAILED);
    app.start();
    QVERIFY(!app.demo->collecting);
    QVERIFY(app.board().receivedCommandTexts().isEmpty());
    app.window.findChild<ErrorPopupWindow *>()->dismissButton()->click();
    app.start();
    QVERIFY(app.demo->collecting);
    app.start(); // a second start during the run does nothing
    QCOMPARE(app.board().receivedCommandTexts().count(QStringLiteral("GET CALIBRATION VALUES")), 1);
    app.demo->stop_data();
    settle(*app.demo);
}

void TestRun::autoSaveDuringARun()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.auto_save_cb->click(); // off before the run
    app.start();
    QVERIFY(csv_files(app.dir.path()).isEmpty());
    QVERIFY(app.waitForRows(2));
    d.auto_save_cb->click(); // on: this run gets its own log
    QVERIFY(!d.sav_directory_button->isEnabled());
    QVERIFY(!d.custom_rb->isEnabled());
    QVERIFY(!d.sav_start_button->isEnabled());
    const std::size_t before = d.output().size();
    QVERIFY(app.waitForRows(before + 2));
    d.stop_data();
    settle(d);
    const QStringList lines = file_lines(app.logPath());
    QCOMPARE(lines.first(),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res"));
    QVERIFY(lines.size() >= 3);
    QVERIFY(lines.size() - 1 < int(d.output().size()));
}

void TestRun::temperatureRunWithUnusableCalibration()
{
    sim::BoardConfig config = fixed_counts();
    config.calibration[4] = QStringLiteral("0"); // a zero slope cannot give temperatures
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    d.ohms.set(0);
    d.celsius.set(1);
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{"Error"});
    QVERIFY(!d.collecting);
    QVERIFY(csv_files(app.dir.path()).isEmpty());
}

void TestRun::saveDataAsDialogAndFailure()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.save_data(); // nothing to export yet: no dialog
    QVERIFY(app.dialogs->saveCalls.isEmpty());
    app.start();
    QVERIFY(app.waitForRows(1));
    d.stop_data();
    settle(d);

    app.dialogs->saveFiles.enqueue(QStringLiteral("/no/such/dir/out.csv"));
    d.menu_entry(SAVE_DATA_ENTRY)->trigger();
    QCOMPARE(app.dialogs->saveCalls.size(), 1);
    const ScriptedDialogs::SaveCall call = app.dialogs->saveCalls.first();
    QCOMPARE(call.start, d.initial_dir);
    QCOMPARE(call.filters, (QStringList{"CSV UTF-8 (Comma delimited) (*.csv)", "All Files (*.*)"}));
    QCOMPARE(call.suffix, QStringLiteral("csv"));
    QCOMPARE(popup_titles(app.window), QStringList{SAVE_DATA_ERROR});
}

namespace {

void tickOnly(UsbDemo &d, const QList<int> &channels)
{
    for (int k = 1; k <= 4; ++k)
        d.pixel_flags()[k - 1]->set(channels.contains(k));
}

} // namespace

void TestRun::refusedStartKeepsTheLastRun_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("popups");
    QTest::newRow("file name") << "file name" << QStringList{FILE_NAME_ERROR};
    QTest::newRow("permission") << "permission" << QStringList{PERMISSIONS_ERROR};
    QTest::newRow("no channel") << "no channel" << QStringList{ACTIVE_PTS_ERROR};
    QTest::newRow("unusable calibration") << "calibration" << QStringList{"Error"};
    QTest::newRow("rolling window") << "window" << QStringList{VALUE_ERROR};
    QTest::newRow("rate without number") << "rate" << QStringList{};
    QTest::newRow("equal Y limits") << "y range" << QStringList{CUSTOM_Y_RANGE_ERROR};
}

void TestRun::refusedStartKeepsTheLastRun()
{
    QFETCH(QString, refusal);
    if (refusal == QLatin1String("permission") &&
        QFile(QStringLiteral("/sys/velmara-probe.csv")).open(QIODevice::WriteOnly))
        QSKIP("no directory here refuses new files");
    RunFixture app;
    UsbDemo &d = *app.demo;
    tickOnly(d, {1, 2});
    app.start();
    QVERIFY(app.waitForRows(3));
    d.stop_data();
    settle(d);
    const LastRun inOhms = last_run(app, app.dir.path());
    QCOMPARE(inOhms.curves.size(), 2);
    d.celsius_cb->click(); // the last run is shown in degrees now; its rows stay in ohms
    settle(d);
    QVERIFY(popup_titles(app.window).isEmpty());
    const LastRun inCelsius = last_run(app, app.dir.path());
    QVERIFY(inCelsius.curves != inOhms.curves);
    const QStringList filesBefore = csv_files(app.dir.path());

    // A start of another kind of run (channel 3, degrees) that is refused.
    tickOnly(d, {3});
    if (refusal == QLatin1String("file name")) {
        d.custom_rb->click();
        d.sav_file_entry->setText(QStringLiteral("no/such/folder"));
    } else if (refusal == QLatin1String("permission")) {
        d.sav_directory.set(QStringLiteral("/sys"));
    } else if (refusal == QLatin1String("no channel")) {
        tickOnly(d, {});
    } else if (refusal == QLatin1String("calibration")) {
        d.with_board([](usb_d::UsbDemoBoard &board) {
            board.set_calibration();
            board.set_calibration(QList<usb_d::CalibrationItem>{"0.385", "100.0", "0.39", "101.5",
                                                                "0", "99.2", "0.4", "100.7"});
        });
    } else if (refusal == QLatin1String("window")) {
        d.max_x_range_cb->click();
        d.max_x_entry->setText(QStringLiteral("0.05"));
    } else if (refusal == QLatin1String("rate")) {
        d.rate.set(QStringLiteral("."));
    } else if (refusal == QLatin1String("y range")) {
        d.min_y_entry->setText(QStringLiteral("100"));
        d.max_y_entry->setText(QStringLiteral("100"));
        d.auto_y_range.set(0);
        d.max_y_range.set(1);
    }
    app.start();
    QVERIFY(!d.collecting);
    QTEST(popup_titles(app.window), "popups");
    dismiss_popups(app.window);
    if (refusal == QLatin1String("y range")) {
        d.auto_y_range.set(1);
        d.max_y_range.set(0);
    }

    // The last run: the same rows under the same words, redrawn with its own channels.
    tickOnly(d, {1, 2});
    QCOMPARE(last_run(app, app.dir.path()), inCelsius);
    d.split_cb->click();
    QCOMPARE(d.sub_fig_dict.keys(), (QStringList{"1", "2"}));
    QCOMPARE(d.fig->graphCount(), 2);
    d.split_cb->click();
    d.ohms_cb->click(); // converted back with the run's own calibration and channels
    settle(d);
    const LastRun back = last_run(app, app.dir.path());
    QCOMPARE(back.exported, inOhms.exported);
    QCOMPARE(back.unit, QStringLiteral("ohms"));
    QCOMPARE(back.curves.size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(back.curves[i].section(QLatin1Char(':'), 0, 0),
                 inOhms.curves[i].section(QLatin1Char(':'), 0, 0));
    if (refusal != QLatin1String("window")) // that refusal leaves a header-only log
        QCOMPARE(csv_files(app.dir.path()), filesBefore);
}

void TestRun::runLockSet_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("stopped");
    const int normal = int(ControlState::Normal);
    const int readOnly = int(ControlState::ReadOnly);
    const int disabled = int(ControlState::Disabled);
    for (int k = 1; k <= 4; ++k)
        QTest::addRow("Activate %d", k)
            << QStringLiteral("activate %1").arg(k) << disabled << normal;
    QTest::newRow("Ohms") << "ohms" << disabled << normal;
    QTest::newRow("Temperature") << "celsius" << disabled << normal;
    QTest::newRow("rate entry") << "rate entry" << readOnly << normal;
    QTest::newRow("rate slider") << "rate slider" << disabled << normal;
    QTest::newRow("Edit") << "edit" << disabled << normal;
    for (int k = 1; k <= 4; ++k) // Edit was ticked before the run
        QTest::addRow("name %d", k) << QStringLiteral("name %1").arg(k) << readOnly << normal;
    QTest::newRow("Rolling Window") << "rolling" << disabled << normal;
    QTest::newRow("Continuous Range") << "continuous" << disabled << normal;
    // Whole Run can be entered and left during a run.
    QTest::newRow("Whole Run") << "whole" << normal << normal;
    QTest::newRow("rolling maximum") << "maximum" << disabled << normal;
    QTest::newRow("Select Directory") << "directory" << disabled << normal;
    QTest::newRow("Resume When the Board Returns") << "resume" << disabled << normal;
    QTest::newRow("Custom") << "custom" << disabled << normal;
    QTest::newRow("Autofill Filename") << "autofill" << disabled << normal;
    QTest::newRow("Start") << "start" << disabled << normal;
    QTest::newRow("Stop") << "stop" << normal << disabled;
    QTest::newRow("Show Gridlines...") << GRIDLINES_ENTRY << disabled << normal;
    QTest::newRow("Reset to Default") << DEFAULT_ENTRY << disabled << normal;
    QTest::newRow("Reset") << RESET_ENTRY << disabled << normal;
    QTest::newRow("Open Data...") << OPEN_DATA_ENTRY << disabled << normal;
    QTest::newRow("Save Figure As...") << SAVE_FIGURE_ENTRY << normal << normal;
    QTest::newRow("Save Data As...") << SAVE_DATA_ENTRY << normal << normal;
}

void TestRun::runLockSet()
{
    QFETCH(QString, control);
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.edit_names_cb->click();
    d.max_x_range_cb->click(); // Rolling Window: its maximum opens again after the run
    d.max_x_entry->setText(QStringLiteral("10"));
    const QMap<QString, QWidget *> widgets{{"activate 1", d.pix_1_set},
                                           {"activate 2", d.pix_2_set},
                                           {"activate 3", d.pix_3_set},
                                           {"activate 4", d.pix_4_set},
                                           {"ohms", d.ohms_cb},
                                           {"celsius", d.celsius_cb},
                                           {"rate entry", d.rate_entry},
                                           {"rate slider", d.rate_slider},
                                           {"edit", d.edit_names_cb},
                                           {"name 1", d.pix_1_label},
                                           {"name 2", d.pix_2_label},
                                           {"name 3", d.pix_3_label},
                                           {"name 4", d.pix_4_label},
                                           {"rolling", d.max_x_range_cb},
                                           {"continuous", d.cont_x_range_cb},
                                           {"whole", d.whole_x_range_cb},
                                           {"maximum", d.max_x_entry},
                                           {"directory", d.sav_directory_button},
                                           {"resume", d.resume_cb},
                                           {"custom", d.custom_rb},
                                           {"autofill", d.autofill_rb},
                                           {"start", d.sav_start_button},
                                           {"stop", d.sav_stop_button}};
    const auto stateNow = [&]() -> int {
        if (QWidget *widget = widgets.value(control))
            return int(state_of(widget));
        return int(d.menu_entry(control)->isEnabled() ? ControlState::Normal
                                                      : ControlState::Disabled);
    };
    // A control that changes state looks different: the theme does not hide a locked state.
    QWidget *widget = widgets.value(control);
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    const auto looks = [widget] { return widget ? widget->grab().toImage() : QImage(); };
    const int before = stateNow();
    const QImage beforeLook = looks();
    app.start();
    QVERIFY(d.collecting);
    QTEST(stateNow(), "running");
    if (widget && stateNow() != before)
        QVERIFY2(looks() != beforeLook, "drawn as before the run");
    d.sav_stop_button->click();
    settle(d);
    QTEST(stateNow(), "stopped");
    if (widget && stateNow() == before)
        QCOMPARE(looks(), beforeLook);
}

void TestRun::elapsedTimeIgnoresWallClockSteps()
{
    // The wall clock jumps back an hour after the third reading (a manual or NTP correction).
    std::atomic<qint64> offset_us{0};
    UsbDemo::Options clocks;
    clocks.wall_clock_us = [&offset_us] { return utc_now_us() + offset_us.load(); };
    RunFixture app({fixed_counts()}, clocks);
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(app.waitForRows(3));
    offset_us = -3600LL * 1'000'000;
    QVERIFY(app.waitForRows(6));
    d.stop_data();
    settle(d);

    const QStringList lines = file_lines(app.logPath()).mid(1);
    QCOMPARE(lines.size(), int(d.output().size()));
    double previous = 0.0;
    for (std::size_t i = 0; i < d.output().size(); ++i) {
        const double elapsed = d.output()[i].elapsed;
        QVERIFY2(elapsed > previous, qPrintable(lines[int(i)]));
        QVERIFY(elapsed - previous < 60.0);
        previous = elapsed;
    }
    // The timestamps show the step; the elapsed times do not.
    QVERIFY(d.output().back().local_time_us < d.output().front().local_time_us);
}

void TestRun::fullDiskLeavesWholeRows()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(app.waitForRows(2));
    std::size_t before = 0;
    {
        // The file system fills: the next append gets 20 bytes in, then no more.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(QFileInfo(d.file).size() + 20);
        setrlimit(RLIMIT_FSIZE, &limit);
        before = d.output().size();
        const bool more = app.waitForRows(before + 3);
        setrlimit(RLIMIT_FSIZE, &saved);
        QVERIFY(more);
    }
    d.stop_data();
    settle(d);
    QCOMPARE(popup_titles(app.window), QStringList{AUTO_SAVE_ERROR});
    QFile log(d.file);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    QVERIFY(bytes.endsWith("\r\n"));
    const QList<QByteArray> rows = bytes.split('\n');
    for (const QByteArray &line : rows.mid(1, rows.size() - 2))
        QCOMPARE(line.count(','), 5);
    QVERIFY(rows.size() - 2 <= int(before) + 1); // header and whole rows only
}

void TestRun::seedRowIsNeverDrawn_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::newRow("single") << false;
    QTest::newRow("split") << true;
}

void TestRun::seedRowIsNeverDrawn()
{
    QFETCH(bool, splitLayout);
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.split.set(splitLayout);
    const auto checkCurves = [&](int readings) {
        QVERIFY(d.fig->graphCount() > 0);
        for (int i = 0; i < d.fig->graphCount(); ++i) {
            QCPGraph *graph = d.fig->graph(i);
            QCOMPARE(graph->data()->size(), readings);
            QVERIFY(graph->data()->constBegin()->key > 0.0); // the first reading, not time 0
            // Automatic limits fit the readings (about 150 ohms), not the seed's zero.
            QVERIFY(graph->valueAxis()->range().lower > 100.0);
        }
    };
    app.start();
    QVERIFY(app.waitForRows(1));
    d.fig->replot();
    checkCurves(int(d.output().size()));
    QVERIFY(app.waitForRows(3));
    d.stop_data();
    settle(d);
    QCOMPARE(d.disp_time.first(), 0.0);  // the seed row is still in the buffer
    checkCurves(int(d.output().size())); // and the redraw of the last run leaves it out too
}

void TestRun::readingsGoOnThroughAGuiStall()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(app.waitForRows(2));
    // The window is busy (a long repaint, a slow file chooser) and handles no event until the
    // board has answered three more reads: the board thread keeps reading on its own.
    const int readsBefore = app.board().temperatureReads();
    QDeadlineTimer patience(20000);
    while (app.board().temperatureReads() < readsBefore + 3 && !patience.hasExpired())
        QThread::msleep(10);
    QVERIFY(app.board().temperatureReads() >= readsBefore + 3);
    QVERIFY(app.waitForRows(std::size_t(app.board().temperatureReads())));
    d.stop_data();
    settle(d);
    // Every reading became its own row, stamped when it arrived: none merged, none lost.
    QCOMPARE(int(d.output().size()), app.board().goodTemperatureReads());
    QCOMPARE(file_lines(app.logPath()).size(), int(d.output().size()) + 1);
    for (std::size_t i = 1; i < d.output().size(); ++i)
        QVERIFY(d.output()[i].elapsed > d.output()[i - 1].elapsed);
    // The plot caught up with every row.
    QCOMPARE(d.fig->graph(0)->data()->size(), int(d.output().size()));
}

// Where the data is, at every moment: the run's log and its rows, the rows of a run without a
// log, the file opened, and nothing after Reset.
void TestRun::statusLineNamesTheData()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    QCOMPARE(d.data_status_label->text(), QString());
    app.start();
    QVERIFY(app.waitForRows(2));
    const QString log = QFileInfo(app.logPath()).fileName();
    // A loaded machine may miss a period now and then; the line then says so after the rows.
    const auto logged = [&] {
        const QString rows = QStringLiteral("Simulated board; Log %1: %2 rows")
                                 .arg(log)
                                 .arg(file_lines(app.logPath()).size() - 1);
        const QString text = d.data_status_label->text();
        return text == rows || (text.startsWith(rows + ", ") && text.endsWith(" missed"));
    };
    QVERIFY2(logged(), qPrintable(d.data_status_label->text()));
    QVERIFY(d.data_status_label->isVisible() || !app.window.isVisible());
    d.stop_data();
    settle(d);
    QVERIFY2(logged(), qPrintable(d.data_status_label->text()));

    d.auto_save_cb->click();
    app.start();
    QVERIFY(app.waitForRows(1));
    d.stop_data();
    settle(d);
    QVERIFY2(d.data_status_label->text().startsWith(
                 QStringLiteral("Simulated board; Not logged (Auto Save Data is off): %1")
                     .arg(rows_text(qint64(d.output().size())))),
             qPrintable(d.data_status_label->text()));

    QVERIFY(open_and_wait(d, app.dir.filePath(log)));
    QCOMPARE(d.data_status_label->text(),
             QStringLiteral("Opened %1: %2 rows").arg(log).arg(d.output().size()));
    d.clear();
    settle(d);
    QCOMPARE(d.data_status_label->text(), QString());
}

QTEST_MAIN(TestRun)
#include "tst_run.moc"
