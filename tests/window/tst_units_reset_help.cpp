// Unit switching, Reset to Default, Reset and the help window.
#include "common/app_fixture.h"
#include "error_popup_window.h"
#include "help_images.h"
#include "help_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace {

// Pairs (0.4, 100), (0.4, 100), (0.5, 80), (0.25, 150).
sim::BoardConfig examplePairs(std::array<int, 4> counts = {512, 849, 520, 530})
{
    sim::BoardConfig config = fixed_counts(counts);
    // Two texts per channel, a factor a and then an offset b, with ohms = a × °C + b. Channel 2
    // has 0.4 and 100, so 110 ohms is (110 - 100) / 0.4 = 25 °C.
    config.calibration = {"0.4", "100", "0.4", "100", "0.5", "80", "0.25", "150"};
    return config;
}

QStringList readouts(UsbDemo &d)
{
    // Indexed by channel number less one, whether or not the channel took part in the run.
    return entry_texts(d.readout_entries());
}

} // namespace

// Follows a unit switch from the click through the board's calibration pairs to fields, read-outs,
// curves and labels, then sets the two resets apart: Reset drops the rows, Reset to Default keeps
// them and restores the options. Tests of the program build their own AppFixture, so nothing
// carries over between them. After a click or command they call settle() before reading results.
// The help tests cover opening and closing, the text line by line and the committed pictures.
class TestUnitsResetHelp : public QObject
{
    Q_OBJECT
private slots:
    void yFieldsTwoPasses();
    void zeroFieldIsSkipped();
    void runWithChannelsTwoAndFour();
    void clickingTheUnitInForce();
    void switchWithoutBoardChangesNothing();
    void beforeAnyRun();
    void resetAfterARun();
    void resetToDefaultAfterARun();
    void resetToDefaultInCelsius();
    void resetKeysDuringARun();
    void helpWindow();
    void helpWindowsCloseOnTheirOwn();
    void helpWindowText_data();
    void helpWindowText();
    void helpImagesAreTodaysWindow();
};

void TestUnitsResetHelp::yFieldsTwoPasses()
{
    AppFixture app({examplePairs()});
    UsbDemo &d = *app.demo;
    // Drops what the board received during start-up, so the list compared below holds the switch's
    // commands alone.
    app.board().clearReceived();
    d.celsius_cb->click();
    settle(d);
    // Channel 3's pair turns 90 ohms into (90 - 80) / 0.5 = 20, and channel 4's turns 200 ohms
    // into (200 - 150) / 0.25 = 200. Other pairs give other numbers: channel 4's would make -240
    // of the 90.
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("20.0"));
    QCOMPARE(d.max_y_entry->text(), QStringLiteral("200.0"));
    // Auto range is in force, so the fields are rewritten by the switch yet stay closed to typing.
    QCOMPARE(state_of(d.min_y_entry), ControlState::ReadOnly);
    QCOMPARE(d.unit, DEGREE);
    QCOMPARE(d.actual_text.get(), QString::fromUtf8("Actual (\u00b0C) "));
    QCOMPARE(d.min_y_unit.get(), DEGREE);
    // The pairs are read from the board as part of the switch, between turning the LED on and off.
    QCOMPARE(app.board().receivedCommandTexts(),
             (QStringList{"LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
    QCOMPARE(d.min_y, 0.0); // applied limits keep their numbers

    d.ohms_cb->click();
    settle(d);
    // The same pairs lead back: 20 × 0.5 + 80 = 90 and 200 × 0.25 + 150 = 200.
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("90.0"));
    QCOMPARE(d.max_y_entry->text(), QStringLiteral("200.0"));
    QCOMPARE(d.max_y_unit.get(), OHM);
    QCOMPARE(d.ohms.get(), 1);
    QCOMPARE(d.celsius.get(), 0);
}

void TestUnitsResetHelp::zeroFieldIsSkipped()
{
    sim::BoardConfig config = examplePairs();
    // Channel 1 becomes (0.4, 90), which turns the 90 ohms of the lower field into exactly 0.
    config.calibration[1] = QStringLiteral("90");
    AppFixture app({config});
    UsbDemo &d = *app.demo;
    d.max_y_range_cb->click(); // Custom Range: the fields stay editable
    d.celsius_cb->click();
    settle(d);
    // The field stays at 0 and does not go on to the 20.0 of the test above, although channel 3's
    // pair is the same. The upper field does not pass through 0 and ends at 200.0 as before.
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("0.0"));
    QCOMPARE(d.max_y_entry->text(), QStringLiteral("200.0"));
    QCOMPARE(state_of(d.max_y_entry), ControlState::Normal);
}

