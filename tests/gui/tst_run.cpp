/*
 * Drives complete measurement runs against simulated boards and checks what comes out at each end:
 * the commands the board received, the rows in `output`, the CSV log, the read-outs and curves,
 * and the state of the controls afterwards. A test sets options on `demo`, calls start(), and can
 * check a refusal at once, because the click is handled before start() returns. Later rows arrive
 * through the event loop, so tests that need them call waitForRows() and then stop the run before
 * comparing. Faults are planted in the board configuration before the fixture is built, or
 * switched on and off during the run.
 */
#include "bindings.h"
#include "common/app_fixture.h"
#include "error_popup_window.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>

namespace {

// Exact text of the four logged values that fixed_counts() gives in ohms, and below in degrees.
// Comparing strings rather than doubles also pins the number of digits written to the log.
const QString ohmRow =
    QStringLiteral("150.65421484824967,152.10259772683455,149.6886262625264,148.48164053037235");
const QString celsiusRow =
    QStringLiteral("131.5693892162329,129.75025058162703,132.86480595401687,119.45410132593085");

// A fixture whose logs go to a fresh temporary directory and whose runs are fast.
struct RunFixture : AppFixture
{
    explicit RunFixture(QList<sim::BoardConfig> boards = {fixed_counts()})
        : AppFixture(std::move(boards))
    {
        // `dir` is a member, so it exists before this body runs and is removed before the
        // AppFixture base is torn down. A test must therefore read its logs while the fixture is
        // still in scope.
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
        // Drops the commands exchanged during start-up, so that receivedCommandTexts() begins with
        // the traffic of the run under test.
        for (auto &b : boardList)
            b->clearReceived();
    }
    // click() has no effect on a disabled button, so this follows the same path as a user and
    // respects the lock on the controls.
    void start() { demo->sav_start_button->click(); }
    // Runs the event loop until `output` holds at least `rows` rows, and returns false after 20
    // seconds. More rows than asked for may be there on return, which is why tests compare the log
    // with output.size() and not with `rows`.
    bool waitForRows(std::size_t rows)
    {
        return QTest::qWaitFor([&] { return demo->output.size() >= rows; }, 20000);
    }
    // Returns an empty string unless the directory holds exactly one CSV file, so using the result
    // also checks that the run made a single log.
    QString logPath() const
    {
        const QStringList files = csv_files(dir.path());
        return files.size() == 1 ? dir.filePath(files.first()) : QString();
    }
    QTemporaryDir dir;
};

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot whose name ends in _data is
// not a test itself; it supplies the rows for the test of the same name.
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
    void shortReplyIsAFailedMeasurement();
    void failingAppendLosesNothing();
    void fileNameRefused();
    void permissionDenied();
    void startDoesNothingWhileAPopupShows();
    void autoSaveDuringARun();
    void temperatureRunWithUnusableCalibration();
    void saveDataAsDialogAndFailure();
};

