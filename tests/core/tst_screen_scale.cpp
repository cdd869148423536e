// The shell's scale factors and pads for the screen it runs on.
#include "core/screen_scale.h"

#include <QTest>

#include <cmath>

class TestScreenScale : public QObject
{
    Q_OBJECT
private slots:
    void screenScale_data();
    void screenScale();
    void pads_data();
    void pads();
    void padPair();
};

void TestScreenScale::screenScale_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("xScale");
    QTest::addColumn<double>("yScale");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("logo");

    // This is the reference screen, where both factors are 1. The other rows scale its sizes: 1536
    // x 0.71146 = 1092.8 gives the minimum width 1093.
    QTest::newRow("1920x1080") << 1920 << 1080 << 1.0 << 1.0 << QSize(1536, 860) << QSize(215, 55);
    QTest::newRow("1366x768") << 1366 << 768 << 0.7114583333333333 << 0.7111111111111111
                              << QSize(1093, 612) << QSize(153, 39);
    // The logo's width, 215 x 0.5 = 107.5, becomes 108, but its height, 55 x 0.5 = 27.5, becomes
    // 27: the height does not follow the half-to-even rule.
    QTest::newRow("960x540") << 960 << 540 << 0.5 << 0.5 << QSize(768, 430) << QSize(108, 27);
}

void TestScreenScale::screenScale()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const ScreenScale s = ScreenScale::forScreen(width, height);
    QTEST(s.x_scale, "xScale");
    QTEST(s.y_scale, "yScale");
    QTEST(QSize(s.min_width, s.min_height), "minimum");
    QTEST(s.logoSize(), "logo");
}

void TestScreenScale::pads_data()
{
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<int>("pad");
    QTest::addColumn<int>("scaled");
    // 960 x 540: both factors 0.5, so halves round to the even neighbour.
    QTest::newRow("padx 5") << true << 5 << 2;
    // 7.5 goes up to 8 here and 8.5 goes down to 8 in the next row; neither truncation nor
    // rounding halves up gives both.
    QTest::newRow("padx 15") << true << 15 << 8;
    QTest::newRow("padx 17") << true << 17 << 8;
    QTest::newRow("padx 65") << true << 65 << 32;
    QTest::newRow("pady 7") << false << 7 << 4;
}

void TestScreenScale::pads()
{
    QFETCH(bool, horizontal);
    QFETCH(int, pad);
    const ScreenScale s = ScreenScale::forScreen(960, 540);
    QTEST(horizontal ? s.scale_padx(pad) : s.scale_pady(pad), "scaled");
}

void TestScreenScale::padPair()
{
    const ScreenScale s = ScreenScale::forScreen(1920, 1080);
    // The two-argument form scales both sides of a pad and returns them as a pair; a zero side
    // stays zero.
    QCOMPARE(s.scale_padx(5, 0), std::make_pair(5, 0));
    QCOMPARE(round_half_even(107.5), 108);
    QCOMPARE(round_half_even(2.5), 2);
}

QTEST_GUILESS_MAIN(TestScreenScale)
#include "tst_screen_scale.moc"
