// Compare With: a saved run drawn beside the shown one, aligned, converted, saved and removed.
#include "board/compared_run.h"
#include "common/app_fixture.h"
#include "comparison.h"
#include "core/data_files.h"
#include "statistics_table.h"
#include "usb_d/utils.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>

namespace {

const QStringList savedNames{"Y1", "Y2", "Y3", "Y4"};
const QStringList todayNames{"T1", "T2", "T3", "T4"};

// Channel k's value in the saved run at its own time t: the value tells which row it is.
double savedValue(int k, double t)
{
    return 100.0 + 10.0 * k + t;
}

struct CompareFixture : AppFixture
{
    CompareFixture()
    {
        demo->sav_directory.set(dir.path());
        QVERIFY(show_window(window, QSize(1600, 900)));
    }
    // An export of `count` rows `period` apart from 0 s.
    QString writeSaved(const QString &name, int count, double period,
                       const std::function<double(int, double)> &value = savedValue,
                       const QStringList &names = savedNames)
    {
        std::deque<SampleRow> rows;
        for (int i = 0; i < count; ++i) {
            const double t = period * i;
            rows.push_back({(19857LL * 86400 + i) * 1'000'000,
                            t,
                            {value(1, t), value(2, t), value(3, t), value(4, t)}});
        }
        const QString path = dir.filePath(name);
        if (!write_export(path, export_header(names, QStringLiteral("ohms")), rows).ok)
            qFatal("cannot write a saved run");
        return path;
    }
    bool compare(const QString &path)
    {
        QSignalSpy compared(demo->comparison, &Comparison::compared);
        if (!demo->comparison->compare_with(path) ||
            !QTest::qWaitFor([&] { return !compared.isEmpty(); }, 60000))
            return false;
        demo->fig->replot();
        return compared.first().first().toBool();
    }
    QStringList comparedNames() const
    {
        QStringList names;
        for (QCPGraph *graph : demo->comparison->curves())
            names << graph->name();
        return names;
    }
    QTemporaryDir dir;
};

int channelOf(const QCPGraph *graph)
{
    return savedNames.indexOf(graph->name().section(QLatin1Char(' '), 0, 0)) + 1;
}

// Every compared curve holds the saved rows that stand in its axes' view, each at its own time
// plus `offset`, in the channel's lighter colour, dashed.
void checkCurves(UsbDemo &d, double offset, int rows, double period)
{
    const QList<QCPGraph *> curves = d.comparison->curves();
    QVERIFY(!curves.isEmpty());
    const QString colours[] = {d.pix1_color, d.pix2_color, d.pix3_color, d.pix4_color};
    for (QCPGraph *graph : curves) {
        const int k = channelOf(graph);
        QVERIFY(k >= 1);
        QCOMPARE(graph->name(), savedNames[k - 1] + Comparison::COMPARED);
        QCOMPARE(graph->pen().color().name(), lighter_colour(colours[k - 1]));
        QCOMPARE(graph->pen().style(), Qt::DashLine);
        const QCPRange x = graph->keyAxis()->range();
        int inView = 0;
        for (int i = 0; i < rows; ++i)
            inView += x.contains(period * i + offset);
        int drawnInView = 0;
        for (const QCPGraphData &point : *graph->data()) {
            QCOMPARE(point.value, savedValue(k, point.key - offset));
            drawnInView += x.contains(point.key);
        }
        QCOMPARE(drawnInView, inView);
        QVERIFY(inView > 0);
    }
}

QStringList tableNames(const StatisticsTable *table)
{
    QStringList names;
    for (int r = 0; r < table->rowCount(); ++r)
        names << table->item(r, 0)->text();
    return names;
}

} // namespace

class TestCompare : public QObject
{
    Q_OBJECT
private slots:
    void drawnAndAlignedInEveryView_data();
    void drawnAndAlignedInEveryView();
    void alignedByTwoClicks();
    void unitSwitch_data();
    void unitSwitch();
    void savedFigureHoldsBoth();
    void statisticsRowsAndRemoval_data();
    void statisticsRowsAndRemoval();
    void besideALiveRun();
};

void TestCompare::drawnAndAlignedInEveryView_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("split");
    for (const char *view : {"Continuous Range", "Rolling Window", "Whole Run"})
        for (const bool split : {false, true})
            QTest::addRow("%s, %s", view, split ? "split" : "single") << view << split;
}