void TestRun::resistanceRunEndToEnd()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.pix_3_set->click(); // channel 3 inactive: still logged, read-out "0"
    // Clicking the channel box may not leave traces in the traffic compared below, so the record
    // is emptied again just before the start.
    app.board().clearReceived();
    app.start();
    QVERIFY(d.collecting);
    QVERIFY(d.ani);
    QVERIFY(app.waitForRows(3));
    d.sav_stop_button->click();
    QVERIFY(!d.collecting);
    QVERIFY(!d.ani);

    const QStringList traffic = app.board().receivedCommandTexts();
    // The order matters: calibration is read before the first measurement, and that measurement is
    // made before the LED starts to toggle.
    QCOMPARE(traffic.mid(0, 6),
             (QStringList{"LED ON", "LED ON", "GET CALIBRATION VALUES", "LED OFF",
                          "GET ALL TEMPERATURE MEASUREMENT", "LED TOGGLE - SLOW"}));
    QCOMPARE(traffic.last(), QStringLiteral("LED OFF"));
    // One measurement command per stored row: nothing was requested without being kept, and no
    // request was left open by the stop.
    QCOMPARE(traffic.count(QStringLiteral("GET ALL TEMPERATURE MEASUREMENT")),
             int(d.output.size()));

    // The log: named by the start time, header from the names, one row per reading.
    const QString path = app.logPath();
    QVERIFY(!path.isEmpty());
    QCOMPARE(path, d.file);
    QVERIFY(QFileInfo(path).fileName().endsWith(QStringLiteral("_PTS_Data.csv")));
    const QStringList lines = file_lines(path);
    QCOMPARE(lines.first(),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res"));
    QCOMPARE(lines.size(), int(d.output.size()) + 1);
    // Starts below zero so that a first relative time of 0 passes; after that the times must
    // strictly increase.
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
    // Channel 3 is inactive but its value is still stored. QCOMPARE on doubles is approximate,
    // unlike the text comparison of the log rows above.
    QCOMPARE(d.output.front().values[2], 149.6886262625264);

    // Read-outs are rounded to one decimal: 150.654... shows as 150.7 and 148.481... as 148.5.
    QCOMPARE(d.pix_1_actual->text(), QStringLiteral("150.7"));
    QCOMPARE(d.pix_2_actual->text(), QStringLiteral("152.1"));
    QCOMPARE(d.pix_3_actual->text(), QStringLiteral("0"));
    QCOMPARE(d.pix_4_actual->text(), QStringLiteral("148.5"));

    // After the stop: seed row back, the last run kept for redraws, controls unlocked.
    QCOMPARE(d.t, QList<double>{0.0});
    QCOMPARE(d.pix_res.size(), 4);
    QCOMPARE(d.disp_data.size(), 3);
    QCOMPARE(d.disp_time.size(), qsizetype(d.output.size()) + 1);
    QCOMPARE(d.labels, (QStringList{"PTS 1", "PTS 2", "PTS 4"}));
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(!d.sav_stop_button->isEnabled());
    QVERIFY(d.pix_1_set->isEnabled());
    QCOMPARE(state_of(d.max_x_entry), ControlState::Disabled); // Continuous Range: stays locked
    QVERIFY(d.menu_entry("Save Data As...      Ctrl+s")->isEnabled());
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

    // The log has to be read before the export below, which lands in the same directory; with two
    // CSV files logPath() would return an empty string.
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
    // The scripted dialog answers with the queued path, so it must be queued before ctrl_s() asks
    // for one.
    app.dialogs->saveFiles.enqueue(exported);
    d.ctrl_s();
    const QStringList rows = file_lines(exported);
    QCOMPARE(rows.first(), QStringLiteral("TimeStamp,ElapsedTime,PTS 1 Temperature,"
                                          "\"Probe, \"\"B\"\" Temperature\",PTS 3 Temperature,"
                                          "PTS 4 Temperature"));
    QCOMPARE(rows.size(), int(d.output.size()) + 1);
    QCOMPARE(rows.mid(1), lines.mid(1)); // the same rows, byte for byte
}

void TestRun::rateText_data()
{
    // `text` is the typed rate, `shown` the text in the entry after the start, and `maxGraph` the
    // resulting buffer size. The sizes agree with 300 divided by the period and held at 1200: 300
    // / 5 = 60 and 300 / 300 = 1, while 300 / 0.1 = 3000 becomes 1200.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("maxGraph");
    QTest::newRow("empty") << ""
                           << "0.25" << 1200;
    QTest::newRow("500") << "500"
                         << "300" << 1;
    QTest::newRow("0.05") << "0.05"
                          << "0.1" << 1200;
    // A trailing point still reads as the number 5, so the text stays as typed.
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
    // QTEST compares with the named column of the current data row.
    QTEST(app.demo->rate_entry->text(), "shown");
    QTEST(app.demo->max_graph, "maxGraph");
    app.demo->stop_data();
}

