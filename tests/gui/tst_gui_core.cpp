#include "core/constants.h"
#include "core/observable.h"
#include "core/screen_scale.h"

#include <QSignalSpy>
#include <QTest>

class TestGuiCore : public QObject
{
    Q_OBJECT
private slots:
    void screenScale_data();
    void screenScale();
    void pads_data();
    void pads();
    void padPair();
    void constants();
    void observableEmitsOnlyOnChange();
};

void TestGuiCore::screenScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("logo");

    QTest::newRow("1920x1080") << 1920 << 1080 << 1.0 << 1.0 << QSize(1536, 860) << QSize(215, 55);
    QTest::newRow("1366x768") << 1366 << 768 << 0.7114583333333333 << 0.7111111111111111
                              << QSize(1093, 612) << QSize(153, 39);
    QTest::newRow("960x540") << 960 << 540 << 0.5 << 0.5 << QSize(768, 430) << QSize(108, 27);
}

void TestGuiCore::screenScale()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const ScreenScale s = ScreenScale::forScreen(width, height);
    QTEST(s.x_scale, "xScale");
    QTEST(s.y_scale, "yScale");
    QTEST(QSize(s.min_width, s.min_height), "minimum");
    QTEST(s.logoSize(), "logo");
}

void TestGuiCore::pads_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("pad");
    QTest::addColumn<int>("scaled");
    // 960 x 540: both factors 0.5, so halves round to the even neighbour.
    QTest::newRow("padx 5") << true << 5 << 2;
    QTest::newRow("padx 15") << true << 15 << 8;
    QTest::newRow("padx 17") << true << 17 << 8;
    QTest::newRow("padx 65") << true << 65 << 32;
    QTest::newRow("pady 7") << false << 7 << 4;
}

void TestGuiCore::pads()
{
    QFETCH(bool, horizontal);
    QFETCH(int, pad);
    const ScreenScale s = ScreenScale::forScreen(960, 540);
    QTEST(horizontal ? s.scale_padx(pad) : s.scale_pady(pad), "scaled");
}

void TestGuiCore::padPair()
{
    const ScreenScale s = ScreenScale::forScreen(1920, 1080);
    QCOMPARE(s.scale_padx(5, 0), std::make_pair(5, 0));
    QCOMPARE(round_half_even(107.5), 108);
    QCOMPARE(round_half_even(2.5), 2);
}

void TestGuiCore::constants()
{
    QCOMPARE(OHM, QString(QChar(0x2126)));
    QCOMPARE(DEGREE, QString(QChar(0x00b0)) + QLatin1Char('C'));
    QCOMPARE(MAX_GRAPH, 1200);
    QCOMPARE(SKIP_INDEX, 0);
    QCOMPARE(LED_ON_RET.size(), 22);
    QCOMPARE(APP_TITLE, QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    const QStringList colours{PANTONE541, LIGHT_BLUE, DARK_GRAY, MAGENTA, YELLOW};
    QCOMPARE(colours, (QStringList{"#003f72", "#ced9e7", "#58585A", "#880058", "#E7B24C"}));
    QCOMPARE(markers.size(), 7);
    QCOMPARE(linestyles.first(), QStringLiteral("Solid"));
}

void TestGuiCore::observableEmitsOnlyOnChange()
{
    ObservableFlag flag(1);
    QSignalSpy spy(&flag, &ObservableFlag::changed);
    flag.set(1);
    flag.set(5); // any non-zero value is a tick
    QCOMPARE(spy.count(), 0);
    flag.set(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(flag.get(), 0);
}

QTEST_GUILESS_MAIN(TestGuiCore)
#include "tst_gui_core.moc"