void TestUnitsResetHelp::runWithChannelsTwoAndFour()
{
    AppFixture app({examplePairs()});
    UsbDemo &d = *app.demo;
    run_with(app, {2, 4});
    // Channel 1 was not measured and reads "0"; channel 2 reads 110.0.
    QCOMPARE(readouts(d).mid(0, 2), (QStringList{"0", "110.0"}));
    // Series and rows are copied before the switch, so the comparisons below are with the values
    // as they were.
    const QList<QList<double>> before = d.disp_data;
    const std::deque<SampleRow> rows = d.output();

    d.celsius_cb->click();
    settle(d);
    // Channels outside the run are converted as well: 0 ohms gives (0 - 100) / 0.4 = -250 for
    // channel 1, and with channel 3's pair (0 - 80) / 0.5 = -160.
    QCOMPARE(readouts(d).mid(0, 2), (QStringList{"-250.0", "25.0"}));
    QCOMPARE(readouts(d)[2], QStringLiteral("-160.0"));
    // Each series with its own channel's pair; the times stay.
    QCOMPARE(d.disp_data[0][1], (before[0][1] - 100) / 0.4);
    QCOMPARE(d.disp_data[1][1], (before[1][1] - 150) / 0.25);
    QCOMPARE(d.disp_data[0][0], (0.0 - 100) / 0.4); // the seed row too
    QCOMPARE(d.fig->graphCount(), 2);
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QString::fromUtf8("Temperature (\u00b0C)"));
    // The rows in memory keep the run's unit.
    QCOMPARE(d.output().size(), rows.size());
    QCOMPARE(d.output().front().values, rows.front().values);
    // The rows were not converted, so the name of their unit has to stay "ohms" too, or later use
    // would read them in the wrong unit.
    QCOMPARE(d.last_data, QStringLiteral("ohms"));

    d.ohms_cb->click(); // and back again, in full precision
    settle(d);
    // The series is converted back from its unrounded values; going through the one-decimal
    // read-outs would lose digits.
    QCOMPARE(d.disp_data[0][1], ((before[0][1] - 100) / 0.4) * 0.4 + 100);
}

void TestUnitsResetHelp::clickingTheUnitInForce()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    app.board().clearReceived();
    d.ohms_cb->click(); // unticks itself, the group rule ticks it again
    settle(d);
    QCOMPARE(d.ohms.get(), 1);
    QVERIFY(d.ohms_cb->isChecked());
    QCOMPARE(d.celsius.get(), 0);
    // The unit did not change, so the board was not asked for its pairs.
    QVERIFY(app.board().receivedCommandTexts().isEmpty());
}

void TestUnitsResetHelp::switchWithoutBoardChangesNothing()
{
    AppFixture app({examplePairs()});
    UsbDemo &d = *app.demo;
    run_with(app, {1});
    // The display is recorded while the board is still there. The switch needs the pairs from the
    // board, so unplugging it makes the switch fail partway.
    const QStringList shown = readouts(d);
    const QList<QList<double>> series = d.disp_data;
    app.board().unplug();
    d.celsius_cb->click();
    settle(d);
    // One popup, and everything after it as before the click: flags, tick box, unit, label texts,
    // read-outs, curves and the Y field. A switch that changed any of these before reading the
    // pairs would show here.
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
    QCOMPARE(d.ohms.get(), 1);
    QCOMPARE(d.celsius.get(), 0);
    QVERIFY(!d.celsius_cb->isChecked());
    QCOMPARE(d.unit, OHM);
    QCOMPARE(d.actual_text.get(), QString::fromUtf8("Actual (\u2126) "));
    QCOMPARE(d.min_y_unit.get(), QString::fromUtf8("  \u2126"));
    QCOMPARE(readouts(d), shown);
    QCOMPARE(d.disp_data, series);
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("90.0"));
}

void TestUnitsResetHelp::beforeAnyRun()
{
    AppFixture app({examplePairs()});
    UsbDemo &d = *app.demo;
    d.celsius_cb->click();
    settle(d);
    // Without a run the read-outs stay at 0.0 instead of becoming -250.0 and the like; the axis
    // label changes all the same.
    QCOMPARE(readouts(d), (QStringList{"0.0", "0.0", "0.0", "0.0"}));
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QString::fromUtf8("Temperature (\u00b0C)"));
}

