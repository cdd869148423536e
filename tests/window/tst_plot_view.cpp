// The plot view: layouts, legends, curve looks, Y ranges, grid, toolbar and Save Figure As.
#include "common/app_fixture.h"
#include "custom_toolbar.h"
#include "error_popup_window.h"
#include "plot_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Collects every text item of the figure in the order the figure lists them. Other kinds of item
// fail the cast and are passed over.
QList<QCPItemText *> watermarks(QCustomPlot *fig)
{
    QList<QCPItemText *> marks;
    for (int i = 0; i < fig->itemCount(); ++i)
        if (auto *text = qobject_cast<QCPItemText *>(fig->item(i)))
            marks << text;
    return marks;
}

// The curves on one axes: channel colour and the first value drawn.
QStringList curveColours(QCPAxisRect *rect)
{
    // Gives each graph's pen colour as a #rrggbb name, in the order the axes list their graphs, so
    // a test can compare colours and order in one step.
    QStringList colours;
    for (QCPGraph *graph : rect->graphs())
        colours << graph->pen().color().name();
    return colours;
}

// The X and Y ranges of every axes, top to bottom: the view the plot shows.
QList<double> view_of(const QCustomPlot *fig)
{
    // Each axes adds four numbers: lower and upper X, then lower and upper Y. Two views with a
    // different number of axes therefore never compare equal.
    QList<double> view;
    for (QCPAxisRect *rect : fig->axisRects())
        for (const QCPAxis *axis : {rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft)})
            view << axis->range().lower << axis->range().upper;
    return view;
}

// The point of an axes at the given fractions of its width and height from its top left.
QPoint inside(const QCPAxisRect *rect, double fx, double fy)
{
    // Pixel rows count downwards, so fy = 0.75 is near the bottom of the axes, where the values
    // are low. The result means something only once the axes have been laid out.
    const QRect r = rect->rect();
    return {r.left() + static_cast<int>(fx * r.width()),
            r.top() + static_cast<int>(fy * r.height())};
}

// A left-button drag over the plot, as the mouse makes it.
void drag(QWidget *canvas, QPoint from, QPoint to)
{
    // The move goes by way of the halfway point, so the plot sees motion with the button held
    // before the pointer reaches its end.
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

// Every axes of the figure has been laid out on screen.
bool laid_out(const QCustomPlot *fig)
{
    // Kept in one variable so that both iterators belong to the same list. A figure without axes
    // counts as laid out, because all_of is true for an empty list.
    const QList<QCPAxisRect *> rects = fig->axisRects();
    return std::all_of(rects.cbegin(), rects.cend(),
                       [](const QCPAxisRect *rect) { return !rect->rect().isEmpty(); });
}

} // namespace

// The tests share no state: those that need a window build their own application. Many fill it
// through run_with(), change a setting as a user would and read the result back from the figure.
class TestPlotView : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void singleLayoutLegend();
    void markerAndStyleTables_data();
    void markerAndStyleTables();
    void markerAndStyleRedrawAfterARun();
    void curveColour();
    void backgroundColour();
    void updateY_data();
    void updateY();
    void customRangeDuringARun();
    void gridSkipsChannelsWithoutAxes();
    void watermarkHeights_data();
    void watermarkHeights();
    void saveFigureFormats_data();
    void saveFigureFormats();
    void saveFigureNeedsRows();
    void toolbarTools();
    void viewHistory();
    void historyToolsRespondOnlyWithSomewhereToGo();
    void toolbarReadout();
    void stackedAxesShareEdges();
    void watermarkOnItsBaseline();
};

void TestPlotView::layouts_data()
{
    QTest::addColumn<QList<int>>("run");    // channels of a run first; empty: no run
    QTest::addColumn<QList<int>>("ticked"); // Activate boxes afterwards
    QTest::addColumn<bool>("splitLayout");
    QTest::addColumn<QStringList>("axesKeys"); // sub_fig_dict keys, top to bottom
    QTest::addColumn<int>("curves");
    QTest::addColumn<int>("count"); // the active-channel count
    // Before a run the count is that of the ticked boxes, here four, though no curve exists yet.
    // After a run it is that of the curves drawn.
    QTest::newRow("before a run, split, four") << QList<int>{} << QList<int>{1, 2, 3, 4} << true
                                               << QStringList{"1", "2", "3", "4"} << 0 << 4;
    QTest::newRow("split, none ticked")
        << QList<int>{} << QList<int>{} << true << QStringList{} << 0 << 0;
    QTest::newRow("run 1-3, untick 1")
        << QList<int>{1, 2, 3} << QList<int>{2, 3} << false << QStringList{} << 2 << 2;
    // Channel 4 is ticked but was not in the run, so it has no data: two curves are drawn and two
    // channels count as active.
    QTest::newRow("run 1-2, tick 4")
        << QList<int>{1, 2} << QList<int>{1, 2, 4} << false << QStringList{} << 2 << 2;
    QTest::newRow("run 2,4, split")
        << QList<int>{2, 4} << QList<int>{2, 4} << true << QStringList{"2", "4"} << 2 << 2;
}

