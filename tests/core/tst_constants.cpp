// The module constants: unit signs, the acknowledgement, the title and the colours.
#include "core/constants.h"

#include <QTest>

// Pins the module constants to literal values, so that a changed unit sign, title or colour fails
// the test.
class TestConstants : public QObject
{
    Q_OBJECT
private slots:
    void constants();
};

void TestConstants::constants()
{
    // U+2126 is the ohm sign, not the look-alike Greek capital omega U+03A9.
    QCOMPARE(OHM, QString(QChar(0x2126)));
    QCOMPARE(DEGREE, QString(QChar(0x00b0)) + QLatin1Char('C'));
    QCOMPARE(LED_ON_RET.size(), 22);
    QCOMPARE(APP_TITLE, QString::fromUtf8("Velmara\u00ae Sensor USB Interface"));
    const QStringList colours{PANTONE541, LIGHT_BLUE, DARK_GRAY, MAGENTA, YELLOW};
    QCOMPARE(colours, (QStringList{"#003f72", "#ced9e7", "#58585A", "#880058", "#E7B24C"}));
}

QTEST_GUILESS_MAIN(TestConstants)
#include "tst_constants.moc"
