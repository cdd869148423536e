// Open Data: logs and exports opened as the last run, and the files refused.
#include "common/app_fixture.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "error_popup_window.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

// Names the files must quote, and one beyond ASCII.
const QStringList awkwardNames{"Inlet, left", "Say \"hi\"", QString::fromUtf8("Sonde \u03b1"),
                               "PTS 4"};

// Six columns: the two times, then four channels. The tests that need a broken header change a
// copy of this one, and "\r\n" at its end is what they replace or chop off to do so.
const QByteArray exportHeader = "TimeStamp,ElapsedTime,PTS 1 Resistance,PTS 2 Resistance,"
                                "PTS 3 Resistance,PTS 4 Resistance\r\n";

// The two arguments go between the commas as raw text, so a caller can also pass a quote or a
// comma of its own: row("0.1", "150.0,1.0") has seven fields instead of six. Starting from a
// QByteArray is what makes the plus signs join text and not add to pointers.
QByteArray row(const char *elapsed, const char *third = "150.0")
{
    return QByteArray("2024-05-14T09:30:12.070213,") + elapsed + ',' + third +
           ",151.0,152.0,153.0\r\n";
}

struct OpenFixture : AppFixture
{
    explicit OpenFixture(QList<sim::BoardConfig> boards = {fixed_counts()})
        : AppFixture(std::move(boards))
    {
        // Set here and not before the base is built, because dir is a member and so is constructed
        // only after AppFixture.
        demo->sav_directory.set(dir.path());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const
    {
        // WriteOnly empties a file that exists already. The QFile closes as it goes out of scope,
        // so the bytes are on disk by the time the caller has the path.
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a test file");
        return path(name);
    }
    // Save Data As into `name`: the file's bytes.
    QByteArray exportAs(const QString &name)
    {
        // The answer must be queued before save_data() runs, since the scripted dialog takes its
        // path from this queue; with an empty queue it acts as if the user had cancelled.
        dialogs->saveFiles.enqueue(path(name));
        demo->save_data();
        return read(path(name));
    }
    // A file that cannot be opened gives the same empty array as an empty file, so a caller for
    // whom that matters has to check the content, as roundTrip() does by counting line ends.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString popupMessage() const
    {
        // Popups that are hidden may still be children of the window, so only a visible one
        // counts. With none on show the result is an empty string.
        for (ErrorPopupWindow *popup : window.findChildren<ErrorPopupWindow *>())
            if (popup->isVisible())
                return popup->message();
        return {};
    }
    QTemporaryDir dir;
};

// A real run of a few rows with these names, in ohms or in degrees, logged into the directory.
void recordRun(OpenFixture &app, bool celsius, const QStringList &names)
{
    UsbDemo &d = *app.demo;
    d.edit_names_cb->click();
    for (int k = 0; k < 4; ++k)
        d.name_entries()[k]->setText(names[k]);
    // Chosen before the start, so that the rows are taken and logged in degrees from the first
    // one. The other case relies on the application starting in ohms.
    if (celsius)
        d.celsius_cb->click();
    settle(d);
    d.rate.set(QStringLiteral("0.1"));
    d.sav_start_button->click();
    settle(d);
    // On failure QVERIFY returns from this helper only: the calling test is marked as failed but
    // goes on. It also needs a function returning void, so the helper cannot hand back a result.
    QVERIFY(d.collecting);
    // Three rows are the least, not the exact number: more can arrive before stop_data() takes
    // effect. Tests therefore compare with the recorder's own row count and not with 3.
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 3; }, 20000));
    d.stop_data();
    settle(d);
}

// Rows with distinct values per channel, written as an export.
std::deque<SampleRow> writeExport(const QString &path, int count, const QStringList &names,
                                  const QString &unit,
                                  std::array<double, 4> first = {150.0, 151.0, 152.0, 153.0})
{
    std::deque<SampleRow> rows;
    // Day 19857 after 1970 is 2024-05-14, so row i is stamped 00:00:00.070213 plus i seconds,
    // while its elapsed time grows by only 0.1 s. The LL keeps the product in 64 bits, as
    // microseconds do not fit in 32. Channel 1 rises and channel 3 falls by 0.001 a row: by
    // default row 2 holds 150.002, 151, 151.998 and 153.
    for (int i = 0; i < count; ++i)
        rows.push_back({(19857LL * 86400 + i) * 1'000'000 + 70213,
                        0.1 * i,
                        {first[0] + i * 1e-3, first[1], first[2] - i * 1e-3, first[3]}});
    if (!write_export(path, export_header(names, unit), rows).ok)
        qFatal("cannot write an export");
    return rows;
}

} // namespace