void TestPlotView::layouts()
{
    QFETCH(QList<int>, run);
    QFETCH(QList<int>, ticked);
    QFETCH(bool, splitLayout);
    QFETCH(QStringList, axesKeys);
    AppFixture app;
    UsbDemo &d = *app.demo;
    if (!run.isEmpty())
        run_with(app, run);
    // The flags are set directly and not by clicks, so the rebuild is asked for once, by
    // split_curves(), after all four flags and the layout are in place.
    for (int k = 1; k <= 4; ++k)
        d.pixel_flags()[k - 1]->set(ticked.contains(k));
    d.split.set(splitLayout);
    d.split_curves();

    QCOMPARE(d.sub_fig_dict.keys(), axesKeys);
    QTEST(d.fig->graphCount(), "curves");
    QTEST(d.active_pixels, "count");
    if (splitLayout) {
        QCOMPARE(d.fig->axisRects().size(), axesKeys.size());
        for (qsizetype i = 0; i < axesKeys.size(); ++i) {
            QCPAxisRect *rect = d.sub_fig_dict.value(axesKeys[i]);
            // The dictionary and the figure must hold the same object, not merely equal ones: code
            // that finds axes by channel has to change those on screen.
            QCOMPARE(d.fig->axisRects().at(i), rect); // stacked top to bottom in channel order
            const bool bottom = i == axesKeys.size() - 1;
            // Stacked axes share one time axis, so only the lowest carries its label.
            QCOMPARE(rect->axis(QCPAxis::atBottom)->label(),
                     bottom ? QStringLiteral("Time (s)") : QString());
            QCOMPARE(rect->axis(QCPAxis::atLeft)->label(),
                     QString::fromUtf8("Resistance (\u2126)"));
            if (!run.isEmpty()) // each curve has its own legend inside its axes
                QCOMPARE(rect->graphs().size(), 1);
        }
    } else {
        // The single layout has exactly one axes, and it must be the one sub_fig points to.
        QCOMPARE(d.fig->axisRects().size(), 1);
        QCOMPARE(d.fig->axisRects().first(), d.sub_fig.data());
    }
    QCOMPARE(d.active_pixels, run.isEmpty()
                                  ? int(ticked.size())
                                  : int(axesKeys.size() + d.fig->graphCount() - axesKeys.size()));
}

void TestPlotView::singleLayoutLegend()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    run_with(app, {1, 2, 3});
    d.pix_1_set->click(); // unticking channel 1 redraws at once
    QCOMPARE(d.fig->graphCount(), 2);
    // Channel 2 and 3 keep their own data, names and colours.
    QCOMPARE(curveColours(d.sub_fig),
             (QStringList{QColor(DARK_GRAY).name(), QColor(MAGENTA).name()}));
    QCOMPARE(d.fig->graph(0)->name(), QStringLiteral("PTS 2"));
    // The graph index is not the channel number: with channel 1 gone, graph 1 is channel 3. Its
    // second value shows that the data moved along with the name and colour.
    QCOMPARE(d.fig->graph(1)->data()->at(1)->value, 149.6886262625264);
    QList<QCPLegend *> legends;
    // Walks every layer, so a legend left behind by an earlier drawing would be found and counted
    // as well.
    for (int i = 0; i < d.fig->layerCount(); ++i)
        for (QCPLayerable *item : d.fig->layer(i)->children())
            if (auto *l = qobject_cast<QCPLegend *>(item))
                legends << l;
    QCOMPARE(legends.size(), 1);
    QCOMPARE(legends.first()->itemCount(), 2);
    QCOMPARE(legends.first()->wrap(), 2); // side by side, one column per curve

    // setChecked() does not emit clicked(), unlike the click above, so the redraw is asked for
    // explicitly once all the boxes are clear.
    for (QCheckBox *box : d.activate_buttons())
        box->setChecked(false);
    d.split_curves();
    QCOMPARE(d.fig->graphCount(), 0);
}

void TestPlotView::markerAndStyleTables_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("shape");
    // Point and Circle have different codes but the same disc shape, so the shape alone cannot
    // tell them apart.
    const std::tuple<const char *, const char *, QCPScatterStyle::ScatterShape> rows[] = {
        {"None", "None", QCPScatterStyle::ssNone},
        {"Point", ".", QCPScatterStyle::ssDisc},
        {"Circle", "o", QCPScatterStyle::ssDisc},
        {"Square", "s", QCPScatterStyle::ssSquare},
        {"Triangle", "^", QCPScatterStyle::ssTriangle},
        {"Plus", "+", QCPScatterStyle::ssPlus},
        {"X", "x", QCPScatterStyle::ssCross}};
    for (const auto &[item, code, shape] : rows)
        QTest::newRow(item) << QString::fromLatin1(item) << QString::fromLatin1(code) << int(shape);
}