void TestUnitsResetHelp::resetAfterARun()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    // The names are read-only until this box is ticked, and Reset has to bring back both the name
    // and the lock.
    d.edit_names_cb->click();
    d.pix_1_label->setText(QStringLiteral("Inlet"));
    // Set before the run, so that the run draws stacked axes and the single axis rect found after
    // the reset means something.
    d.split.set(1);
    run_with(app, {1, 2});
    d.menu_entry(RESET_ENTRY)->trigger();
    settle(d);
    QVERIFY(d.output().empty());
    QCOMPARE(d.fig->axisRects().size(), 1);
    QCOMPARE(d.fig->graphCount(), 0);
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->label(), QString::fromUtf8("Resistance (\u2126)"));
    QVERIFY(d.sub_fig->axis(QCPAxis::atBottom)->grid()->visible());
    QCOMPARE(readouts(d), (QStringList{"0.0", "0.0", "0.0", "0.0"}));
    QCOMPARE(d.pix_1_label->text(), QStringLiteral("PTS 1"));
    QCOMPARE(state_of(d.pix_1_label), ControlState::ReadOnly);
    QCOMPARE(d.edit_names.get(), 0);
    QVERIFY(!d.menu_entry(SAVE_DATA_ENTRY)->isEnabled());
    QVERIFY(!d.menu_entry(SAVE_FIGURE_ENTRY)->isEnabled());
    // Called directly because the menu entry is disabled; with no rows it has to return before
    // asking for a file name.
    d.save_data();
    QVERIFY(app.dialogs->saveCalls.isEmpty()); // nothing left to export
}

void TestUnitsResetHelp::resetToDefaultAfterARun()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    // The colour dialog takes its answer from this queue, so the colour goes in before the click
    // that asks for it.
    app.dialogs->colors.enqueue(QColor(Qt::green));
    d.pix1_color_cb->click();
    app.dialogs->colors.enqueue(QColor(Qt::black));
    d.set_background_color();
    d.menu_entry("X Axis")->trigger();
    d.marker_combo->setCurrentIndex(2);
    // Setting the index in code does not emit activated(), which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit d.marker_combo->activated(2);
    d.custom_rb->click();
    d.sav_file_entry->setText(QStringLiteral("mine"));
    d.max_y_range_cb->click();
    d.min_y_entry->setText(QStringLiteral("10"));
    // Typing alone changes just the field; the button applies it, which makes min_y 10.
    d.max_y_range_button->click();
    run_with(app, {1, 3});
    // Renamed after the run and before the reset, to see that the reset leaves names alone.
    d.pix_3_label->setText(QStringLiteral("kept"));

    d.ctrl_d();
    settle(d);
    QCOMPARE(d.output().size() >= 2, true);                   // rows stay
    QCOMPARE(d.pix_3_label->text(), QStringLiteral("kept"));  // names stay
    QVERIFY(d.pix_1_actual->text() != QStringLiteral("0.0")); // read-outs stay
    QCOMPARE(d.min_y, 10.0);                                  // applied limits stay
    QCOMPARE(d.pix1_color, PANTONE541);
    // Graph 0 is channel 1, whose pen was green. The curve already drawn must change, not just the
    // colour stored for the next run.
    QCOMPARE(d.fig->graph(0)->pen().color(), QColor(PANTONE541)); // redrawn in the defaults
    QCOMPARE(d.fig->graph(0)->scatterStyle().shape(), QCPScatterStyle::ssNone);
    QCOMPARE(d.fig->backgroundColor(), QColor(Qt::white));
    QCOMPARE(d.view_both.get(), 1);
    QCOMPARE(d.view_x.get(), 0);
    QCOMPARE(d.marker_combo->currentText(), QStringLiteral("None"));
    QCOMPARE(d.auto_y_range.get(), 1);
    QCOMPARE(d.max_y_range.get(), 0);
    // Field and applied limit part here: the field is back at its default of 90.0 while min_y is
    // still 10.
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("90.0"));
    QCOMPARE(state_of(d.min_y_entry), ControlState::ReadOnly);
    QVERIFY(!d.max_y_range_button->isEnabled());
    QCOMPARE(d.sav_file_entry->text(), QStringLiteral("PTS_Data"));
    QCOMPARE(d._autofill.get(), QStringLiteral("True"));
    QCOMPARE(d.rate.get(), QStringLiteral("0.25"));
    // The run used channels 1 and 3, so channel 2 was off and its tick has come back.
    QCOMPARE(d.pix2.get(), 1);
    QVERIFY(d.menu_entry(SAVE_DATA_ENTRY)->isEnabled());
}

