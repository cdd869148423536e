// The shell: start-up, theme, scaling, window states and the logo.
#include "board/port_order.h"
#include "common/app_fixture.h"
#include "help_window.h"

#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

// Builds the program's window in-process and checks its start-up values, its reaction to maximise,
// restore and minimise, its keys and the layout of its control column. Qt Test runs the private
// slots in turn on a single object, and a slot ending in _data fills the table of rows for the
// slot of the same stem. Some tests pair a bare QMainWindow with screen1366(); others take an
// AppFixture, which brings boards and scripted file dialogs. The settings directory is a member,
// so tests that keep the settings of screen1366() share one file.
class TestShell : public QObject
{
    Q_OBJECT
private slots:
    void windowAtStartUp();
    void startUpState();
    void restoreSnapsToMinimumSize();
    void minimiseAndRestoreChangesNothing();
    void maximiseHidesFigureTexts();
    void shortcutsBound();
    void shortcutKeys();
    void controlColumnFits_data();
    void controlColumnFits();
    void captionsClearTheirCombos_data();
    void captionsClearTheirCombos();
    void simulatedSessionKeepsTheResumeChoice();

private:
    // No serial ports, and no remembered one: settings of the test's own.
    UsbDemo::Options screen1366() const
    {
        UsbDemo::Options options;
        options.screen_size = QSize(1366, 768);
        // An empty list keeps the result independent of what is plugged into the machine that runs
        // the test.
        options.port_list = [] { return QStringList(); };
        // Each call makes a new QSettings object on the same file, so a value stored during one
        // test can be read in the next.
        options.settings = std::make_shared<QSettings>(
            settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        return options;
    }
    QTemporaryDir settingsDir;
};

void TestShell::windowAtStartUp()
{
    QMainWindow window;
    // Declared after the window and therefore destroyed before it. The demo is given the window's
    // address, which would dangle if the order were reversed.
    UsbDemo demo(&window, screen1366());
    QCOMPARE(window.windowTitle(), QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    // The state is a set of flags, so the maximised bit is tested by itself. It is already set
    // although the window has not been shown.
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QCOMPARE(window.minimumSize(), QSize(1093, 612));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(demo.image.size(), QSize(153, 39));
    QCOMPARE(demo.window_logo_label->pixmap().size(), QSize(153, 39));
    // The demo's own record still says "no state" while the window is maximised, so the two must
    // not be taken for the same thing at this point.
    QCOMPARE(demo.new_state, Qt::WindowStates(Qt::WindowNoState));
}

void TestShell::startUpState()
{
    AppFixture app;
    UsbDemo &demo = *app.demo;
    // Pointers, so that the loop reads the demo's live flags. Of the choices that exclude one
    // another this list holds the one in force, such as ohms or grid_solid; its partners are in
    // the list of clear flags below.
    const QList<ObservableFlag *> ticked{
        &demo.pix1,         &demo.pix2,         &demo.pix3,      &demo.pix4,       &demo.ohms,
        &demo.cont_x_range, &demo.auto_y_range, &demo.view_both, &demo.grid_solid, &demo.auto_save};
    for (const ObservableFlag *flag : ticked)
        QCOMPARE(flag->get(), 1);
    const QList<ObservableFlag *> clear{&demo.celsius,     &demo.max_x_range,  &demo.max_y_range,
                                        &demo.view_x,      &demo.view_y,       &demo.grid_none,
                                        &demo.grid_dashed, &demo.grid_dashdot, &demo.grid_dotted,
                                        &demo.split,       &demo.edit_names,   &demo.pix1_cb};
    for (const ObservableFlag *flag : clear)
        QCOMPARE(flag->get(), 0);

    QCOMPARE(demo.unit, OHM);
    // The texts carry their own spacing, one space after "Actual (Ω)" here and two before the unit
    // below, and the comparison includes it.
    QCOMPARE(demo.actual_text.get(), QString::fromUtf8("Actual (\u2126) "));
    QCOMPARE(demo.min_y_unit.get(), QString::fromUtf8("  \u2126"));
    QCOMPARE(demo.rate.get(), QStringLiteral("0.25"));
    QCOMPARE(demo._autofill.get(), QStringLiteral("True"));
    QCOMPARE(demo.initial_dir, QDir::currentPath());
    QCOMPARE(demo.sav_directory.get(), demo.initial_dir);
    QCOMPARE(demo.grid_view, QStringLiteral("both"));
    QCOMPARE(demo.grid_line, QStringLiteral("solid"));
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between the macro's arguments.
    QCOMPARE((QStringList{demo.pix1_color, demo.pix2_color, demo.pix3_color, demo.pix4_color}),
             (QStringList{PANTONE541, DARK_GRAY, MAGENTA, YELLOW}));
    QCOMPARE(demo.curve_marker, QStringLiteral("None"));
    QCOMPARE(demo.curve_style, QStringLiteral("solid"));
    QCOMPARE(demo.min_y, 0.0);
    QCOMPARE(demo.max_y, 500.0);
    QCOMPARE(demo.max_graph, 1000);

    // Before the first run: no rows, no run channels, nothing set by a run.
    QVERIFY(demo.output().empty());
    QCOMPARE(demo.active_pixels, 0);
    QVERIFY(demo.active_pixels_list.isEmpty());
    QVERIFY(demo.last_data.isEmpty());
    QVERIFY(demo.file.isEmpty());
    QVERIFY(!demo.start_time);
    QVERIFY(!demo.calibration_vals);
    QVERIFY(!demo.collecting);
    QVERIFY(!demo.ani);
    QVERIFY(!demo.error);
    QVERIFY(!demo.help);

    // The display buffer holds its seed row: time 0 and a zero per channel.
    QCOMPARE(demo.t, QList<double>{0.0});
    QCOMPARE(demo.pix_res.size(), 4);
    for (const QList<double> &column : demo.pix_res)
        QCOMPARE(column, QList<double>{0.0});
    QVERIFY(demo.sub_fig_dict.isEmpty());
    // With the plot not split there are no sub-figures, and sub_fig is the figure's first axis
    // rect.
    QCOMPARE(demo.sub_fig, demo.fig->axisRect());
}

void TestShell::restoreSnapsToMinimumSize()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The demo starts maximised, so even this first showNormal() is a restore and gives the
    // minimum size.
    window.showNormal();
    QCOMPARE(window.size(), QSize(1093, 612));

    // Larger than the minimum both ways, so the size found after the next restore cannot be left
    // over from this one.
    window.resize(1250, 700);
    window.showMaximized();
    window.showNormal();
    QCOMPARE(window.size(), QSize(1093, 612));
}

void TestShell::minimiseAndRestoreChangesNothing()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // This has to follow showNormal(), which itself snaps the window to its minimum size. 1250 by
    // 700 then differs from that minimum, so a snap after minimising would show.
    window.resize(1250, 700);
    QCoreApplication::processEvents();