void TestRun::rollingWindowFixesTheBuffer()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.max_x_range_cb->click();
    QCOMPARE(state_of(d.max_x_entry), ControlState::Normal);
    d.max_x_entry->setText(QStringLiteral("0.5"));
    app.start();
    // calc_max turns false once the buffer size is settled, so max_graph must not be read earlier.
    QVERIFY(QTest::qWaitFor([&] { return !d.calc_max; }, 20000));
    const int window = d.max_graph;
    // A window of 0.5 s at a period of 0.1 s gives about 5 rows; the range leaves room for timing.
    QVERIFY(window >= 5 && window <= 8);
    // Waiting for more rows than the window holds makes the buffer overflow, so the size checks
    // below prove that old rows are dropped.
    QVERIFY(app.waitForRows(std::size_t(window) + 4));
    QCOMPARE(d.t.size(), window);
    QCOMPARE(d.pix_res.first().size(), window);
    QVERIFY(d.t.first() > 0.0); // the seed row has rolled out
    // The curves show exactly the rows of the window.
    QCPGraphDataContainer &curve = *d.fig->graph(0)->data();
    // Both ends are compared, since a curve of the right length could still be shifted against the
    // buffer.
    QCOMPARE(curve.size(), window);
    QCOMPARE(curve.constBegin()->key, d.t.first());
    QCOMPARE((curve.constEnd() - 1)->key, d.t.last());
    QCOMPARE((curve.constEnd() - 1)->value, d.pix_res.first().last());
    d.stop_data();
    QCOMPARE(state_of(d.max_x_entry), ControlState::Normal);
}

void TestRun::rollingWindowShorterThanPeriod()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.rate.set(QStringLiteral("0.25"));
    d.max_x_range_cb->click();
    // A window of 0.1 s cannot hold one period of 0.25 s. The run is refused after the log was
    // created, which leaves a file with its header and no rows.
    d.max_x_entry->setText(QStringLiteral("0.1"));
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{"Value Error"});
    QVERIFY(!d.collecting);
    QVERIFY(!d.ani);
    QVERIFY(d.output.empty());
    QCOMPARE(file_lines(app.logPath()).size(), 1); // the header only
    QVERIFY(d.sav_start_button->isEnabled());
    QCOMPARE(app.board().receivedCommandTexts().last(), QStringLiteral("LED OFF"));
}

void TestRun::rollingWindowWithoutNumber()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.max_x_range_cb->click();
    // A lone minus sign is not a number. Instead of refusing, the start falls back to 60 seconds,
    // writes that into the entry and runs.
    d.max_x_entry->setText(QStringLiteral("-"));
    app.start();
    QCOMPARE(d.max_x_entry->text(), QStringLiteral("60"));
    QCOMPARE(d.max_time, 60.0);
    QVERIFY(d.collecting);
    QVERIFY(d.ani);
    d.stop_data();
}

void TestRun::noChannelTicked()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    // All four channels begin ticked, so one click on each clears them.
    for (QCheckBox *activate : d.activate_buttons())
        activate->click();
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{"Active PTS Error"});
    QCOMPARE(app.window.findChild<ErrorPopupWindow *>()->messageArea()->toPlainText(),
             QStringLiteral("Please select a PTS to evaluate."));
    QVERIFY(!d.collecting);
    QCOMPARE(d.active_pixels, 0);
    // The refusal comes after the board was already addressed, so the LED has to be switched off
    // again, but before a log is created.
    QCOMPARE(app.board().receivedCommandTexts().last(), QStringLiteral("LED OFF"));
    QVERIFY(csv_files(app.dir.path()).isEmpty());
}

void TestRun::unplugMidRun()
{
    sim::BoardConfig config = fixed_counts();
    // Reads 1 to 3 succeed and the fourth meets the unplugged board: three rows in `output`, and
    // four lines in the log with the header.
    config.faults.unplug_at_read = 4;
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    app.start();
    QVERIFY(QTest::qWaitFor([&] { return !d.collecting; }, 20000));
    QCOMPARE(popup_titles(app.window), QStringList{"Device Connection Error"});
    QCOMPARE(d.output.size(), std::size_t(3));
    QCOMPARE(file_lines(app.logPath()).size(), 4);
    QVERIFY(!d.ani);
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(d.rate_slider->isEnabled());
}

