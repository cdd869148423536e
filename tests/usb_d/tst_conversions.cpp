// Counts to ohms and ohms to degrees Celsius and back, and the byte splitting.
#include "usb_d/utils.h"

#include <QTest>

#include <bit>
#include <cmath>

using namespace usb_d;

namespace {

// Bit-for-bit equality: QCOMPARE on doubles is fuzzy.
void compareExactly(double actual, double expected)
{
    // Comparing the bits also tells 0.0 from -0.0, and 17 significant digits are enough to show
    // two different doubles as different texts. A failure here returns from this helper only; the
    // calling test runs on.
    QVERIFY2(
        std::bit_cast<quint64>(actual) == std::bit_cast<quint64>(expected),
        qPrintable(QStringLiteral("%1 != %2").arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

// Four pairs, one per channel: ohms per degree, then ohms at 0 degrees. Channel 1 gives (109.625 -
// 100.0) / 0.385 = 25 degrees.
const QStringList calibration{"0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"};

} // namespace

// Checks the pure conversions without a port: raw bytes to counts, counts to ohms, and ohms to
// degrees and back through the calibration fields. Expected doubles are compared bit for bit, so
// even a reordering of the arithmetic that changes the last digit shows up. Unusable input has to
// throw ConversionError instead of giving a partial result, while parse_float reports bad text
// with an empty optional.
class TestConversions : public QObject
{
    Q_OBJECT
private slots:
    void countToResistance_data();
    void countToResistance();
    void emptyCountList();
    void resistanceAndTemperature_data();
    void resistanceAndTemperature();
    void calibrationFieldWithLineEnds();
    void onlyFourValuesUsed();
    void zeroSlope();
    void unusableCalibration_data();
    void unusableCalibration();
    void bytesToInts_data();
    void bytesToInts();
    void bytesToIntsFailures_data();
    void bytesToIntsFailures();
    void channelOutsideOneToFour_data();
    void channelOutsideOneToFour();
    void parseFloat_data();
    void parseFloat();
};

// Resistance falls as the count rises, by about 0.12 ohm per count, and is not held at zero: 3618,
// a count the board tests use, gives a negative value.
void TestConversions::countToResistance_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<double>("ohms");
    QTest::newRow("0") << qint64(0) << 212.451884334538;
    QTest::newRow("512") << qint64(512) << 150.65421484824967;
    QTest::newRow("1023") << qint64(1023) << 88.97724393517674;
    QTest::newRow("1760") << qint64(1760) << 0.022395475421852114;
    QTest::newRow("3618") << qint64(3618) << -224.23555355880418;
}

void TestConversions::countToResistance()
{
    QFETCH(qint64, count);
    QFETCH(double, ohms);
    const QList<double> r = convert_adc_count({count});
    QCOMPARE(r.size(), 1);
    compareExactly(r[0], ohms);
    // The sign changes between neighbouring counts: 1760 is still just above zero, 1761 is below
    // it.
    QVERIFY(convert_adc_count({1761})[0] < 0.0);
}

// No counts is valid input and gives no values, whereas convert_res throws when it gets fewer than
// four.
void TestConversions::emptyCountList()
{
    QVERIFY(convert_adc_count({}).isEmpty());
}

// With reverse false the input is ohms and the offset is taken off before dividing by the slope;
// with reverse true it is degrees, and 25 * 0.385 + 100.0 = 109.625.
void TestConversions::resistanceAndTemperature_data()
{
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<double>("input");
    QTest::addColumn<double>("output");
    QTest::newRow("109.625 ohm") << false << 109.625 << 25.0;
    QTest::newRow("150.65 ohm") << false << 150.65421484824967 << 131.5693892162329;
    QTest::newRow("90 ohm") << false << 90.0 << -25.974025974025974;
    QTest::newRow("25 C") << true << 25.0 << 109.625;
    QTest::newRow("131.57 C") << true << 131.5693892162329 << 150.65421484824967;
}

// Goes one way and then back with the flag turned round, feeding the whole result in again because
// convert_res needs four values. The inputs are chosen so that both directions are exact to the
// last bit.
void TestConversions::resistanceAndTemperature()
{
    QFETCH(bool, reverse);
    QFETCH(double, input);
    QFETCH(double, output);
    // Channel 1 carries the worked row; the others get values of their own.
    const QList<double> result = convert_res({input, 1.0, 2.0, 3.0}, calibration, reverse);
    QCOMPARE(result.size(), 4);
    compareExactly(result[0], output);
    // And back again to where it started.
    compareExactly(convert_res(result, calibration, !reverse)[0], input);
}

void TestConversions::calibrationFieldWithLineEnds()
{
    QStringList fields = calibration;
    // The form in which get_calibration returns its first value, so its list can be passed on
    // without trimming.
    fields[0] = QStringLiteral("\r\n0.385");
    fields[7] = QStringLiteral(" 100.7\t");
    compareExactly(convert_res({109.625, 0, 0, 0}, fields)[0], 25.0);
    QCOMPARE(convert_res({0, 0, 0, 100.7}, fields)[3], 0.0);
}

// Values past the fourth are ignored, so 12345.0 leaves no trace in the result. Too many values
// are accepted here; too few are an error.
void TestConversions::onlyFourValuesUsed()
{
    const QList<double> result = convert_res({109.625, 101.5, 99.2, 100.7, 12345.0}, calibration);
    QCOMPARE(result.size(), 4);
    compareExactly(result[0], 25.0);
    compareExactly(result[3], 0.0);
}

void TestConversions::zeroSlope()
{
    QStringList fields = calibration;
    // Index 4 is the slope of channel 3. Going to degrees divides by it, and that one channel
    // makes the whole call throw; going to ohms multiplies, which leaves the offset, 25 * 0 +
    // 99.2.
    fields[4] = QStringLiteral("0");
    QVERIFY_THROWS_EXCEPTION(ConversionError, convert_res({100, 100, 100, 100}, fields));
    compareExactly(convert_res({25, 25, 25, 25}, fields, true)[2], 99.2);
}

// The first two rows are what get_calibration returns after a failed exchange and after silence.
// The field count must be exactly eight, so nine are refused as well as seven, and each field must
// parse as a number.
void TestConversions::unusableCalibration_data()
{
    QTest::addColumn<std::optional<QStringList>>("fields");
    QTest::addColumn<QList<double>>("data");
    const QList<double> four{1, 2, 3, 4};
    QTest::newRow("failed read") << std::optional<QStringList>() << four;
    QTest::newRow("silent board") << std::optional<QStringList>(QStringList{""}) << four;
    QTest::newRow("seven fields") << std::optional<QStringList>(calibration.mid(0, 7)) << four;
    QTest::newRow("nine fields") << std::optional<QStringList>(calibration + QStringList{"1"})
                                 << four;
    QStringList word = calibration;
    word[3] = QStringLiteral("abc");
    QTest::newRow("not a number") << std::optional<QStringList>(word) << four;
    QStringList empty = calibration;
    empty[6] = QString();
    QTest::newRow("empty field") << std::optional<QStringList>(empty) << four;
    QTest::newRow("three values") << std::optional<QStringList>(calibration)
                                  << QList<double>{1, 2, 3};
}

void TestConversions::unusableCalibration()
{
    QFETCH(std::optional<QStringList>, fields);
    QFETCH(QList<double>, data);
    QVERIFY_THROWS_EXCEPTION(ConversionError, convert_res(data, fields));
    QVERIFY_THROWS_EXCEPTION(ConversionError, convert_res(data, fields, true));
}

// Two-byte groups throughout. 22 0e read little-endian is 0x0e22 = 3618, and big-endian 0x220e =
// 8718. A last group of one byte is decoded by itself.
void TestConversions::bytesToInts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("dropFirst");
    QTest::addColumn<int>("dropLast");
    QTest::addColumn<QList<qint64>>("expected");
    const QByteArray four = QByteArray::fromHex("220e230e");
    QTest::newRow("little") << four << "little" << false << 0 << 0 << QList<qint64>{3618, 3619};
    QTest::newRow("big") << four << "big" << false << 0 << 0 << QList<qint64>{8718, 8974};
    QTest::newRow("seven bytes") << QByteArray::fromHex("01000200030004") << "little" << false << 0
                                 << 0 << QList<qint64>{1, 2, 3, 4};
    QTest::newRow("five bytes") << QByteArray::fromHex("0100020003") << "little" << false << 0 << 0
                                << QList<qint64>{1, 2, 3};
    QTest::newRow("signed") << QByteArray::fromHex("ffff") << "big" << true << 0 << 0
                            << QList<qint64>{-1};
    QTest::newRow("unsigned") << QByteArray::fromHex("ffff") << "big" << false << 0 << 0
                              << QList<qint64>{65535};
    // The lone ff is -1, not 255: a short group takes its sign from its own top bit.
    QTest::newRow("signed short group")
        << QByteArray::fromHex("0100ff") << "little" << true << 0 << 0 << QList<qint64>{1, -1};
    // Dropping one byte at each end leaves 22 0e. The drops come before the grouping, so they
    // decide which bytes form a pair.
    QTest::newRow("drops") << QByteArray::fromHex("aa220ebb") << "little" << false << 1 << 1
                           << QList<qint64>{3618};
    QTest::newRow("all dropped") << four << "little" << false << 3 << 1 << QList<qint64>{};
    // With no bytes to decode the order is never looked at, so even an unknown one gives an empty
    // list. The same kind of word throws in the failure table below, where there are bytes.
    QTest::newRow("empty") << QByteArray() << "sideways" << false << 0 << 0 << QList<qint64>{};
}

void TestConversions::bytesToInts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, order);
    QFETCH(bool, isSigned);
    QFETCH(int, dropFirst);
    QFETCH(int, dropLast);
    QTEST(convert_bytes_to_ints(bytes, 2, order, isSigned, dropFirst, dropLast), "expected");
}