// The saved run on the shown run's axes from elapsed 0, in each X view and layout; an alignment
// shifts it by the difference of the two points picked, a layout change keeps it, and Reset
// Alignment puts it back.
void TestCompare::drawnAndAlignedInEveryView()
{
    QFETCH(QString, view);
    QFETCH(bool, split);
    CompareFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(open_and_wait(d, app.writeSaved(
                                 QStringLiteral("today.csv"), 300, 0.1,
                                 [](int k, double t) { return 300.0 + k + t; }, todayNames)));
    if (view == QLatin1String("Continuous Range"))
        d.cont_x_range_cb->click();
    else if (view == QLatin1String("Rolling Window"))
        d.max_x_range_cb->click();
    if (split)
        d.split_cb->click();
    d.pix_2_set->click(); // channels 1, 3 and 4
    QVERIFY(app.compare(app.writeSaved(QStringLiteral("yesterday.csv"), 200, 0.25)));
    QCOMPARE(app.comparedNames().size(), 3);
    checkCurves(d, 0.0, 200, 0.25);
    QVERIFY(d.comparison->status_label()->text().contains(QStringLiteral("yesterday.csv")));

    // The compared row at 5.25 s meets the shown run's row at 12.3 s.
    d.menu_entry(Comparison::ALIGN_ENTRY)->trigger();
    d.comparison->pick(5.3);
    d.comparison->pick(12.31);
    d.fig->replot();
    QCOMPARE(d.comparison->run()->offset(), 12.3 - 5.25);
    checkCurves(d, 12.3 - 5.25, 200, 0.25);
    QVERIFY(d.comparison->status_label()->text().contains(QStringLiteral("+7.05 s")));

    d.split_cb->click();
    d.fig->replot();
    QCOMPARE(app.comparedNames().size(), 3);
    checkCurves(d, 12.3 - 5.25, 200, 0.25);

    d.menu_entry(Comparison::RESET_ALIGNMENT_ENTRY)->trigger();
    d.fig->replot();
    checkCurves(d, 0.0, 200, 0.25);
}

// The user's way: Align at Cursor, a click on the compared curve, a click on the shown one.
void TestCompare::alignedByTwoClicks()
{
    CompareFixture app;
    UsbDemo &d = *app.demo;
    QVERIFY(open_and_wait(
        d, app.writeSaved(QStringLiteral("today.csv"), 100, 1.0, savedValue, todayNames)));
    QVERIFY(app.compare(app.writeSaved(QStringLiteral("yesterday.csv"), 100, 1.0)));
    QCPAxis *time = d.sub_fig->axis(QCPAxis::atBottom);
    QCPAxis *values = d.sub_fig->axis(QCPAxis::atLeft);
    const auto at = [&](double t, double v) {
        return QPoint(int(std::lround(time->coordToPixel(t))),
                      int(std::lround(values->coordToPixel(v))));
    };
    d.menu_entry(Comparison::ALIGN_ENTRY)->trigger();
    QVERIFY(d.comparison->status_label()->text().contains(QStringLiteral("compared run")));
    QTest::mouseClick(d.fig, Qt::LeftButton, {}, at(20.0, savedValue(1, 20.0)));
    QVERIFY(d.comparison->aligning());
    QTest::mouseClick(d.fig, Qt::LeftButton, {}, at(50.0, savedValue(1, 50.0)));
    QVERIFY(!d.comparison->aligning());
    QCOMPARE(d.comparison->run()->offset(), 30.0);
    d.fig->replot();
    checkCurves(d, 30.0, 100, 1.0);
}

void TestCompare::unitSwitch_data()
{
    QTest::addColumn<bool>("ownLog");
    QTest::newRow("a log of this window's run: its calibration") << true;
    QTest::newRow("an export: no calibration of its own") << false;
}