void TestPlotView::markerAndStyleTables()
{
    QFETCH(QString, item);
    QFETCH(QString, code);
    QCOMPARE(marker_code(item), code);
    QTEST(int(scatter_shape(code)), "shape");
    // The line styles do not depend on the table row. They go through both steps, from the name in
    // the list to its code and from the code to the pen.
    QCOMPARE(pen_style(style_code(QStringLiteral("Dashdot"))), Qt::DashDotLine);
    QCOMPARE(pen_style(style_code(QStringLiteral("Dotted"))), Qt::DotLine);
    QCOMPARE(pen_style(style_code(QStringLiteral("Dashed"))), Qt::DashLine);
    QCOMPARE(pen_style(style_code(QStringLiteral("Solid"))), Qt::SolidLine);
}

void TestPlotView::markerAndStyleRedrawAfterARun()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    run_with(app, {1, 2});
    d.marker_combo->setCurrentText(QStringLiteral("Triangle"));
    // setCurrentText() changes the combo box without emitting activated(), which Qt keeps for a
    // choice made by the user. The signal is sent by hand so that the redraw takes place.
    emit d.marker_combo->activated(d.marker_combo->currentIndex());
    d.style_combo->setCurrentText(QStringLiteral("Dashdot"));
    emit d.style_combo->activated(d.style_combo->currentIndex());
    QCOMPARE(d.curve_marker, QStringLiteral("^"));
    QCOMPARE(d.curve_style, QStringLiteral("dashdot"));
    QCOMPARE(d.fig->graphCount(), 2);
    // Comes before the loop, so that the graphs carry their markers as shapes when these are read.
    d.use_vector_markers(true); // as written to a file
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.fig->graph(i)->scatterStyle().shape(), QCPScatterStyle::ssTriangle);
        QCOMPARE(d.fig->graph(i)->pen().style(), Qt::DashDotLine);
    }
}

void TestPlotView::curveColour()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    run_with(app, {1, 2});
    // The dialog's queue is empty, so the choice counts as cancelled. The box must spring back all
    // the same, as it serves as a button and holds no state.
    d.pix2_color_cb->click(); // cancelled: nothing changes
    QCOMPARE(app.dialogs->colorTitles, QStringList{"Set Pixel 2 Curve Color"});
    QCOMPARE(d.pix2_color, DARK_GRAY);
    QVERIFY(!d.pix2_color_cb->isChecked());

    app.dialogs->colors.enqueue(QColor(QStringLiteral("#12ab34")));
    d.pix2_color_cb->click();
    QCOMPARE(d.pix2_color, QStringLiteral("#12ab34"));
    QVERIFY(!d.pix2_color_cb->isChecked());
    QCOMPARE(d.pix2_cb.get(), 0);
    QVERIFY(d.pix2_color_cb->styleSheet().contains(QStringLiteral("#12ab34")));
    // Channel 2 is the second curve, at index 1, and takes the new colour without a further call
    // to redraw.
    QCOMPARE(d.fig->graph(1)->pen().color(), QColor(QStringLiteral("#12ab34")));
}

void TestPlotView::backgroundColour()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.menu_entry(BACKGROUND_ENTRY)->trigger(); // cancelled
    QCOMPARE(d.fig->backgroundColor(), QColor(Qt::white));
    app.dialogs->colors.enqueue(QColor(QStringLiteral("#fdf6e3")));
    d.set_background_color();
    QCOMPARE(app.dialogs->colorTitles.last(), QStringLiteral("Set Plot Background Color"));
    d.split.set(1);
    // Rebuilding the layout replaces the axes, but the background belongs to the whole figure and
    // must stay.
    d.split_curves(); // survives a rebuild
    QCOMPARE(d.fig->backgroundColor(), QColor(QStringLiteral("#fdf6e3")));
}

void TestPlotView::updateY_data()
{
    QTest::addColumn<bool>("inOhms");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("popup");
    // minY and maxY are the limits in force after Update Range, and minShown is the text then left
    // in the minimum field.
    QTest::addColumn<double>("minY");
    QTest::addColumn<double>("maxY");
    QTest::addColumn<QString>("minShown");
    struct Row
    {
        const char *name;
        bool ohms;
        const char *minimum, *maximum, *popup;
        double minY, maxY;
        const char *minShown;
    };
    // Choosing Custom Range has applied the start texts 90.0 and 200.0 already.
    const Row rows[] = {
        {"applied", true, "20", "40", "", 20.0, 40.0, "20"},
        {"equal", true, "100", "100", "refused", 90.0, 200.0, "100"},
        {"reversed", true, "50", "10", "refused", 90.0, 200.0, "50"},
        {"empty min, ohms", true, "", "150", "", 90.0, 150.0, "90.0"},
        {"dash min, celsius", false, "-", "150", "", 90.0, 200.0, ""},
        {"inf max, ohms", true, "10", "inf", "", 10.0, 200.0, "10"},
        {"nan min, celsius", false, "nan", "5", "", 90.0, 200.0, ""},
    };
    // The word "refused" only marks a row that expects the popup, and the real title is put in
    // here. A refused pair leaves 90 and 200 in force and the typed text in place. An empty
    // minimum in ohms falls back to 90.0, while in degrees an unusable minimum is blanked and the
    // maximum typed with it is not applied either.
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.ohms << QString::fromLatin1(r.minimum)
                              << QString::fromLatin1(r.maximum)
                              << (*r.popup ? CUSTOM_Y_RANGE_ERROR : QString()) << r.minY << r.maxY
                              << QString::fromLatin1(r.minShown);
}

