/*
 * Checks the application window without a measurement run: its size, icon and title, the defaults
 * present before the first start, how it reacts to being maximised, minimised and restored, and
 * its keyboard shortcuts. Tests about geometry build UsbDemo on a plain QMainWindow with a fixed
 * screen size, so the expected pixel values do not depend on the display in use. The start-up
 * defaults are checked through AppFixture instead. In the window tests `demo` is declared after
 * `window`, so it is destroyed first, while the window it works on still exists.
 */
#include "common/app_fixture.h"

#include <QDir>
#include <QMainWindow>
#include <QShortcut>
#include <QTest>
#include <qcustomplot.h>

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

private:
    // Kept out of the private slots, because Qt Test would otherwise take it for a candidate test.
    // The port list is empty, so no board is found and none is needed.
    static UsbDemo::Options screen1366()
    {
        UsbDemo::Options options;
        options.screen_size = QSize(1366, 768);
        options.port_list = [] { return QStringList(); };
        return options;
    }
};

void TestShell::windowAtStartUp()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    QCOMPARE(window.windowTitle(), QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    // The window is not shown in this test; the maximised state is already set on the hidden
    // window, while new_state still reads WindowNoState below.
    QVERIFY(window.windowState() & Qt::WindowMaximized);
    QCOMPARE(window.minimumSize(), QSize(1093, 612));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(demo.image.size(), QSize(153, 39));
    QCOMPARE(demo.window_logo_label->pixmap().size(), QSize(153, 39));
    QCOMPARE(demo.new_state, Qt::WindowStates(Qt::WindowNoState));
}

void TestShell::startUpState()
{
    AppFixture app;
    UsbDemo &demo = *app.demo;
    // Flags are listed by address because the loops read the live members of `demo`. Of each group
    // of alternatives, such as the units or the grid lines, one flag is here and the others are in
    // `clear`.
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
    QCOMPARE(demo.actual_text.get(), QString::fromUtf8("Actual (\u2126) "));
    QCOMPARE(demo.min_y_unit.get(), QString::fromUtf8("  \u2126"));
    QCOMPARE(demo.rate.get(), QStringLiteral("0.25"));
    QCOMPARE(demo._autofill.get(), QStringLiteral("True"));
    QCOMPARE(demo.initial_dir, QDir::currentPath());
    QCOMPARE(demo.sav_directory.get(), demo.initial_dir);
    QCOMPARE(demo.grid_view, QStringLiteral("both"));
    QCOMPARE(demo.grid_line, QStringLiteral("solid"));
    QCOMPARE((QStringList{demo.pix1_color, demo.pix2_color, demo.pix3_color, demo.pix4_color}),
             (QStringList{PANTONE541, DARK_GRAY, MAGENTA, YELLOW}));
    QCOMPARE(demo.curve_marker, QStringLiteral("None"));
    QCOMPARE(demo.curve_style, QStringLiteral("solid"));
    QCOMPARE(demo.min_y, 0.0);
    QCOMPARE(demo.max_y, 500.0);
    // This is the value before a run; a start works out its own size from the rate or the window.
    QCOMPARE(demo.max_graph, 1000);

    // Before the first run: no rows, no run channels, nothing set by a run.
    QVERIFY(demo.output.empty());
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
    // Compares pointers: the plot uses the axis rect that QCustomPlot created itself, not a second
    // one.
    QCOMPARE(demo.sub_fig, demo.fig->axisRect());
}

void TestShell::restoreSnapsToMinimumSize()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window begins maximised, so this is already a restore and must give the minimum size.
    window.showNormal();
    QCOMPARE(window.size(), QSize(1093, 612));

    // Qt would normally bring back 1250 x 700 after maximising. Choosing a size other than the
    // minimum makes the snap visible.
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
    window.resize(1250, 700);
    // Lets pending resize events be handled before the window is minimised, so that they cannot be
    // mistaken for an effect of the restore.
    QCoreApplication::processEvents();

    window.showMinimized();
    window.showNormal();
    QCoreApplication::processEvents();
    // The snap to the minimum size belongs to leaving the maximised state; coming back from
    // minimised has to keep the user's size.
    QCOMPARE(window.size(), QSize(1250, 700));
}

void TestShell::maximiseHidesFigureTexts()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    // Leaves the initial maximised state, so that showMaximized() below is a real change of state.
    window.showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The plot takes ownership of both items, so they are not deleted here. They differ in the
    // type of their position: a ratio of the viewport is hidden on maximising, plot coordinates
    // stay visible.
    auto *onFigure = new QCPItemText(demo.fig);
    onFigure->position->setType(QCPItemPosition::ptViewportRatio);
    auto *onAxes = new QCPItemText(demo.fig);
    onAxes->position->setType(QCPItemPosition::ptPlotCoords);

    window.showMaximized();
    QVERIFY(!onFigure->visible());
    QVERIFY(onAxes->visible());
}

void TestShell::shortcutsBound()
{
    QMainWindow window;
    UsbDemo demo(&window, screen1366());
    QStringList keys;
    for (const QShortcut *shortcut : window.findChildren<QShortcut *>()) {
        QCOMPARE(shortcut->context(), Qt::WindowShortcut);
        keys << shortcut->key().toString();
    }
    // findChildren() order is no part of the check, so the keys are sorted. Comparing the full
    // list also catches a shortcut that is bound twice or added unnoticed.
    keys.sort();
    QCOMPARE(keys, (QStringList{"Ctrl+D", "Ctrl+H", "Ctrl+O", "Ctrl+R", "Ctrl+S", "Ctrl+Shift+S"}));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