// Both runs follow a unit switch, each with its own calibration; a saved run without one is
// hidden, with the reason on the status line, until the units match again.
void TestCompare::unitSwitch()
{
    QFETCH(bool, ownLog);
    CompareFixture app;
    UsbDemo &d = *app.demo;
    d.rate.set(QStringLiteral("0.1"));
    d.sav_start_button->click();
    settle(d);
    QVERIFY(d.collecting);
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 3; }, 20000));
    d.stop_data();
    settle(d);
    const QString saved =
        ownLog ? d.file : app.writeSaved(QStringLiteral("yesterday.csv"), 100, 0.1);
    QVERIFY(app.compare(saved));
    QCOMPARE(app.comparedNames().size(), 4);
    const DataFileRead read = read_data_file(saved);

    d.celsius_cb->click();
    settle(d);
    QCOMPARE(d.unit, DEGREE);
    d.fig->replot();
    if (!ownLog) {
        QVERIFY(d.comparison->curves().isEmpty());
        QVERIFY(d.comparison->status_label()->text().startsWith(
            QStringLiteral("Cannot convert the compared run yesterday.csv to ") + DEGREE));
        d.ohms_cb->click();
        settle(d);
        QCOMPARE(app.comparedNames().size(), 4);
        QVERIFY(d.comparison->status_label()->text().startsWith(QStringLiteral("Compared with")));
        return;
    }
    // The log is the run shown, so both runs' curves hold the same rows, in degrees.
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(d.calibration_vals);
    const auto celsiusAt = [&](int k, double t) {
        for (const SampleRow &row : read.contents.rows)
            if (row.elapsed == t)
                return usb_d::resistance_to_temperature(row.values[std::size_t(k - 1)], pairs, k);
        return std::nan("");
    };
    const QList<QCPGraph *> compared = d.comparison->curves();
    QCOMPARE(compared.size(), 4);
    for (int g = 0; g < d.fig->graphCount(); ++g) {
        QCPGraph *graph = d.fig->graph(g);
        const int k = graph->name().section(QLatin1Char(' '), 1, 1).toInt();
        QVERIFY(k >= 1 && k <= 4);
        QVERIFY(graph->data()->size() >= 3);
        for (const QCPGraphData &point : *graph->data())
            QCOMPARE(point.value, celsiusAt(k, point.key));
    }
    QCOMPARE(d.fig->graphCount(), 8);
}

// Save Figure As writes the compared curves with the shown ones; once removed, they are not in
// the next file.
void TestCompare::savedFigureHoldsBoth()
{
    CompareFixture app;
    UsbDemo &d = *app.demo;
    for (QCheckBox *box : {d.pix_2_set, d.pix_3_set, d.pix_4_set})
        box->click();
    // Flat lines near the axes' bottom and top edges, clear of the watermark in the middle.
    QVERIFY(open_and_wait(d, app.writeSaved(
                                 QStringLiteral("today.csv"), 100, 1.0,
                                 [](int, double) { return 100.0; }, todayNames)));
    QVERIFY(app.compare(app.writeSaved(QStringLiteral("yesterday.csv"), 100, 1.0,
                                       [](int, double) { return 150.0; })));
    const auto saved = [&](const QString &name) {
        const QString path = app.dir.filePath(name);
        app.dialogs->saveFiles.enqueue(path);
        d.save_figure();
        return QImage(path);
    };
    // Of 40 places along a line at `value`, those where the file shows ink near `colour`.
    const auto inked = [&](const QImage &image, double value, const QColor &colour) {
        const double scale = double(image.width()) / d.fig->width();
        const QCPAxisRect *rect = d.sub_fig;
        const int y = int(std::lround(rect->axis(QCPAxis::atLeft)->coordToPixel(value) * scale));
        int places = 0;
        for (int i = 1; i <= 40; ++i) {
            const int x = int((rect->left() + rect->width() * i / 41.0) * scale);
            bool near = false;
            for (int dy = -2; dy <= 2 && !near; ++dy) {
                const QColor pixel = image.pixelColor(x, y + dy);
                near = std::abs(pixel.red() - colour.red()) +
                           std::abs(pixel.green() - colour.green()) +
                           std::abs(pixel.blue() - colour.blue()) <=
                       60;
            }
            places += near;
        }
        return places;
    };
    const QColor shown(d.pix1_color), compared(lighter_colour(d.pix1_color));
    const QImage both = saved(QStringLiteral("both.png"));
    QVERIFY(!both.isNull());
    QCOMPARE(inked(both, 100.0, shown), 40);
    QVERIFY(inked(both, 150.0, compared) >= 15); // dashed: not every place

    d.menu_entry(Comparison::REMOVE_ENTRY)->trigger();
    const QImage alone = saved(QStringLiteral("alone.png"));
    QCOMPARE(inked(alone, 100.0, shown), 40);
    QCOMPARE(inked(alone, 150.0, compared), 0);
}