// Qt Test runs each private slot as a test, calling the slot with the same name and _data first to
// fill the table of rows it is run with. Except for the large file, which needs no window, each
// test builds its own application and directory, so no test depends on what another left behind.
class TestOpenData : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void malformed_data();
    void malformed();
    void wholeFileInTheCurrentLayout();
    void unitSwitchWithTheBoardsCalibration();
    void yRangeFollowsTheFilesUnit_data();
    void yRangeFollowsTheFilesUnit();
    void statusLineInTheUsersWordsAndAloud();
    void menuEntryAndShortcut();
    void largeFileReadInPieces_data();
    void largeFileReadInPieces();
};

void TestOpenData::roundTrip_data()
{
    QTest::addColumn<bool>("fromLog");
    QTest::addColumn<bool>("celsius");
    // "CRLF" leaves the file as the application wrote it, "LF" shortens each line end, and "LF,
    // open" also drops the very last one.
    QTest::addColumn<QString>("lineEnds");
    QTest::newRow("log, ohms") << true << false << "CRLF";
    QTest::newRow("log, degrees") << true << true << "CRLF";
    QTest::newRow("export, ohms") << false << false << "CRLF";
    QTest::newRow("export, degrees") << false << true << "CRLF";
    QTest::newRow("export, degrees, LF") << false << true << "LF";
    QTest::newRow("log, ohms, LF, no last line end") << true << false << "LF, open";
}

// One application records a run and exports it, and a second one opens the log or the export.
// Rows, unit, names, readouts and curves must then match the recorder's, and the viewer's own
// export must match the first byte for byte.
void TestOpenData::roundTrip()
{
    QFETCH(bool, fromLog);
    QFETCH(bool, celsius);
    QFETCH(QString, lineEnds);
    OpenFixture recorder;
    recordRun(recorder, celsius, awkwardNames);
    const QByteArray exported = recorder.exportAs(QStringLiteral("export.csv"));
    QByteArray source = fromLog ? OpenFixture::read(recorder.demo->file) : exported;
    // A header and at least three rows make four line ends. The check also catches a source that
    // could not be read, which would come back empty.
    QVERIFY(source.count('\n') >= 4);
    // "LF, open" is shortened here as well, so that the chop below takes away a whole line end.
    // With CRLF it would leave a stray carriage return.
    if (lineEnds != QLatin1String("CRLF"))
        source.replace("\r\n", "\n");
    if (lineEnds == QLatin1String("LF, open"))
        source.chop(1);

    // Opened by an application that has never seen the run.
    OpenFixture viewer;
    UsbDemo &d = *viewer.demo;
    // Starting up has already sent commands to the board. They are cleared so that the check after
    // opening sees only what the opening itself sends.
    viewer.board().clearReceived();
    QVERIFY(open_and_wait(d, viewer.write(QStringLiteral("opened.csv"), source)));
    QVERIFY(popup_titles(viewer.window).isEmpty());
    QVERIFY(viewer.board().receivedCommandTexts().isEmpty()); // a file needs no board

    const std::deque<SampleRow> &recorded = recorder.demo->output();
    // Compared first, because the loop indexes the viewer's rows by the recorder's count; a
    // mismatch ends the test here before any index can run past the end.
    QCOMPARE(d.output().size(), recorded.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        QCOMPARE(d.output()[i].local_time_us, recorded[i].local_time_us);
        QCOMPARE(d.output()[i].elapsed, recorded[i].elapsed);
        QCOMPARE(d.output()[i].values, recorded[i].values);
    }
    const QString sign = celsius ? DEGREE : OHM;
    QCOMPARE(d.last_data, celsius ? QStringLiteral("celsius") : QStringLiteral("ohms"));
    QCOMPARE(d.celsius_cb->isChecked(), celsius);
    QCOMPARE(d.ohms_cb->isChecked(), !celsius);
    QCOMPARE(d.unit, sign);
    QCOMPARE(d.actual_text.get(), QStringLiteral("Actual (") + sign + QStringLiteral(") "));
    QCOMPARE(d.max_y_unit.get(), sign);
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(),
             celsius ? QStringLiteral("Temperature (") + DEGREE + ')'
                     : QStringLiteral("Resistance (") + OHM + ')');
    QCOMPARE(entry_texts(d.name_entries()), awkwardNames);
    QCOMPARE(entry_texts(d.readout_entries()), entry_texts(recorder.demo->readout_entries()));

    // Every channel is in the file: four curves of every row, under the file's names.
    QCOMPARE(d.fig->graphCount(), 4);
    for (int k = 0; k < 4; ++k) {
        QCOMPARE(d.fig->graph(k)->name(), awkwardNames[k]);
        QCOMPARE(d.fig->graph(k)->data()->size(), int(recorded.size()));
        // The first point drawn is the first row of the run, so the curve has not been cut down to
        // its latest part.
        QCOMPARE(d.fig->graph(k)->data()->constBegin()->key, recorded.front().elapsed);
    }

    // Save Data As writes the run again: the same bytes as the run's own export.
    QVERIFY(d.menu_entry(SAVE_DATA_ENTRY)->isEnabled());
    // The expected bytes are the export even where the log was opened. That shows that the log,
    // with its other header, carries everything an export needs.
    QCOMPARE(viewer.exportAs(QStringLiteral("again.csv")), exported);
}