    window.showMinimized();
    window.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(window.size(), QSize(1250, 700));
}

void TestShell::maximiseHidesFigureTexts()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The plot takes ownership of an item on construction, so neither text is deleted here. The
    // two differ in what they are anchored to: a ratio of the whole viewport, or plot coordinates.
    auto *onFigure = new QCPItemText(demo.fig);
    onFigure->position->setType(QCPItemPosition::ptViewportRatio);
    auto *onAxes = new QCPItemText(demo.fig);
    onAxes->position->setType(QCPItemPosition::ptPlotCoords);

    window.showMaximized();
    // No events are processed after showMaximized(), so the hiding has to take place within that
    // call.
    QVERIFY(!onFigure->visible());
    QVERIFY(onAxes->visible());
}

void TestShell::shortcutsBound()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    QStringList keys;
    for (const QShortcut *shortcut : window.findChildren<QShortcut *>()) {
        // With the window context a key works wherever the focus is inside the window.
        QCOMPARE(shortcut->context(), Qt::WindowShortcut);
        keys << shortcut->key().toString();
    }
    // Sorting removes the dependence on the order in which the shortcuts were created. The whole
    // list is compared, so an added, missing or doubled key fails.
    keys.sort();
    QCOMPARE(keys, (QStringList{"Ctrl+D", "Ctrl+H", "Ctrl+O", "Ctrl+R", "Ctrl+S", "Ctrl+Shift+S"}));
}