void TestPlotView::updateY()
{
    QFETCH(bool, inOhms);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, popup);
    AppFixture app;
    UsbDemo &d = *app.demo;
    // The two unit flags are set directly, before Custom Range is chosen, so the start limits stay
    // 90 and 200 in the Celsius rows too.
    d.ohms.set(inOhms);
    d.celsius.set(!inOhms);
    d.max_y_range_cb->click();
    QCOMPARE(state_of(d.min_y_entry), ControlState::Normal);
    QVERIFY(d.max_y_range_button->isEnabled());
    QCOMPARE(d.auto_y_range.get(), 0);
    d.min_y_entry->setText(minimum);
    d.max_y_entry->setText(maximum);
    d.max_y_range_button->click();
    QCOMPARE(popup_titles(app.window), popup.isEmpty() ? QStringList{} : QStringList{popup});
    QTEST(d.min_y, "minY");
    QTEST(d.max_y, "maxY");
    QTEST(d.min_y_entry->text(), "minShown");
    // The axis must agree with the stored limits in every row, also when the input was refused or
    // only one of the two numbers was used.
    QCOMPARE(d.sub_fig->axis(QCPAxis::atLeft)->range(), QCPRange(d.min_y, d.max_y));

    // While a popup shows, Update Range applies nothing.
    d.error_popup(COMMUNICATION_FAILED);
    // 1 and 2 would be a valid range, so only the popup on show can be the reason that they are
    // not applied.
    d.min_y_entry->setText(QStringLiteral("1"));
    d.max_y_entry->setText(QStringLiteral("2"));
    d.max_y_range_button->click();
    QVERIFY(d.min_y != 1.0);
}

void TestPlotView::customRangeDuringARun()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    d.split.set(1);
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    d.beg_dat_col();
    settle(d);
    QVERIFY(d.collecting);
    d.max_y_range_cb->click();
    d.min_y_entry->setText(QStringLiteral("20"));
    d.max_y_entry->setText(QStringLiteral("40"));
    d.max_y_range_button->click();
    // The count is taken after the update, so the wait ends only when a further row has come in.
    // The check then shows that the redraws of a run keep the chosen range in each of the stacked
    // axes.
    const std::size_t rows = d.output().size();
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() > rows; }, 20000));
    for (QCPAxisRect *rect : d.fig->axisRects())
        QCOMPARE(rect->axis(QCPAxis::atLeft)->range(), QCPRange(20, 40));
    d.stop_data();
    settle(d);
}

void TestPlotView::gridSkipsChannelsWithoutAxes()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    run_with(app, {1, 2});
    d.split.set(1);
    d.split_curves();
    // No rebuild follows, so the flag of channel 3 is on while the figure still has only the axes
    // of channels 1 and 2. Going through the ticked channels alone would look for axes that do not
    // exist.
    d.pix3.set(1); // ticked after the run: no axes of its own
    d.menu_entry("Dashed (--)")->trigger();
    QCOMPARE(d.fig->axisRects().size(), 2);
    for (QCPAxisRect *rect : d.fig->axisRects())
        QCOMPARE(rect->axis(QCPAxis::atLeft)->grid()->pen().style(), Qt::DashLine);
    QCOMPARE(d.grid_line, QStringLiteral("dashed"));
}

void TestPlotView::watermarkHeights_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::addColumn<QList<int>>("channels");
    // Heights are fractions of the figure measured from its bottom edge, listed from the lowest
    // watermark up. The single layout has one at 0.485 for any number of curves; the split layout
    // has one for each axes.
    QTest::addColumn<QList<double>>("heights");
    QTest::newRow("single, four") << false << QList<int>{1, 2, 3, 4} << QList<double>{0.485};
    QTest::newRow("single, one") << false << QList<int>{3} << QList<double>{0.485};
    QTest::newRow("split, one") << true << QList<int>{2} << QList<double>{0.485};
    QTest::newRow("split, two") << true << QList<int>{1, 4} << QList<double>{0.275, 0.695};
    QTest::newRow("split, three") << true << QList<int>{1, 3, 4}
                                  << QList<double>{0.215, 0.485, 0.755};
    QTest::newRow("split, four") << true << QList<int>{1, 2, 3, 4}
                                 << QList<double>{0.185, 0.385, 0.585, 0.785};
}