void TestOpenData::malformed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    const QString notAHeader = QStringLiteral(
        "bad.csv, line 1: the header is neither that of a log (time,rel_time,NAME_res or "
        "NAME_temp ...) nor that of an export (TimeStamp,ElapsedTime,NAME Resistance or "
        "NAME Temperature ...).");
    const auto valueFault = [](int line, int field, const QString &text) {
        return QStringLiteral("bad.csv, line %1: field %2, \"%3\", is not a number.")
            .arg(line)
            .arg(field)
            .arg(text);
    };
    QTest::newRow("not a data file") << QByteArray("hello,world\r\n1,2\r\n") << notAHeader;
    // The length is given because the bytes include zeros: without it the array would end at the
    // first of them.
    QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << notAHeader;
    // A single _temp among _res columns refuses the whole header, since a file has one unit for
    // all its channels.
    QTest::newRow("units mixed") << QByteArray("time,rel_time,A_res,B_temp,C_res,D_res\r\n")
                                 << notAHeader;
    // replace() changes the array it is called on, so it works on a copy. Putting the new column
    // in front of the line end gives a header with seven fields.
    QTest::newRow("five channels")
        << QByteArray(exportHeader).replace("\r\n", ",PTS 5 Resistance\r\n") << notAHeader;
    QTest::newRow("log words under export times")
        << QByteArray("TimeStamp,ElapsedTime,A_res,B_res,C_res,D_res\r\n") << notAHeader;
    QTest::newRow("row too short")
        << exportHeader + row("0.1") + "2024-05-14T09:30:12.170213,0.2,150.0,151.0,152.0\r\n"
        << "bad.csv, line 3: 5 fields where 6 are expected.";
    QTest::newRow("row too long") << exportHeader + row("0.1", "150.0,1.0")
                                  << "bad.csv, line 2: 7 fields where 6 are expected.";
    QTest::newRow("empty lines are passed over but counted")
        << exportHeader + "\r\n\nx\r\n"
        << "bad.csv, line 4: 1 field where 6 are expected.";
    QTest::newRow("value not a number")
        << exportHeader + row("0.1", "abc") << valueFault(2, 3, "abc");
    QTest::newRow("value with a blank")
        << exportHeader + row("0.1", " 150.0") << valueFault(2, 3, " 150.0");
    QTest::newRow("empty value") << exportHeader + row("0.1", "") << valueFault(2, 3, "");
    // Sixty characters are cut to forty and three dots, which keeps the popup readable whatever
    // the file holds. The pointer into the temporary array stays valid until the end of the
    // statement, and row() has copied the text by then.
    QTest::newRow("long value shortened")
        << exportHeader + row("0.1", QByteArray(60, 'x').constData())
        << valueFault(2, 3, QString(40, 'x') + "...");
    QTest::newRow("elapsed time not a number")
        << exportHeader + row("0.1s")
        << "bad.csv, line 2: field 2, \"0.1s\", is not a number of seconds.";
    // Common number parsers accept "nan", but every comparison with it is false, so the check for
    // time going back could never catch it. It has to be refused as a value.
    QTest::newRow("elapsed time nan")
        << exportHeader + row("nan")
        << "bad.csv, line 2: field 2, \"nan\", is not a number of seconds.";
    // 2023 is not a leap year, so 29 February has the right form but does not exist. Matching the
    // pattern of digits alone would let it through.
    QTest::newRow("impossible date")
        << exportHeader + QByteArray(row("0.1")).replace("2024-05-14", "2023-02-29")
        << "bad.csv, line 2: field 1, \"2023-02-29T09:30:12.070213\", is not a date and time "
           "(YYYY-MM-DDTHH:MM:SS.ffffff).";
    QTest::newRow("date and time with a blank")
        << exportHeader + QByteArray(row("0.1")).replace("T09", " 09")
        << "bad.csv, line 2: field 1, \"2024-05-14 09:30:12.070213\", is not a date and time "
           "(YYYY-MM-DDTHH:MM:SS.ffffff).";
    QTest::newRow("time goes back")
        << exportHeader + row("0.2") + row("0.2") + row("0.1")
        << "bad.csv, line 4: the elapsed time goes back, from 0.2 s on line 3 to 0.1 s.";
    QTest::newRow("quoted name over two lines, then a bad row")
        << QByteArray(exportHeader).replace("PTS 1 Resistance", "\"PTS\n1 Resistance\"") +
               row("0.1") + row("0.2", "abc")
        << valueFault(4, 3, "abc");
    QTest::newRow("quote not closed")
        << QByteArray(exportHeader).replace("PTS 2", "\"PTS 2") + row("0.1")
        << "bad.csv, line 1: a quoted field is not closed.";
    QTest::newRow("text after a closing quote")
        << exportHeader + row("0.1", "\"150.0\"x")
        << "bad.csv, line 2: text follows the closing quote of a field.";
    QTest::newRow("empty file")
        << QByteArray()
        << "bad.csv, line 1: the file is empty; a header and rows of readings are expected.";
    QTest::newRow("header only, log in degrees")
        << QByteArray("time,rel_time,a_temp,b_temp,c_temp,d_temp\r\n")
        << "bad.csv, line 1: the header has no rows of readings after it.";
    // Dropping the two bytes of the line end leaves the header closed by the end of the file. It
    // must still be recognised as a header, with the same message as when a line end follows.
    QTest::newRow("header only, export in ohms, no line end")
        << exportHeader.chopped(2)
        << "bad.csv, line 1: the header has no rows of readings after it.";
    // The placeholder stands for the full path and also tells malformed() not to create the file.
    // The empty content in this row is never used.
    QTest::newRow("missing file") << QByteArray() << "Cannot read %1: No such file or directory.";
}