void TestRun::shortReplyIsAFailedMeasurement()
{
    sim::BoardConfig config = fixed_counts();
    // With three counts for four channels the reply is incomplete, and no part of it may reach
    // `output` or the log.
    config.faults.truncate_temp_to = 9; // three counts
    RunFixture app({config});
    UsbDemo &d = *app.demo;
    app.start();
    // Unlike an unplugged board, a bad reply reports an error but keeps the run going.
    QVERIFY(d.collecting);
    QCOMPARE(popup_titles(app.window), QStringList{"Data Collection Error"});
    QVERIFY(d.output.empty());
    QCOMPARE(file_lines(app.logPath()).size(), 1);

    app.board().setFaults({});
    // The flag is cleared directly, without dismissing the popup. Rows must then arrive in the
    // same run, with no second start.
    d.error = false;
    QVERIFY(app.waitForRows(2));
    QVERIFY(d.collecting);
    d.stop_data();
    QCOMPARE(file_lines(app.logPath()).size(), int(d.output.size()) + 1);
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
    const std::size_t before = d.output.size();
    QVERIFY(app.waitForRows(before + 3));
    QVERIFY(d.collecting);
    QCOMPARE(popup_titles(app.window), QStringList{"Auto Save Error"}); // once per run
    d.stop_data();
    // Removes the link, not the device. The export that follows must hold all rows, including
    // those the log could not take.
    QFile::remove(d.file);

    const QString exported = app.dir.filePath(QStringLiteral("all.csv"));
    app.dialogs->saveFiles.enqueue(exported);
    d.save_data();
    QCOMPARE(file_lines(exported).size(), int(d.output.size()) + 1);
}

void TestRun::fileNameRefused()
{
    RunFixture app;
    UsbDemo &d = *app.demo;
    d.custom_rb->click();
    // The slashes would turn the file name into a path, so the name is refused before the run
    // begins.
    d.sav_file_entry->setText(QStringLiteral("no/such/folder"));
    app.start();
    QCOMPARE(popup_titles(app.window), QStringList{"File Name Error"});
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
    QCOMPARE(popup_titles(app.window), QStringList{"Permissions Error"});
    QVERIFY(!app.demo->collecting);
}

void TestRun::startDoesNothingWhileAPopupShows()
{
    RunFixture app;
    app.demo->error_popup(QStringLiteral("Error"),
                          QStringLiteral("Error communicating with device."));
    app.start();
    QVERIFY(!app.demo->collecting);
    // The refusal happens before any command is sent, so the open popup also keeps the board idle.
    QVERIFY(app.board().receivedCommandTexts().isEmpty());
    app.window.findChild<ErrorPopupWindow *>()->dismissButton()->click();
    app.start();
    QVERIFY(app.demo->collecting);
    app.start(); // a second start during the run does nothing
    // Calibration is read once per accepted start, so a second start that got through would make
    // this 2.
    QCOMPARE(app.board().receivedCommandTexts().count(QStringLiteral("GET CALIBRATION VALUES")), 1);
    app.demo->stop_data();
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
    // Turning auto save on while collecting must not unlock the file controls or the start button.
    QVERIFY(!d.sav_directory_button->isEnabled());
    QVERIFY(!d.custom_rb->isEnabled());
    QVERIFY(!d.sav_start_button->isEnabled());
    const std::size_t before = d.output.size();
    QVERIFY(app.waitForRows(before + 2));
    d.stop_data();
    const QStringList lines = file_lines(app.logPath());
    QCOMPARE(lines.first(),
             QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res"));
    QVERIFY(lines.size() >= 3);
    // Rows taken before the tick are not added to the log afterwards. With 2 rows before and 2
    // after, the log has 3 lines, so 2 rows against 4 in `output`.
    QVERIFY(lines.size() - 1 < int(d.output.size()));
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
    // The calibration is rejected before the log is created, so no file with just a header is left
    // behind.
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

    // The dialog returns a path in a directory that does not exist, so the failure comes from
    // writing and not from a cancelled dialog.
    app.dialogs->saveFiles.enqueue(QStringLiteral("/no/such/dir/out.csv"));
    d.menu_entry("Save Data As...      Ctrl+s")->trigger();
    QCOMPARE(app.dialogs->saveCalls.size(), 1);
    const ScriptedDialogs::SaveCall call = app.dialogs->saveCalls.first();
    QCOMPARE(call.start, d.initial_dir);
    QCOMPARE(call.filters, (QStringList{"CSV UTF-8 (Comma delimited) (*.csv)", "All Files (*.*)"}));
    QCOMPARE(call.suffix, QStringLiteral("csv"));
    QCOMPARE(popup_titles(app.window), QStringList{"Save Data Error"});
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