void TestPlotView::watermarkHeights()
{
    QFETCH(bool, splitLayout);
    QFETCH(QList<int>, channels);
    QFETCH(QList<double>, heights);
    AppFixture app;
    UsbDemo &d = *app.demo;
    run_with(app, channels);
    d.split.set(splitLayout);
    d.split_curves();
    QTemporaryDir dir;
    // Without an extension the file must come out as PNG, with .png added to the name.
    app.dialogs->saveFiles.enqueue(dir.filePath(QStringLiteral("figure"))); // no extension
    d.ctrl_shift_s();
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("figure.png"))));
    const QList<QCPItemText *> marks = watermarks(d.fig);
    QCOMPARE(marks.size(), heights.size());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        QCOMPARE(marks[i]->text(), QString::fromUtf8("Velmara\u00ae System"));
        QCOMPARE(marks[i]->position->coords().x(), 0.42);
        // The item's position counts from the top, so it is turned round before comparing: a
        // height of 0.485 is stored as 0.515.
        QCOMPARE(1.0 - marks[i]->position->coords().y(), heights[i]);
        // Alpha runs from 0 to 255, and 0.2 * 255 = 51.
        QCOMPARE(marks[i]->color().alpha(), 51); // opacity 0.2
        QCOMPARE(marks[i]->font().pointSizeF(), 32.0);
    }
    const ScriptedDialogs::SaveCall call = app.dialogs->saveCalls.first();
    QCOMPARE(call.title, QStringLiteral("Save Data Figure"));
    QCOMPARE(call.filters.size(), 5);
    QCOMPARE(call.filters.first(), QStringLiteral("PNG Image (.png) (*.png)"));
    QCOMPARE(call.suffix, QStringLiteral("png"));

    // A second save without a rebuild adds its own set; a rebuild clears them all.
    app.dialogs->saveFiles.enqueue(dir.filePath(QStringLiteral("again.png")));
    // Saving adds its watermarks to the live figure and leaves them there, so the second save
    // doubles the number until split_curves() rebuilds the plot.
    d.save_figure();
    QCOMPARE(watermarks(d.fig).size(), 2 * heights.size());
    d.split_curves();
    QCOMPARE(watermarks(d.fig).size(), 0);
}

void TestPlotView::saveFigureFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << "f.png";
    QTest::newRow("jpg") << "f.jpg";
    QTest::newRow("bmp") << "f.bmp";
    QTest::newRow("pdf") << "f.pdf";
}

void TestPlotView::saveFigureFormats()
{
    QFETCH(QString, name);
    AppFixture app;
    UsbDemo &d = *app.demo;
    app.window.showNormal();
    // The figure is saved from a window that is really on screen, so that it has a proper size;
    // the width check below depends on that.
    QVERIFY(QTest::qWaitForWindowExposed(&app.window));
    run_with(app, {1});
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    app.dialogs->saveFiles.enqueue(path);
    d.menu_entry(SAVE_FIGURE_ENTRY)->trigger();
    QVERIFY(popup_titles(app.window).isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A PDF is recognised by its first five bytes. The picture formats are decoded instead, which
    // also shows that the files are complete enough to load.
    if (name.endsWith(QLatin1String(".pdf"))) {
        QVERIFY(file.read(5) == "%PDF-");
    } else {
        const QImage image(path);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 100);
    }
}

void TestPlotView::saveFigureNeedsRows()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    // Before a run, neither the shortcut's handler nor the toolbar button may even open the
    // dialog.
    d.ctrl_shift_s();
    d.toolbar->tool(QStringLiteral("Save"))->click();
    QVERIFY(app.dialogs->saveCalls.isEmpty());

    run_with(app, {1, 2});
    for (QCheckBox *box : d.activate_buttons())
        box->setChecked(false);
    d.split_curves();
    d.ctrl_shift_s(); // every channel of the run unticked: nothing to save
    QVERIFY(app.dialogs->saveCalls.isEmpty());

    d.pix1.set(1);
    d.split_curves();
    // The directory does not exist, so the dialog is answered but writing fails, and the user has
    // to be told. The single recorded call also confirms that the earlier attempts opened no
    // dialog.
    app.dialogs->saveFiles.enqueue(QStringLiteral("/no/such/dir/f.png"));
    d.toolbar->tool(QStringLiteral("Save"))->click();
    QCOMPARE(app.dialogs->saveCalls.size(), 1);
    QCOMPARE(popup_titles(app.window), QStringList{SAVE_FIGURE_ERROR});
}