// Records a run, tries to open the faulty file and expects one popup with the exact message. The
// run is recorded in degrees so that a calibration is loaded and its survival can be checked too.
void TestOpenData::malformed()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    OpenFixture app;
    UsbDemo &d = *app.demo;
    recordRun(app, true, awkwardNames);
    const LastRun before = last_run(app, app.dir.path());
    const std::optional<QStringList> calibration = d.calibration_vals;
    // Without a calibration the last comparison would be between two empty values and would prove
    // nothing.
    QVERIFY(calibration);

    QString file = app.path(QStringLiteral("bad.csv"));
    if (message.contains(QLatin1String("%1")))
        message = message.arg(file);
    else
        app.write(QStringLiteral("bad.csv"), content);
    QVERIFY(!open_and_wait(d, file));
    QCOMPARE(popup_titles(app.window), QStringList{OPEN_DATA_ERROR});
    QCOMPARE(app.popupMessage(), message);
    dismiss_popups(app.window);

    // The last run is as it was, down to the calibration it converts with.
    QCOMPARE(last_run(app, app.dir.path()), before);
    QCOMPARE(d.calibration_vals, calibration);
}

void TestOpenData::wholeFileInTheCurrentLayout()
{
    OpenFixture app;
    UsbDemo &d = *app.demo;
    // The layout is set up before the file is opened: split axes, with channels 2 and 4 unticked.
    // The file must appear in this layout and not bring one of its own.
    d.split_cb->click();
    d.pix_2_set->click();
    d.pix_4_set->click();
    d.max_x_range_cb->click(); // a rolling window holds runs to their last rows, not files
    app.dialogs->colors.enqueue(QColor(Qt::green));
    d.pix3_color_cb->click();
    const QStringList names{"in", "out", "mid", "aux"};
    const QString path = app.path(QStringLiteral("long.csv"));
    // Many rows, to show that the curve still spans the file and keeps its extremes. The checks do
    // not ask how many points are drawn.
    const std::deque<SampleRow> rows = writeExport(path, 3 * MAX_GRAPH, names, "ohms");
    QVERIFY(open_and_wait(d, path));

    QCOMPARE(d.sub_fig_dict.keys(), (QStringList{"1", "3"}));
    QCOMPARE(d.fig->graphCount(), 2);
    // Only channels 1 and 3 are drawn, so channel 3 is the second graph, at index 1.
    QCPGraph *third = d.fig->graph(1);
    QCOMPARE(third->name(), QStringLiteral("mid"));
    QCOMPARE(third->pen().color(), QColor(Qt::green));
    QCOMPARE(third->keyAxis()->axisRect(), d.sub_fig_dict.value("3").data());
    // The whole file, from its first row to its last, with the extremes of its rows.
    QVERIFY(d.whole_x_range.get() && !d.max_x_range.get());
    QCOMPARE(third->keyAxis()->range().lower, rows.front().elapsed);
    QCOMPARE(third->keyAxis()->range().upper, rows.back().elapsed);
    // Channel 3 falls by 0.001 with every row, so its highest value must be that of the first row
    // and its lowest that of the last.
    const auto [low, high] = std::minmax_element(
        third->data()->constBegin(), third->data()->constEnd(),
        [](const QCPGraphData &a, const QCPGraphData &b) { return a.value < b.value; });
    QCOMPARE(high->value, rows.front().values[2]);
    QCOMPARE(low->value, rows.back().values[2]);
    // An unticked channel reads 0 even though the file has values for it. A ticked one shows its
    // last row with one decimal.
    QCOMPARE(d.pix_2_actual->text(), QStringLiteral("0"));
    QCOMPARE(d.pix_3_actual->text(), QString::number(rows.back().values[2], 'f', 1));

    // Every channel is in the file: ticking one more draws it too.
    d.pix_2_set->click();
    QCOMPARE(d.sub_fig_dict.keys(), (QStringList{"1", "2", "3"}));
    QCOMPARE(d.fig->graphCount(), 3);

    app.dialogs->saveFiles.enqueue(app.path(QStringLiteral("figure.png")));
    d.menu_entry(SAVE_FIGURE_ENTRY)->trigger();
    QVERIFY(QFileInfo(app.path(QStringLiteral("figure.png"))).size() > 0);

    // Reset drops the rows and curves and also the names taken from the file: the first label goes
    // back from "in" to "PTS 1".
    d.menu_entry(RESET_ENTRY)->trigger();
    settle(d);
    QVERIFY(d.output().empty());
    QCOMPARE(d.fig->graphCount(), 0);
    QCOMPARE(d.pix_1_label->text(), QStringLiteral("PTS 1"));
    QVERIFY(popup_titles(app.window).isEmpty());
}