// The statistics table gains a compared row under each shown channel's, over the same X range;
// Remove Comparison takes the curves, the rows and the status line's words away, and the
// entries that need a comparison are greyed again.
void TestCompare::statisticsRowsAndRemoval_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::newRow("single") << false;
    QTest::newRow("split") << true;
}

void TestCompare::statisticsRowsAndRemoval()
{
    QFETCH(bool, splitLayout);
    CompareFixture app;
    UsbDemo &d = *app.demo;
    if (splitLayout)
        d.split_cb->click();
    const QList<QAction *> entries = d.file_menu->actions();
    const qsizetype open = entries.indexOf(d.menu_entry(OPEN_DATA_ENTRY));
    QCOMPARE(entries.mid(open + 1, 4),
             (QList<QAction *>{d.menu_entry(Comparison::COMPARE_ENTRY),
                               d.menu_entry(Comparison::ALIGN_ENTRY),
                               d.menu_entry(Comparison::RESET_ALIGNMENT_ENTRY),
                               d.menu_entry(Comparison::REMOVE_ENTRY)}));
    const auto greyed = [&] {
        return !d.menu_entry(Comparison::ALIGN_ENTRY)->isEnabled() &&
               !d.menu_entry(Comparison::RESET_ALIGNMENT_ENTRY)->isEnabled() &&
               !d.menu_entry(Comparison::REMOVE_ENTRY)->isEnabled();
    };
    QVERIFY(greyed());
    QVERIFY(d.menu_entry(Comparison::COMPARE_ENTRY)->isEnabled());

    d.menu_entry(STATISTICS_ENTRY)->trigger();
    d.pix_4_set->click();
    QVERIFY(open_and_wait(
        d, app.writeSaved(QStringLiteral("today.csv"), 100, 1.0, savedValue, todayNames)));
    app.dialogs->openFiles.enqueue(app.writeSaved(QStringLiteral("yesterday.csv"), 400, 0.5));
    QSignalSpy compared(d.comparison, &Comparison::compared);
    d.menu_entry(Comparison::COMPARE_ENTRY)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !compared.isEmpty(); }, 60000));
    QVERIFY(!greyed());
    QCOMPARE(tableNames(d.statistics_table),
             (QStringList{"T1", "Y1 (compared)", "T2", "Y2 (compared)", "T3", "Y3 (compared)"}));
    // The shown run's 0 to 99 s holds 199 of the compared rows, 0 to 99 s.
    const int count = d.statistics_table->columnCount() - 1;
    QCOMPARE(d.statistics_table->item(1, count)->text(), QStringLiteral("199"));
    QCOMPARE(d.statistics_table->item(0, count)->text(), QStringLiteral("100"));
    QCOMPARE(d.statistics_table->item(1, 1)->text().toDouble(), savedValue(1, 0.0));

    d.menu_entry(Comparison::REMOVE_ENTRY)->trigger();
    QVERIFY(d.comparison->curves().isEmpty());
    QCOMPARE(d.fig->graphCount(), 3);
    // No legend, the figure's or an axes' own, keeps an entry of a curve taken away.
    for (QCPLegend *legend : d.fig->findChildren<QCPLegend *>())
        for (int i = 0; i < legend->itemCount(); ++i)
            if (auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i)))
                QVERIFY(d.fig->hasPlottable(item->plottable()));
    d.fig->replot();
    QCOMPARE(tableNames(d.statistics_table), (QStringList{"T1", "T2", "T3"}));
    QVERIFY(d.comparison->status_label()->isHidden());
    QVERIFY(greyed());
}

// Compared before Start, the saved run stays through the run's layout and its ticks in Whole
// Run, on the axes the live run fills.
void TestCompare::besideALiveRun()
{
    CompareFixture app;
    UsbDemo &d = *app.demo;
    d.whole_x_range_cb->click();
    QVERIFY(app.compare(app.writeSaved(QStringLiteral("yesterday.csv"), 2000, 0.1)));
    QCOMPARE(app.comparedNames().size(), 4);
    run_with(app, {1, 2, 3, 4}, 5);
    d.fig->replot();
    QCOMPARE(app.comparedNames().size(), 4);
    checkCurves(d, 0.0, 2000, 0.1);
    // The axes frame the live run: the compared curve runs on past its right edge only.
    const QCPRange x = d.sub_fig->axis(QCPAxis::atBottom)->range();
    QVERIFY(x.upper < 10.0);
}

QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