void TestUnitsResetHelp::resetToDefaultInCelsius()
{
    AppFixture app({examplePairs()});
    UsbDemo &d = *app.demo;
    d.celsius_cb->click();
    settle(d);
    app.board().clearReceived();
    // The default unit is ohms, so in Celsius this reset includes a unit switch and reads the
    // pairs from the board, as a click on the ohms box would.
    d.default_config();
    settle(d);
    QCOMPARE(app.board().receivedCommandTexts(),
             (QStringList{"LED ON", "GET CALIBRATION VALUES", "LED OFF"}));
    QCOMPARE(d.ohms.get(), 1);
    QCOMPARE(d.unit, OHM);
    QCOMPARE(d.min_y_entry->text(), QStringLiteral("90.0"));
}

void TestUnitsResetHelp::resetKeysDuringARun()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    d.split.set(1);
    d.beg_dat_col();
    settle(d);
    // At least one row must exist before the keys are tried; otherwise the check for rows below
    // could not tell an ignored Reset from one that ran too early.
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 1; }, 20000));
    d.ctrl_r();
    settle(d);
    d.ctrl_d();
    settle(d);
    // Rows still present show that Ctrl+R was ignored, and split still 1 shows the same for
    // Ctrl+D.
    QVERIFY(!d.output().empty());
    QCOMPARE(d.split.get(), 1);
    QVERIFY(d.collecting);
    QVERIFY(!d.menu_entry(RESET_ENTRY)->isEnabled());
    // The run is ended here so that it is not still collecting when the fixture is destroyed.
    d.stop_data();
    settle(d);
}

void TestUnitsResetHelp::helpWindow()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.ctrl_h();
    QVERIFY(d.help);
    HelpWindow *help = d.help_window;
    QVERIFY(help);
    QCOMPARE(help->windowTitle(),
             QString::fromUtf8("Velmara\u00ae Sensor USB Interface Help Window"));
    QVERIFY(!help->isModal());
    // Equal limits give the window a fixed size.
    QCOMPARE(help->minimumSize(), help->maximumSize());
    QTabWidget *tabs = help->notebook();
    QCOMPARE(tabs->tabPosition(), QTabWidget::West);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // The trailing spaces belong to the tab titles and are compared with them.
    QCOMPARE(titles, (QStringList{"Data Export       ", "PTS Parameters", "Graph Axis        ",
                                  "Graph Curves    ", "Long Runs"}));
    QCOMPARE(tabs->currentIndex(), 0);
    // The labels come in the order of their creation, with the image at index 0, so text line n of
    // a tab is at index n.
    const QList<QLabel *> lines = tabs->widget(0)->findChildren<QLabel *>();
    QVERIFY(!lines.first()->pixmap().isNull()); // the image above the texts
    QCOMPARE(lines[1]->text(), QStringLiteral("Auto Save Data Checkbox"));
    QVERIFY(lines[1]->styleSheet().contains(QStringLiteral("bold 12pt")));
    QCOMPARE(lines[2]->text(), QString::fromUtf8("\u2022 Check to log data every measurement."));
    QCOMPARE(lines[9]->text(),
             QString::fromUtf8("\u2022 Autofills file name or allows for custom    "));
    const QList<QLabel *> axis = tabs->widget(2)->findChildren<QLabel *>();
    QCOMPARE(axis[13]->text(),
             QString::fromUtf8("\u2022 Select measurements to be in \u2126 or \u00b0C."));
    QCOMPARE(tabs->widget(1)->findChildren<QLabel *>().last()->text(), QStringLiteral(" labels."));

    d.ctrl_h(); // one is open: Ctrl+h does nothing
    QCOMPARE(app.window.findChildren<HelpWindow *>().size(), 1);
    // Unlike the key, the menu entry does not look at whether a window is open, so the count goes
    // to two.
    d.menu_entry(HELP_ENTRY)->trigger(); // the menu always opens one
    QCOMPARE(app.window.findChildren<HelpWindow *>().size(), 2);
}