void TestOpenData::unitSwitchWithTheBoardsCalibration()
{
    // Pairs (slope, R0): (0.4, 100), (0.4, 100), (0.5, 80), (0.25, 150).
    sim::BoardConfig board = fixed_counts();
    board.calibration = {"0.4", "100", "0.4", "100", "0.5", "80", "0.25", "150"};
    OpenFixture app({board});
    UsbDemo &d = *app.demo;
    const QString path = app.path(QStringLiteral("degrees.csv"));
    writeExport(path, 3, {"a", "b", "c", "d"}, "celsius", {25.0, 50.0, 10.0, 20.0});
    const QByteArray file = OpenFixture::read(path);
    QVERIFY(open_and_wait(d, path));
    QVERIFY(d.celsius_cb->isChecked());
    // With no calibration from the file, the switch to ohms below can work only if it obtains one
    // from the connected board.
    QVERIFY(!d.calibration_vals); // the file carries none

    d.ohms_cb->click();
    settle(d);
    QVERIFY(popup_titles(app.window).isEmpty());
    QCOMPARE(d.unit, OHM);
    // Ohms are degrees times the slope plus R0: 25 * 0.4 + 100 = 110 for channel 1, and 20 * 0.25
    // + 150 = 155 for channel 4.
    QCOMPARE(d.disp_data[0][0], 25.0 * 0.4 + 100);
    QCOMPARE(d.disp_data[2][0], 10.0 * 0.5 + 80);
    QCOMPARE(d.disp_data[3][0], 20.0 * 0.25 + 150);
    // The readouts show the last row, rounded. Channel 3 has fallen to 9.998 degrees there, which
    // is 84.999 ohms and shows as 85.0.
    QCOMPARE(entry_texts(d.readout_entries()), (QStringList{"110.0", "120.0", "85.0", "155.0"}));
    QCOMPARE(d.fig->graph(3)->data()->constBegin()->value, 155.0);
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QStringLiteral("Resistance (") + OHM + ')');
    // The switch converts disp_data only. The rows in output() stay in degrees, so an export made
    // while ohms are shown must equal the opened file byte for byte.
    QCOMPARE(app.exportAs(QStringLiteral("still-degrees.csv")), file); // rows keep their unit

    d.celsius_cb->click(); // back, with the same calibration
    settle(d);
    // Going to ohms and back can leave a rounding error in the last digits, so these are compared
    // approximately. The second value is channel 1 in the third row, 25 + 2 * 0.001.
    QVERIFY(qFuzzyCompare(d.disp_data[3][0], 20.0));
    QVERIFY(qFuzzyCompare(d.disp_data[0][2], 25.0 + 2e-3));
}