void TestPlotView::toolbarTools()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QStringList names, tips;
    for (QToolButton *tool : d.toolbar->tools()) {
        names << tool->text();
        tips << tool->toolTip();
        QVERIFY(!tool->icon().isNull());
    }
    QCOMPARE(names, (QStringList{"Home", "Back", "Forward", "Pan", "Zoom", "Save"}));
    QCOMPARE(tips.last(), QStringLiteral("Save Figure As"));

    // Pan and Zoom are exclusive modes.
    d.toolbar->tool(QStringLiteral("Pan"))->click();
    QVERIFY(d.fig->interactions().testFlag(QCP::iRangeDrag));
    d.toolbar->tool(QStringLiteral("Zoom"))->click();
    // Choosing Zoom must release Pan and switch range dragging off as well; otherwise one drag
    // would move the view and select an area at once.
    QVERIFY(!d.toolbar->tool(QStringLiteral("Pan"))->isChecked());
    QVERIFY(!d.fig->interactions().testFlag(QCP::iRangeDrag));
    QCOMPARE(d.fig->selectionRectMode(), QCP::srmZoom);
}

void TestPlotView::viewHistory()
{
    AppFixture app({fixed_counts({100, 900, 512, 530})});
    UsbDemo &d = *app.demo;
    // The gestures below are given as fractions of the axes, so the window needs a known size on
    // screen.
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    QCustomPlot *fig = d.fig;
    // Works only while the Zoom tool is active. Each call drags over the same part of the axes,
    // and so zooms further into the view that the call before it left.
    const auto zoom = [&] {
        drag(fig, inside(fig->axisRects().first(), 0.2, 0.2),
             inside(fig->axisRects().first(), 0.7, 0.6));
        return view_of(fig);
    };
    struct Step
    {
        const char *tool;
        QList<double> view;
    };
    // Clicks the tools in turn; the step that shows another view than its own is returned.
    const auto navigate = [&](std::initializer_list<Step> steps) -> QString {
        // The failing step is returned as text, counted from 0, and an empty string means success.
        // QCOMPARE cannot be used in here, because on failure it returns without a value.
        int n = 0;
        for (const Step &step : steps) {
            QTest::mouseClick(d.toolbar->tool(QString::fromLatin1(step.tool)), Qt::LeftButton);
            if (view_of(fig) != step.view)
                return QStringLiteral("step %1, %2").arg(n).arg(QLatin1String(step.tool));
            ++n;
        }
        return {};
    };

    // Views of the empty plot before the run belong to axes that the run replaces.
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Zoom")), Qt::LeftButton);
    const QList<double> empty = view_of(fig);
    QVERIFY(zoom() != empty);
    run_with(app, {1, 2});
    // The new axes get their pixel size only when the layout has run. Dragging earlier would aim
    // at empty rectangles.
    QTRY_VERIFY(laid_out(fig));

    // Each view is the one the gesture made, and every one can be reached again.
    const QList<double> v0 = view_of(fig);
    const QList<double> v1 = zoom();
    const QList<double> v2 = zoom();
    QVERIFY(v1 != v0 && v2 != v1);
    // Starts at v2. The repeated Back at v0 and the repeated Forward at v2 show that the ends of
    // the history hold still and do not wrap round or lose the place.
    QCOMPARE(navigate({{"Back", v1},
                       {"Back", v0},
                       {"Back", v0},
                       {"Forward", v1},
                       {"Forward", v2},
                       {"Forward", v2}}),
             QString());
    // Home is a view of its own: Back returns to the view before it, and nothing is ahead.
    QCOMPARE(navigate({{"Home", v0}, {"Forward", v0}, {"Back", v2}, {"Back", v1}}), QString());

    // A pan from v1 drops the views ahead of it.
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Pan")), Qt::LeftButton);
    drag(fig, inside(fig->axisRects().first(), 0.5, 0.5),
         inside(fig->axisRects().first(), 0.3, 0.4));
    const QList<double> v3 = view_of(fig);
    QVERIFY(v3 != v1 && v3 != v2);
    // The history is now v0, v1, v3. Forward from v1 must give v3: v2 and the Home view were ahead
    // when the pan was made and are gone.
    QCOMPARE(
        navigate({{"Back", v1}, {"Back", v0}, {"Forward", v1}, {"Forward", v3}, {"Forward", v3}}),
        QString());

    // Splitting the curves lays out new axes: their history starts with their own first view.
    d.options_notebook->setCurrentIndex(1);
    click_box(d.split_cb);
    QCOMPARE(fig->axisRects().size(), 2);
    QTRY_VERIFY(laid_out(fig));
    const QList<double> w0 = view_of(fig);
    // Neither Back nor Home may lead to a view of the old axes: the new history holds only w0.
    QCOMPARE(navigate({{"Back", w0}, {"Home", w0}}), QString());
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Zoom")), Qt::LeftButton);
    const QList<double> w1 = zoom();
    QVERIFY(w1 != w0);
    // Home adds w0 after w1, so Back and Forward move between these two. The last Back goes one
    // further, to the w0 at the start.
    QCOMPARE(navigate({{"Home", w0}, {"Back", w1}, {"Forward", w0}, {"Back", w1}, {"Back", w0}}),
             QString());
}