void TestUnitsResetHelp::helpWindowsCloseOnTheirOwn()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.help_popup();
    // help_window moves on to the newest window, so the first is noted before the second is
    // opened.
    HelpWindow *first = d.help_window;
    d.help_popup();
    HelpWindow *second = d.help_window;
    QVERIFY(first->close());
    QVERIFY(d.help); // the second is still open
    QVERIFY(second->isVisible());
    QVERIFY(second->close());
    // The flag falls with the last window, not the first. If it stayed set, Ctrl+H would go on
    // doing nothing, which the next lines check.
    QVERIFY(!d.help);
    d.ctrl_h();
    QVERIFY(d.help);
}

void TestUnitsResetHelp::helpWindowText_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("heading");
    QTest::addColumn<QList<int>>("pads"); // left, top, right, bottom
    QTest::addColumn<bool>("last");       // the tab's last line
    // 'h' heading, 'b' bulleted line, 'c' line that carries on the one above.
    struct Line
    {
        char kind;
        const char *text;
        // The pads of most lines, in the order left, top, right, bottom; an entry that names none
        // gets these.
        QList<int> pads{5, 0, 5, 0};
    };
    const QList<int> c17{17, 0, 5, 0}, c15{15, 0, 5, 0};
    // The outer index is the tab and the inner one the line, so the order of the entries is part
    // of what is tested.
    const QList<QList<Line>> tabs{
        {{'h', "Auto Save Data Checkbox"},
         {'b', "Check to log data every measurement."},
         {'b', "Un-check to save data using file menu."},
         {'h', "Select Directory Button"},
         {'b', "Changes the directory of where data"},
         {'c', "will be saved to.", c17},
         {'b', "Cannot select Read-Only directories."},
         {'h', "File Name Buttons"},
         {'b', "Autofills file name or allows for custom    "},
         {'c', "file names.", c17},
         {'b', "Adds timestamp prefix to avoid"},
         {'c', "overwriting files.", c17},
         {'h', "Data Rate Slider"},
         {'b', "Delay between measurements ranging"},
         {'c', "from 100 milliseconds to 5 minutes.", c17},
         {'b', "Entry to allow for custom data rate."},
         {'h', "Data Collection Buttons"},
         {'b', "Starts measuring selected sensors."},
         {'b', "Stops data collection.", {5, 0, 5, 5}}},
        {{'h', "Activate Checkboxes"},
         {'b', "Check select sensor to measure."},
         {'b', "Cannot be changed after starting"},
         {'c', "measurement.", c17},
         {'h', "Edit Checkbox"},
         {'b', "Allows for custom sensor names."},
         {'b', "Affects plot legend and data output"},
         {'c', " labels.", {13, 0, 5, 0}}},
        {{'h', "Configure X Axis"},
         {'b', "Allows for continous time window that"},
         {'c', "rolls after max amount of data", c15},
         {'c', "points have been reached.", c15},
         {'b', "Rolling window based on given time range"},
         {'c', "measurement.", c17},
         {'h', "Configure Y Axis"},
         {'b', "Allows for limits to be automatically"},
         {'c', "set based off of measurements or allow", c15},
         {'c', "for custom range.", c15},
         {'b', "Button used to update Y Axis Range."},
         {'h', "Units"},
         {'b', "Select measurements to be in \u2126 or \u00b0C."},
         {'b', "Unit may only be set before data collection."}},
        {{'h', "Configure Curves"},
         {'b', "Curves may be split into subplots."},
         {'b', "Curve colors may be customized by"},
         {'c', "clicking boxes.", c15},
         {'b', "Line markers and line styles may be"},
         {'c', "customized.", c15}},
        {{'h', "Whole Run"},
         {'b', "Graph Axis: shows the run since Start;"},
         {'c', "may be chosen and left during a run.", c15},
         {'h', "Resume When the Board Returns"},
         {'b', "Data Export: waits for a lost board"},
         {'c', "instead of stopping the run.", c15},
         {'h', "Open Data"},
         {'b', "File menu: opens a saved log or export"},
         {'c', "as the last run; needs no board.", c15},
         {'h', "Clock Time"},
         {'b', "View menu: the time axis reads the time"},
         {'c', "of day of the run's rows.", c15},
         {'h', "Statistics"},
         {'b', "View menu: min, max, mean, deviation"},
         {'c', "and peak-to-peak of the rows in view.", c15},
         {'b', "Ctrl+C copies the selected cells.", {5, 0, 5, 5}}},
    };
    for (int tab = 0; tab < tabs.size(); ++tab) {
        for (int i = 0; i < tabs[tab].size(); ++i) {
            const Line &line = tabs[tab][i];
            const QString text = QString::fromUtf8(line.text);
            // Grid rows count from 1 and the image fills the first, so entry 0 is row 2. The last
            // of the 19 entries of the first tab is therefore row 20.
            QTest::addRow("tab %d row %d", tab + 1, i + 2)
                << tab << i + 2 << (line.kind == 'b' ? QString::fromUtf8("\u2022 ") + text : text)
                << (line.kind == 'h') << line.pads << (i == tabs[tab].size() - 1);
        }
    }
}