void TestOpenData::yRangeFollowsTheFilesUnit_data()
{
    QTest::addColumn<bool>("board");
    QTest::addColumn<bool>("custom");
    QTest::newRow("auto range") << true << false;
    QTest::newRow("custom range") << true << true;
    QTest::newRow("no calibration, auto range") << false << false;
    QTest::newRow("no calibration, custom range") << false << true;
}

void TestOpenData::yRangeFollowsTheFilesUnit()
{
    QFETCH(bool, board);
    QFETCH(bool, custom);
    // Pairs (slope, R0): (0.4, 100), (0.4, 100), (0.5, 80), (0.25, 150).
    sim::BoardConfig calibrated = fixed_counts();
    calibrated.calibration = {"0.4", "100", "0.4", "100", "0.5", "80", "0.25", "150"};
    // An empty list starts the application with no board, so nothing can supply a calibration.
    OpenFixture app(board ? QList<sim::BoardConfig>{calibrated} : QList<sim::BoardConfig>{});
    UsbDemo &d = *app.demo;
    dismiss_popups(app.window); // no board at start-up
    const QString ohmLog = app.path(QStringLiteral("ohms.csv"));
    const QString degreeLog = app.path(QStringLiteral("degrees.csv"));
    writeExport(ohmLog, 3, {"a", "b", "c", "d"}, "ohms");
    writeExport(degreeLog, 3, {"a", "b", "c", "d"}, "celsius", {25.0, 50.0, 10.0, 20.0});
    if (custom)
        d.max_y_range_cb->click();
    // The two fields, their unit, the mode, and the limits the axis shows in Custom Range.
    const auto shown = [&d] {
        // Gives four texts in automatic mode and six in custom mode, where the lower and upper
        // limits of the axis follow. The expected lists below are built to the same two lengths.
        QStringList texts{d.min_y_entry->text(), d.max_y_entry->text(), d.min_y_unit.get(),
                          d.max_y_range.get() ? QStringLiteral("custom") : QStringLiteral("auto")};
        if (d.max_y_range.get()) {
            const QCPRange y = d.sub_fig->axis(QCPAxis::atLeft)->range();
            texts << QString::number(y.lower) << QString::number(y.upper);
        }
        return texts;
    };
    const QString mode = custom ? QStringLiteral("custom") : QStringLiteral("auto");

    if (board) {
        // The switch converts the fields through the board's calibration: the first pass
        // writes -25.0 and 250.0, the second 20.0 and 200.0.
        d.celsius_cb->click();
        settle(d);
        // mid(0, 4) leaves out the axis limits that custom mode adds. The 20.0 is 90 ohms on
        // channel 3, (90 - 80) / 0.5, and the 200.0 is 200 ohms on channel 4, (200 - 150) / 0.25.
        QCOMPARE(shown().mid(0, 4), (QStringList{"20.0", "200.0", DEGREE, mode}));

        // A file in ohms converts them back, and Custom Range plots what they say.
        app.board().clearReceived();
        QVERIFY(open_and_wait(d, ohmLog));
        // The same two channels lead back: 20 * 0.5 + 80 = 90 and 200 * 0.25 + 150 = 200. The
        // limits added for custom mode have no decimals because shown() formats them as plain
        // numbers.
        QStringList expected{"90.0", "200.0", OHM, mode};
        if (custom)
            expected << "90"
                     << "200";
        QCOMPARE(shown(), expected);

        QVERIFY(open_and_wait(d, degreeLog));
        expected = QStringList{"20.0", "200.0", DEGREE, mode};
        if (custom)
            expected << "20"
                     << "200";
        QCOMPARE(shown(), expected);
        QVERIFY(app.board().receivedCommandTexts().isEmpty()); // a file needs no board
    } else {
        // Nothing converts ohms into degrees: the fields wait for the user's numbers, and the
        // axis ranges itself meanwhile.
        QVERIFY(open_and_wait(d, degreeLog));
        // Both rows of the table expect "auto": with empty fields there is no range to apply, so
        // even a chosen Custom Range gives way.
        QCOMPARE(shown(), (QStringList{"", "", DEGREE, "auto"}));
        QVERIFY(open_and_wait(d, ohmLog));
        // A file in ohms brings the start values back into the fields, but the mode stays
        // automatic also where Custom Range had been chosen.
        QCOMPARE(shown(), (QStringList{"90.0", "200.0", OHM, "auto"}));
    }
    QVERIFY(popup_titles(app.window).isEmpty());
}