void TestConversions::bytesToIntsFailures_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("order");
    QTest::addColumn<int>("dropFirst");
    QTest::addColumn<int>("dropLast");
    QTest::newRow("unknown order") << 2 << "middle" << 0 << 0;
    QTest::newRow("zero width") << 0 << "big" << 0 << 0;
    // A group is returned as a qint64, which holds eight bytes.
    QTest::newRow("nine bytes wide") << 9 << "big" << 0 << 0;
    // A negative drop would read before the first byte or past the last one.
    QTest::newRow("negative first drop") << 2 << "little" << -1 << 0;
    QTest::newRow("negative last drop") << 2 << "little" << 0 << -3;
}

void TestConversions::bytesToIntsFailures()
{
    QFETCH(int, width);
    QFETCH(QString, order);
    QFETCH(int, dropFirst);
    QFETCH(int, dropLast);
    QVERIFY_THROWS_EXCEPTION(ConversionError,
                             convert_bytes_to_ints(QByteArray::fromHex("220e230e"), width, order,
                                                   false, dropFirst, dropLast));
}

void TestConversions::channelOutsideOneToFour_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("0") << 0;
    QTest::newRow("5") << 5;
    QTest::newRow("-1") << -1;
}

void TestConversions::channelOutsideOneToFour()
{
    QFETCH(int, channel);
    // Parsed outside the checks, so that an exception from here cannot pass for the one expected
    // from the channel number. Channels count from 1, so 0 is refused as well as 5.
    const CalibrationPairs pairs = parse_calibration(calibration);
    QVERIFY_THROWS_EXCEPTION(ConversionError, resistance_to_temperature(100.0, pairs, channel));
    QVERIFY_THROWS_EXCEPTION(ConversionError, temperature_to_resistance(25.0, pairs, channel));
}