void TestUnitsResetHelp::helpWindowText()
{
    QFETCH(int, tab);
    QFETCH(int, row);
    QFETCH(bool, heading);
    QFETCH(bool, last);
    // Made anew for each table row, without a parent and without the program or a board.
    const HelpWindow help(ScreenScale{}, nullptr);
    QWidget *page = help.notebook()->widget(tab);
    const QList<QLabel *> lines = page->findChildren<QLabel *>();
    // Checked before indexing, so that a tab with too few lines fails here and does not read past
    // the end of the list.
    QVERIFY(row - 1 < lines.size()); // the image is in row 1
    QLabel *line = lines[row - 1];
    // The window is not shown, so the style sheet's font and padding have to be applied by asking
    // for them.
    line->ensurePolished();
    QTEST(line->text(), "text");
    QCOMPARE(line->font().family(), QStringLiteral("Calibri"));
    QCOMPARE(line->font().bold(), heading);
    QCOMPARE(line->font().pointSize(), heading ? 12 : 10);
    // The pads come on top of the theme's own label padding.
    QLabel plain;
    plain.ensurePolished();
    // The padding of an untouched label is taken away first: if the theme gives 2 on the left and
    // the line has 19, the pad compared is 17.
    const QMargins pads = line->contentsMargins() - plain.contentsMargins();
    QTEST((QList<int>{pads.left(), pads.top(), pads.right(), pads.bottom()}), "pads");
    auto *grid = qobject_cast<QGridLayout *>(page->layout());
    int gridRow = -1, column = -1, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(line), &gridRow, &column, &rows, &columns);
    // The layout counts rows from 0, the table from 1. This ties the label's place in the list to
    // its place on the page.
    QCOMPARE(gridRow + 1, row);
    QCOMPARE(column, 0);
    QCOMPARE(grid->itemAtPosition(gridRow, 0)->alignment(), Qt::AlignLeft);
    // At the tab's last line the number of labels, image included, must equal its row, so a text
    // added to the window but not to the table fails.
    if (last)
        QCOMPARE(lines.size(), row);
}

void TestUnitsResetHelp::helpImagesAreTodaysWindow()
{
    const QList<HelpImage> rendered = render_help_images();
    QStringList files;
    for (const HelpImage &help : rendered)
        files << help.file;
    // Names and order are compared first, so a picture missing from either side is reported as
    // such before any pixels are looked at.
    QCOMPARE(files, help_image_files());
    const QDir committed(QStringLiteral(VELMARA_RESOURCES));
    for (const HelpImage &help : rendered) {
        const QImage image(committed.filePath(help.file));
        // Both are brought to one pixel format, since a loaded file may be stored differently from
        // a rendered image. A file that cannot be read gives a null image, which does not match
        // the rendered one and fails as well.
        if (image.convertToFormat(QImage::Format_ARGB32) ==
            help.image.convertToFormat(QImage::Format_ARGB32))
            continue;
        // Kept for a look at what differs.
        const QString path =
            QDir(QDir::tempPath()).filePath(QStringLiteral("rendered-") + help.file);
        help.image.save(path);
        // QFAIL leaves the test at once, so one run reports and saves only the first picture that
        // differs.
        QFAIL(qPrintable(QStringLiteral("%1 is not what the window shows today (rendered: %2); "
                                        "cmake --build --preset default --target help-images")
                             .arg(help.file, path)));
    }
}

QTEST_MAIN(TestUnitsResetHelp)
#include "tst_units_reset_help.moc"