void TestOpenData::statusLineInTheUsersWordsAndAloud()
{
    // The guard must come before setDefault(), since it copies the current locale when it is
    // created. It puts that locale back even when a failed check leaves the test early, so later
    // tests do not run in German.
    const auto restore = qScopeGuard([before = QLocale()] { QLocale::setDefault(before); });
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    OpenFixture app;
    UsbDemo &d = *app.demo;
    // What a screen reader says of a label: its name, then its description.
    const auto aloud = [](QLabel *label) {
        // Asks the accessibility interface and not the widget, so the test sees what assistive
        // software is given.
        QAccessibleInterface *said = QAccessible::queryAccessibleInterface(label);
        return QStringList{said->text(QAccessible::Name), said->text(QAccessible::Description)};
    };

    QCOMPARE(aloud(d.board_status_label),
             (QStringList{QStringLiteral("Board on ") + app.board().devicePath(), "Board status"}));
    const QString path = app.path(QStringLiteral("day.csv"));
    // A count above 999 is needed to show a thousands separator, which is a point in German: 1200
    // becomes "1.200".
    writeExport(path, 1200, {"a", "b", "c", "d"}, "ohms");
    QVERIFY(open_and_wait(d, path));
    QCOMPARE(d.data_status_label->text(), QStringLiteral("Opened day.csv: 1.200 rows"));
    QCOMPARE(aloud(d.data_status_label),
             (QStringList{"Opened day.csv: 1.200 rows", "Data status"}));
}