// Blanks around the number are skipped, but not inside it. An underscore is accepted only between
// two digits. Numbers too large or too small for a double are still valid and become infinity or
// zero. The value column of an invalid row is not used.
void TestConversions::parseFloat_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "0.385" << true << 0.385;
    QTest::newRow("blanks") << " \t\r\n100.0 \n" << true << 100.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("trailing point") << "5." << true << 5.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("signed exponent") << "-2.5E-07" << true << -2.5e-07;
    QTest::newRow("underscore") << "1_000.0_5" << true << 1000.05;
    QTest::newRow("plus") << "+7" << true << 7.0;
    QTest::newRow("huge") << "1e400" << true << qInf();
    QTest::newRow("tiny") << "1e-400" << true << 0.0;
    QTest::newRow("INFINITY") << "-INFINITY" << true << -qInf();
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("sign only") << "+" << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("open exponent") << "1e" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("double underscore") << "1__0" << false << 0.0;
    QTest::newRow("edge underscore") << "_1" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("inner blank") << "1 0" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
}

void TestConversions::parseFloat()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, value);
    const std::optional<double> parsed = parse_float(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        compareExactly(*parsed, value);
    // Tested apart from the table because NaN has many bit patterns, so a bitwise comparison could
    // fail on a correct result. The mixed case shows that letter case does not matter.
    QVERIFY(std::isnan(parse_float(u"nAn").value()));
}

QTEST_GUILESS_MAIN(TestConversions)
#include "tst_conversions.moc"