void TestPlotView::historyToolsRespondOnlyWithSomewhereToGo()
{
    AppFixture app({fixed_counts({100, 900, 512, 530})});
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    QToolButton *back = d.toolbar->tool(QStringLiteral("Back"));
    QToolButton *forward = d.toolbar->tool(QStringLiteral("Forward"));
    QToolButton *home = d.toolbar->tool(QStringLiteral("Home"));
    // Gives both tools in one text, with a dash for one that is disabled: "back -" means that only
    // Back responds.
    const auto responding = [&] {
        return QStringLiteral("%1 %2").arg(back->isEnabled() ? "back" : "-",
                                           forward->isEnabled() ? "forward" : "-");
    };
    QCOMPARE(responding(), QStringLiteral("- -"));
    // Greyed is drawn: the theme does not hide it.
    const QImage backLooks = back->grab().toImage();
    // Enabled by hand only to compare the two pictures, and disabled again so that the tool
    // matches the empty history once more.
    back->setEnabled(true);
    QVERIFY(back->grab().toImage() != backLooks);
    back->setEnabled(false);

    run_with(app, {1, 2});
    QTRY_VERIFY(laid_out(d.fig));
    // The first view after a run is a starting point and not a step, so there is nothing to go
    // back to.
    QCOMPARE(responding(), QStringLiteral("- -"));
    QCPAxisRect *rect = d.fig->axisRects().first();
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Zoom")), Qt::LeftButton);
    drag(d.fig, inside(rect, 0.2, 0.2), inside(rect, 0.7, 0.6));
    QCOMPARE(responding(), QStringLiteral("back -"));
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(responding(), QStringLiteral("- forward"));
    QTest::mouseClick(forward, Qt::LeftButton);
    QCOMPARE(responding(), QStringLiteral("back -"));
    QTest::mouseClick(home, Qt::LeftButton);
    // Home is added behind the zoomed view, so Back responds and nothing lies ahead.
    QCOMPARE(responding(), QStringLiteral("back -"));
    QTest::mouseClick(back, Qt::LeftButton);
    // The zoomed view now has the first view behind it and the Home view ahead, the only point in
    // this test where both tools respond.
    QCOMPARE(responding(), QStringLiteral("back forward"));

    // New axes have no history yet.
    d.options_notebook->setCurrentIndex(1);
    click_box(d.split_cb);
    QTRY_COMPARE(responding(), QStringLiteral("- -"));
}

void TestPlotView::toolbarReadout()
{
    AppFixture app({fixed_counts({100, 900, 512, 530})});
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    auto *message = d.toolbar->findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY2(message, "the toolbar has a message area");
    QVERIFY(message->isVisible());
    const QImage shown = message->grab().toImage();
    // Samples one pixel in from two opposite corners. The area is white even while it holds no
    // text.
    QCOMPARE(shown.pixelColor(1, 1), QColor(Qt::white));
    QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() - 2), QColor(Qt::white));

    run_with(app, {1, 2});
    d.split.set(1);
    d.split_curves();
    QTRY_VERIFY(laid_out(d.fig));
    // Takes the two numbers as any run of characters without blanks, so signs and exponents are
    // included whatever the spacing.
    const QRegularExpression coordinates(QStringLiteral("x=(\\S+)\\s+y=(\\S+)"));
    const QList<QCPAxisRect *> rects = d.fig->axisRects();
    QCOMPARE(rects.size(), 2);
    QList<double> shownY;
    for (QCPAxisRect *rect : rects) {
        const QPoint at = inside(rect, 0.25, 0.75);
        QTest::mouseMove(d.fig, at);
        const QRegularExpressionMatch match = coordinates.match(message->text());
        QVERIFY2(match.hasMatch(), qPrintable(message->text()));
        // The coordinates of the axes under the cursor, to within one pixel.
        const QCPAxis *time = rect->axis(QCPAxis::atBottom);
        const QCPAxis *value = rect->axis(QCPAxis::atLeft);
        const double x = time->pixelToCoord(at.x());
        const double y = value->pixelToCoord(at.y());
        // The readout is rounded, so it may differ from the exact coordinate by as much as one
        // pixel covers. That step is taken from the axis itself and so fits any range.
        QVERIFY(std::abs(match.captured(1).toDouble() - x) <=
                std::abs(time->pixelToCoord(at.x() + 1) - x));
        QVERIFY(std::abs(match.captured(2).toDouble() - y) <=
                std::abs(value->pixelToCoord(at.y() + 1) - y));
        shownY << match.captured(2).toDouble();
    }
    // The cursor is at the same relative place in both axes, so the values differ only because the
    // channels do. A readout that always used the first axes would fail here.
    QVERIFY(std::abs(shownY[0] - shownY[1]) > 10); // two axes, two value ranges

    // The active mode shows beside the coordinates; off the axes only the mode stays.
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Pan")), Qt::LeftButton);
    QTest::mouseMove(d.fig, inside(rects.first(), 0.5, 0.5));
    QVERIFY2(message->text().startsWith(QStringLiteral("Pan")), qPrintable(message->text()));
    QVERIFY(coordinates.match(message->text()).hasMatch());
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Zoom")), Qt::LeftButton);
    QTest::mouseMove(d.fig, inside(rects.last(), 0.5, 0.5));
    QVERIFY2(message->text().startsWith(QStringLiteral("Zoom")), qPrintable(message->text()));
    // Moving on to the toolbar leaves the plot, so the coordinates must go while the mode is kept.
    QTest::mouseMove(d.toolbar, QPoint(2, 2));
    QCOMPARE(message->text(), QStringLiteral("Zoom"));
    // A second click on the active tool switches its mode off, and with the cursor off the axes
    // nothing is left to show.
    QTest::mouseClick(d.toolbar->tool(QStringLiteral("Zoom")), Qt::LeftButton);
    QCOMPARE(message->text(), QString());
}