void TestOpenData::menuEntryAndShortcut()
{
    OpenFixture app;
    UsbDemo &d = *app.demo;
    app.window.show();
    app.window.activateWindow();
    // Keyboard shortcuts reach only the active window, so the key press has to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    const QString path = app.path(QStringLiteral("opened.csv"));
    writeExport(path, 5, {"a", "b", "c", "d"}, "ohms");

    app.dialogs->openFiles.enqueue(path);
    QTest::keyClick(&app.window, Qt::Key_O, Qt::ControlModifier);
    // The dialog has been asked by the time the key press returns, so this count needs no waiting;
    // the rows that follow do.
    QCOMPARE(app.dialogs->openCalls.size(), 1);
    QTRY_COMPARE(d.output().size(), std::size_t(5)); // read on a thread of its own
    const ScriptedDialogs::SaveCall call = app.dialogs->openCalls.first();
    QCOMPARE(call.title, QStringLiteral("Open Data"));
    QCOMPARE(call.start, d.initial_dir);
    QCOMPARE(call.filters, (QStringList{"CSV Files (*.csv)", "All Files (*.*)"}));
    QCOMPARE(d.output().size(), std::size_t(5));

    // The one queued path is used up, so this second dialog counts as cancelled. It is still
    // recorded, which makes two calls.
    d.menu_entry(OPEN_DATA_ENTRY)->trigger(); // cancelled: nothing changes
    QCOMPARE(app.dialogs->openCalls.size(), 2);
    QCOMPARE(d.output().size(), std::size_t(5));

    // During a run neither the key nor a direct call opens anything.
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(!d.menu_entry(OPEN_DATA_ENTRY)->isEnabled());
    // The count stays at 2: during a run the dialog is not even shown.
    QTest::keyClick(&app.window, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(app.dialogs->openCalls.size(), 2);
    // The disabled menu entry is not the only guard. open_data() itself refuses while a run is
    // collecting, returns false and says why, and the run goes on.
    QVERIFY(!d.open_data(path));
    QCOMPARE(app.popupMessage(), QStringLiteral("Stop the run before opening opened.csv."));
    QVERIFY(d.collecting);
    d.stop_data();
    settle(d);
    QVERIFY(d.menu_entry(OPEN_DATA_ENTRY)->isEnabled());
}

// QTEST_MAIN needs only the class, so the last test can be defined after it. The moc include has
// to stay below the class.
QTEST_MAIN(TestOpenData)
void TestOpenData::largeFileReadInPieces_data()
{
    // A file of several megabytes is read a few megabytes at a time: records, line numbers
    // and quoting must come out as from a file read whole.
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("badLine"); // 0: none
    QTest::addColumn<bool>("lastLineEnd");
    const QString plain = QStringLiteral("TimeStamp,ElapsedTime,PTS 1 Resistance,PTS 2 "
                                         "Resistance,PTS 3 Resistance,PTS 4 Resistance");
    // Quoting at its fullest: a comma inside the quotes and doubled quotes that stand for single
    // ones, so the name reads Inlet, "A".
    const QString quoted = QStringLiteral("TimeStamp,ElapsedTime,\"Inlet, \"\"A\"\" Resistance\","
                                          "PTS 2 Resistance,PTS 3 Resistance,PTS 4 Resistance");
    QTest::newRow("every row") << plain << 0 << true;
    QTest::newRow("no last line end") << plain << 0 << false;
    QTest::newRow("fault in a later piece") << plain << 70001 << true;
    QTest::newRow("quoted name, fault in a later piece") << quoted << 79999 << true;
}

// Reads the same bytes in two ways, from disk with read_data_file() and from memory with
// parse_data_file(), and expects the same names, last row and error from both.
void TestOpenData::largeFileReadInPieces()
{
    QFETCH(QString, header);
    QFETCH(int, badLine);
    QFETCH(bool, lastLineEnd);
    constexpr int rows = 80000; // about 9 MB
    QByteArray text = header.toUtf8() + "\r\n";
    for (int i = 0; i < rows; ++i) {
        const int line = i + 2;
        // The fourth channel holds the row number, so a lost or repeated row shows at the end: the
        // last value must be 79999.
        text += QByteArrayLiteral("2026-12-15T10:00:00.000000,") + QByteArray::number(i * 0.1) +
                (line == badLine ? QByteArrayLiteral(",x") : QByteArrayLiteral(",150.5")) +
                QByteArrayLiteral(",152.25,149.125,") + QByteArray::number(i);
        if (i + 1 < rows || lastLineEnd)
            text += "\r\n";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    // Closed before reading, so that bytes still in the buffer reach the disk.
    file.close();

    const DataFileRead read = read_data_file(path);
    const DataFileRead whole = parse_data_file({text.constData(), std::size_t(text.size())});
    QCOMPARE(read.ok, badLine == 0);
    // The line is 0 when nothing is wrong, which is also how the table marks its rows without a
    // fault.
    QCOMPARE(read.line, badLine);
    QCOMPARE(read.error, whole.error);
    if (badLine == 0) {
        QCOMPARE(read.contents.names, whole.contents.names);
        QCOMPARE(int(read.contents.rows.size()), rows);
        QCOMPARE(read.contents.rows.back().values[3], double(rows - 1));
        QCOMPARE(read.contents.rows.back().elapsed, whole.contents.rows.back().elapsed);
    }
}

#include "tst_open_data.moc"