void TestShell::shortcutKeys()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    // Saving needs rows, so a run comes first, and Ctrl+R, which drops them, is tried last.
    run_with(app, {1, 2});
    QTemporaryDir dir;

    // The answer must be in the queue before the key is pressed, because the key's handler asks
    // for the file name at once.
    app.dialogs->saveFiles.enqueue(dir.filePath(QStringLiteral("data.csv")));
    QTest::keyClick(&app.window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(app.dialogs->saveCalls.size(), 1);
    QCOMPARE(app.dialogs->saveCalls.last().suffix, QStringLiteral("csv"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("data.csv"))));

    app.dialogs->saveFiles.enqueue(dir.filePath(QStringLiteral("figure.png")));
    QTest::keyClick(&app.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(app.dialogs->saveCalls.size(), 2);
    QCOMPARE(app.dialogs->saveCalls.last().title, QStringLiteral("Save Data Figure"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("figure.png"))));

    // Reset to Default keeps the rows; Reset drops them.
    d.split.set(1);
    QTest::keyClick(&app.window, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(d.split.get(), 0);
    QVERIFY(!d.output().empty());

    QTest::keyClick(&app.window, Qt::Key_H, Qt::ControlModifier);
    QVERIFY(d.help);
    QCOMPARE(app.window.findChildren<HelpWindow *>().size(), 1);

    // The help window may have taken activation, and a window shortcut fires only in the active
    // window.
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    QTest::keyClick(&app.window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(d.output().empty());
    // Still the two saves from above: Ctrl+D, Ctrl+H and Ctrl+R asked for no file.
    QCOMPARE(app.dialogs->saveCalls.size(), 2);
}

void TestShell::controlColumnFits_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("atMinimumSize"); // else the window fills the screen
    QTest::addColumn<bool>("fitsWhole");     // the column needs no scrolling
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)}) {
        // Only the 1920 by 1080 screen with the window filling it must show the column without
        // scrolling. In the other five rows fitsWhole is false, which skips that check and does
        // not demand a scroll bar.
        const bool large = screen.width() == 1920;
        QTest::addRow("%dx%d", screen.width(), screen.height()) << screen << false << large;
        QTest::addRow("%dx%d, smallest window", screen.width(), screen.height())
            << screen << true << false;
    }
}

void TestShell::controlColumnFits()
{
    QFETCH(QSize, screen);
    QFETCH(bool, atMinimumSize);
    QFETCH(bool, fitsWhole);
    AppFixture app({fixed_counts()}, screen);
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, atMinimumSize ? app.window.minimumSize() : screen));

    auto *column = app.window.findChild<QScrollArea *>();
    QVERIFY2(column, "the control column scrolls when it cannot fit");
    // The scroll area's corner is mapped into window coordinates, so the whole area, not just its
    // contents, must lie inside the window.
    QVERIFY(QRect(QPoint(), app.window.size())
                .contains(QRect(column->mapTo(&app.window, QPoint()), column->size())));
    QWidget *content = column->widget();
    // Finding the start button and the logo inside proves that the first scroll area found is the
    // control column.
    QVERIFY(content->isAncestorOf(d.sav_start_button));
    QVERIFY(content->isAncestorOf(d.window_logo_label));
    const auto describe = [](const QWidget *w) {
        QString name = QString::fromLatin1(w->metaObject()->className());
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            name += QStringLiteral(" \"%1\"").arg(button->text());
        if (const auto *label = qobject_cast<const QLabel *>(w))
            name += QStringLiteral(" \"%1\"").arg(label->text());
        return name + QStringLiteral(" %1x%2, needs %3x%4")
                          .arg(w->width())
                          .arg(w->height())
                          .arg(w->minimumSizeHint().width())
                          .arg(w->minimumSizeHint().height());
    };
    for (int tab = 0; tab < d.options_notebook->count(); ++tab) {
        // Widgets on a page that is not current count as hidden, so each tab is brought to the
        // front before the widgets are listed.
        d.options_notebook->setCurrentIndex(tab);
        for (QWidget *w : content->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(content))
                continue;
            // A control is never smaller than the least size it needs to show itself whole...
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLabel *>(w) ||
                                 qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
                                 qobject_cast<QSlider *>(w) || qobject_cast<QGroupBox *>(w);
            // The larger of hint and minimum, capped by the maximum. A hint of 80, a minimum of
            // 100 and a maximum of 90 give 90; a widget without a hint reports -1 and falls back
            // on its minimum.
            const QSize least =
                w->minimumSizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
            QVERIFY2(!control || (w->width() >= least.width() && w->height() >= least.height()),
                     qPrintable(describe(w)));
            // ...and every widget lies inside those that hold it and across the column's width.
            for (const QWidget *part = w; part != content; part = part->parentWidget())
                QVERIFY2(part->parentWidget()->rect().contains(part->geometry()),
                         qPrintable(describe(part)));
            // Only x is tested: the column may scroll down, but nothing may be cut off at the
            // sides.
            const QPoint at = w->mapTo(column->viewport(), QPoint());
            QVERIFY2(at.x() >= 0 && at.x() + w->width() <= column->viewport()->width(),
                     qPrintable(describe(w)));
        }
    }
    if (fitsWhole)
        QVERIFY(!column->verticalScrollBar()->isVisible());
}

