// Curves of a jittering signal, as a real board gives: every point drawn, live and after the
// run, in both layouts, and every saved figure drawn smooth.
#include "common/app_fixture.h"
#include "core/csv_text.h"
#include "curve.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// A simulated board whose counts jitter by up to 3 around its slow curves.
sim::BoardConfig jitteringBoard()
{
    sim::BoardConfig config;
    config.jitter_counts = 3;
    return config;
}

// Counts that zig-zag by up to 3 around fixed levels, a different phase per channel.
QList<qint64> jitteringCounts(int i)
{
    const qint64 levels[] = {512, 500, 520, 530};
    QList<qint64> counts;
    for (int k = 0; k < 4; ++k)
        counts << levels[k] + (i * 5 + k * 3) % 7 - 3;
    return counts;
}

// Pixels that blend channel 1's colour into the white background, as antialiasing draws the
// edges of its curve; a curve drawn without antialiasing has none.
int blendedCurvePixels(const QImage &image)
{
    const QColor curve(PANTONE541);
    int blended = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double r = (255.0 - c.red()) / (255 - curve.red());
            const double g = (255.0 - c.green()) / (255 - curve.green());
            const double b = (255.0 - c.blue()) / (255 - curve.blue());
            const double mean = (r + g + b) / 3;
            if (mean > 0.15 && mean < 0.85 && std::abs(r - mean) < 0.06 &&
                std::abs(g - mean) < 0.06 && std::abs(b - mean) < 0.06)
                ++blended;
        }
    }
    return blended;
}

// Pixels of exactly this colour.
int pixelsOf(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

} // namespace

class TestCurves : public QObject
{
    Q_OBJECT
private slots:
    void everyPointDrawnAndFilesSmooth_data();
    void everyPointDrawnAndFilesSmooth();
    void columnsAlongRowsKeepTheirPixels_data();
    void columnsAlongRowsKeepTheirPixels();
};

void TestCurves::everyPointDrawnAndFilesSmooth_data()
{
    QTest::addColumn<bool>("splitLayout");
    QTest::newRow("single") << false;
    QTest::newRow("split") << true;
}

void TestCurves::everyPointDrawnAndFilesSmooth()
{
    QFETCH(bool, splitLayout);
    AppFixture app({jitteringBoard()});
    UsbDemo &d = *app.demo;
    QVERIFY(show_window(app.window, QSize(1920, 1080)));
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    d.split.set(splitLayout);
    d.beg_dat_col();
    app.settle();
    QVERIFY(d.collecting);
    QVERIFY(QTest::qWaitFor([&] { return !d.output().empty(); }, 15000));
    // The test takes over the ticks from the board: a full buffer, rolled a few rows on. A
    // reading still in flight lands first, so that no row goes back in time after the test's.
    d.stop_sampling();
    app.settle();
    for (int i = 0; d.output().size() < MAX_GRAPH + 5; ++i)
        take_counts(d, jitteringCounts(i), d.t.last() + 0.1);
    QCOMPARE(d.disp_time.size(), qsizetype(MAX_GRAPH));

    const auto everyPointDrawn = [&] {
        QCOMPARE(d.fig->graphCount(), 4);
        for (int c = 0; c < d.fig->graphCount(); ++c) {
            const QCPGraphDataContainer &data = *d.fig->graph(c)->data();
            QCOMPARE(data.size(), int(d.disp_time.size()));
            QCOMPARE(data.constBegin()->key, d.disp_time.first());
            QCOMPARE(data.constBegin()->value, d.disp_data[c].first());
            QCOMPARE((data.constEnd() - 1)->key, d.disp_time.last());
            QCOMPARE((data.constEnd() - 1)->value, d.disp_data[c].last());
        }
    };
    QTemporaryDir dir;
    const auto savedSmooth = [&](const QString &name) {
        const QString path = dir.filePath(name);
        app.dialogs->saveFiles.enqueue(path);
        d.save_figure();
        const QImage saved(path);
        QVERIFY(!saved.isNull());
        const int blended = blendedCurvePixels(saved);
        QVERIFY2(blended > 10000, qPrintable(QStringLiteral("%1 blended pixels").arg(blended)));
    };

    everyPointDrawn();
    // Each live curve in its own colour.
    const QImage live = d.fig->toPixmap().toImage();
    for (const QString &colour : DEFAULT_COLORS)
        QVERIFY2(pixelsOf(live, QColor(colour)) > 5000, qPrintable(colour));
    // The live figure is drawn unsmoothed (a few thousand pixels are only the legend's and the
    // watermark's); a file saved meanwhile is smooth.
    QVERIFY(blendedCurvePixels(live) < 2000);
    savedSmooth(QStringLiteral("live.png"));
    QVERIFY(blendedCurvePixels(d.fig->toPixmap().toImage()) < 2000);

    d.stop_data();
    app.settle();
    QVERIFY(!d.collecting);
    everyPointDrawn();
    QVERIFY(blendedCurvePixels(d.fig->toPixmap().toImage()) > 10000);
    savedSmooth(QStringLiteral("stopped.png"));
}

void TestCurves::columnsAlongRowsKeepTheirPixels_data()
{
    // Columns two pixels wide, one per pixel column, as a live curve is filled: each overlaps
    // the next, and their tops and bottoms follow the signal.
    QTest::addColumn<int>("spread");   // how far a column's ends move, in pixels
    QTest::addColumn<int>("gapEvery"); // a column left out every so often (a break); 0: none
    QTest::newRow("constant") << 0 << 0;
    QTest::newRow("jitter") << 6 << 0;
    QTest::newRow("white noise") << 300 << 0;
    QTest::newRow("white noise with breaks") << 300 << 37;
}

void TestCurves::columnsAlongRowsKeepTheirPixels()
{
    QFETCH(int, spread);
    QFETCH(int, gapEvery);
    constexpr int width = 400;
    constexpr int height = 320;
    QRandomGenerator random(20261216);
    QVector<QRect> columns;
    for (int x = 0; x < width - 1; ++x) {
        if (gapEvery > 0 && x % gapEvery == 0)
            continue;
        const int top = 10 + (spread > 0 ? int(random.bounded(spread)) : 0);
        const int bottom = std::max(top + 1, 10 + (spread > 0 ? int(random.bounded(spread)) : 0));
        columns.append(QRect(x, top, 2, bottom - top));
    }
    std::vector<int> expected(width * height, 0);
    std::vector<int> drawn(width * height, 0);
    const auto mark = [](std::vector<int> &pixels, const QRect &r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                pixels[std::size_t(y * width + x)] += 1;
    };
    for (const QRect &column : columns)
        mark(expected, column);
    const QVector<QRect> rows = along_rows(columns);
    for (const QRect &row : rows)
        mark(drawn, row);
    for (std::size_t p = 0; p < drawn.size(); ++p) {
        QCOMPARE(drawn[p] > 0, expected[p] > 0);
        QVERIFY(drawn[p] <= 1); // each pixel once: a colour with alpha blends once
    }
}

QTEST_MAIN(TestCurves)
#include "tst_curves.moc"