void TestPlotView::stackedAxesShareEdges()
{
    // Readings near 212 and near 89 ohms: tick labels of three digits and of two.
    AppFixture app({fixed_counts({0, 1023, 0, 1023})});
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    run_with(app, {1, 2, 3, 4});
    d.options_notebook->setCurrentIndex(1);
    click_box(d.split_cb);
    QCOMPARE(d.fig->axisRects().size(), 4);
    QTRY_VERIFY(laid_out(d.fig));
    QList<int> lefts, rights;
    for (const QCPAxisRect *rect : d.fig->axisRects()) {
        lefts << rect->rect().left();
        rights << rect->rect().right();
    }
    // Compares with a list of four copies of the first edge, so all four must be equal to the
    // pixel, although three-digit labels need more room than two-digit ones.
    QCOMPARE(lefts, QList<int>(4, lefts.first()));
    QCOMPARE(rights, QList<int>(4, rights.first()));
}

void TestPlotView::watermarkOnItsBaseline()
{
    AppFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    run_with(app, {1});
    QTemporaryDir dir;
    app.dialogs->saveFiles.enqueue(dir.filePath(QStringLiteral("marked.png")));
    QTest::keyClick(&app.window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    const QImage marked(dir.filePath(QStringLiteral("marked.png")));
    QVERIFY(!marked.isNull());
    // Only the watermarks are hidden before the second picture is written, so whatever differs
    // between the two files is their ink.
    for (QCPItemText *mark : watermarks(d.fig))
        mark->setVisible(false);
    QVERIFY(d.fig->savePng(dir.filePath(QStringLiteral("plain.png"))));
    const QImage plain(dir.filePath(QStringLiteral("plain.png")));
    // Needed before the pixels are compared, as both pictures are read at the same positions.
    QCOMPARE(plain.size(), marked.size());

    // The watermark is where the two files differ.
    const auto inked = [&](int x, int y) {
        // The three colour differences are added up and must exceed 24, so slight differences in
        // drawing do not count as ink.
        const QColor a = marked.pixelColor(x, y), b = plain.pixelColor(x, y);
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue()) >
               24;
    };
    // Starts with the edges crossed over, so if no pixel differs right stays at -1 and the check
    // after the loops fails.
    int left = marked.width(), right = -1;
    for (int y = 0; y < marked.height(); ++y)
        for (int x = 0; x < marked.width(); ++x)
            if (inked(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    QVERIFY(right > left);
    // The watermark's position is its left edge: in a picture 1000 pixels wide the ink has to
    // begin within 3 pixels of column 420.
    QVERIFY(std::abs(left - 0.42 * marked.width()) <= 3);
    // "Velmara", the first two fifths of the text, has no descender: its letters stand on the
    // baseline, which runs through the watermark's point.
    int bottom = -1;
    // Rows are visited from top to bottom, so the last one with ink is the lowest. The columns
    // stop at two fifths of the width, because letters further right may reach below the baseline.
    for (int y = 0; y < marked.height(); ++y)
        for (int x = left; x <= left + (right - left) * 2 / 5; ++x)
            if (inked(x, y))
                bottom = y;
    // The height of 0.485 counts from the bottom and pixel rows from the top: a picture 1000
    // pixels high has its baseline at 515.
    const double baseline = (1.0 - 0.485) * marked.height();
    // Row numbers name the top of a pixel, so the lower edge of the last inked row is bottom + 1,
    // and that is what stands on the baseline.
    QVERIFY2(
        std::abs(bottom + 1 - baseline) <= 1.5,
        qPrintable(QStringLiteral("letters end on row %1, baseline %2").arg(bottom).arg(baseline)));
}

QTEST_MAIN(TestPlotView)
#include "tst_plot_view.moc"