void TestShell::captionsClearTheirCombos_data()
{
    QTest::addColumn<QSize>("screen");
    for (const QSize screen : {QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)})
        QTest::addRow("%dx%d", screen.width(), screen.height()) << screen;
}

// "Marker" and "Style" share a cell with their combo boxes: each caption shows whole, with a
// gap before its combo, whatever the screen.
void TestShell::captionsClearTheirCombos()
{
    QFETCH(QSize, screen);
    AppFixture app({fixed_counts()}, screen);
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, screen));
    d.options_notebook->setCurrentIndex(1);
    QTRY_VERIFY(d.marker_combo->isVisible());
    QWidget *frame = d.configure_curve_frame;
    for (QComboBox *combo : {d.marker_combo, d.style_combo}) {
        QLabel *caption = nullptr;
        // The combo's accessible name is the link to its caption, so changing one text without the
        // other leaves caption null and fails below.
        for (QLabel *label : frame->findChildren<QLabel *>())
            if (label->text() == combo->accessibleName())
                caption = label;
        QVERIFY(caption);
        // The end of the text comes from the size hint, because the label itself may be wider than
        // its text.
        const int textEnd = caption->mapTo(frame, QPoint()).x() + caption->sizeHint().width();
        const int comboStart = combo->mapTo(frame, QPoint()).x();
        // At least two pixels must separate them: text ending at 60 passes with a combo at 62 (60
        // < 61) and fails with one at 61.
        QVERIFY2(textEnd < comboStart - 1,
                 qPrintable(QStringLiteral("%1 ends at %2, its combo starts at %3")
                                .arg(caption->text())
                                .arg(textEnd)
                                .arg(comboStart)));
        QVERIFY(caption->width() >= caption->sizeHint().width());
    }
}

// Ticked under --simulate, "Resume When the Board Returns" is ticked at the next start, as in any
// session: only the remembered port is the simulated session's to leave alone.
void TestShell::simulatedSessionKeepsTheResumeChoice()
{
    QTemporaryDir config;
    // Set before program_settings() is called, since a new path does not reach QSettings objects
    // that already exist.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    // The first pass expects the box clear and ticks it; the second expects it ticked. Window,
    // demo and settings object are new in each pass, so the choice can only have come through the
    // stored settings.
    for (const bool ticked : {false, true}) {
        UsbDemo::Options options = screen1366();
        options.settings = program_settings(RememberedPort::LeftAlone);
        QMainWindow window;
        UsbDemo demo(&window, options);
        QCOMPARE(demo.resume_cb->isChecked(), ticked);
        if (!ticked)
            demo.resume_cb->click();
    }
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
