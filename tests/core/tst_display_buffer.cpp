// The display buffer: its roll, and its columns converted between units.
#include "core/display_buffer.h"

#include <QTest>

#include <algorithm>
#include <cmath>

// Drives the display buffer functions on plain lists: rows are pushed into a seeded buffer until
// the oldest has to go, and columns of resistances are converted to temperatures and back. The
// time list and the value columns belong to the test, and the buffer functions change them in
// place, so the order of the calls decides what the lists hold. The conversion test takes its
// channel lists from a data table.
class TestDisplayBuffer : public QObject
{
    Q_OBJECT
private slots:
    void displayBufferRolls();
    void unitRoundTrip_data();
    void unitRoundTrip();
};

void TestDisplayBuffer::displayBufferRolls()
{
    QList<double> t;
    QList<QList<double>> columns;
    seed_display_buffer(t, columns, 2);
    QCOMPARE(t, QList<double>{0.0});
    // The seed row counts towards the capacity of 300: with it, 299 pushes fill the buffer
    // exactly, so none of them reports a dropped row.
    for (int i = 1; i < 300; ++i)
        QVERIFY(!push_display_row(t, columns, i, {double(i), -double(i)}, 300));
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 0.0); // the seed row is still first with 299 samples
    QVERIFY(push_display_row(t, columns, 300, {300.0, -300.0}, 300));
    QCOMPARE(t.size(), 300);
    QCOMPARE(t.first(), 1.0); // the 300th sample dropped it
    QCOMPARE(columns[1].last(), -300.0);
    QCOMPARE(columns[0].size(), 300);

    // Seeding again discards what the lists held: two columns of 300 rows become one column with
    // the seed row alone.
    seed_display_buffer(t, columns, 1);
    push_display_row(t, columns, 0.5, {7.0}, 1); // one row only: each sample replaces it
    push_display_row(t, columns, 1.0, {8.0}, 1);
    QCOMPARE(t, QList<double>{1.0});
    QCOMPARE(columns[0], QList<double>{8.0});
}

void TestDisplayBuffer::unitRoundTrip_data()
{
    QTest::addColumn<QList<int>>("channels");
    QTest::newRow("all four channels") << QList<int>{1, 2, 3, 4};
    // Column c belongs to channel channels[c]: its pair, not the c-th one, converts it.
    QTest::newRow("channels 2 and 4") << QList<int>{2, 4};
    QTest::newRow("channel 3 alone") << QList<int>{3};
}

void TestDisplayBuffer::unitRoundTrip()
{
    QFETCH(QList<int>, channels);
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(
        QStringList{"0.385", "100.0", "0.39", "101.5", "0.38", "99.2", "0.4", "100.7"});
    QList<QList<double>> ohms;
    // Two of the four rows depend on c, so a value taken from the wrong column shows up as a
    // mismatch.
    for (qsizetype c = 0; c < channels.size(); ++c)
        ohms << QList<double>{0.0, 108.3 + c, 212.451884, 95.25 - c};

    const QList<QList<double>> celsius = convert_display_columns(ohms, channels, pairs, true);
    const QList<QList<double>> back = convert_display_columns(celsius, channels, pairs, false);
    QCOMPARE(celsius.size(), ohms.size());
    for (qsizetype c = 0; c < channels.size(); ++c) {
        for (qsizetype r = 0; r < ohms[c].size(); ++r) {
            QCOMPARE(celsius[c][r],
                     usb_d::resistance_to_temperature(ohms[c][r], pairs, channels[c]));
            // Rounding on the way there and back is allowed for by a relative 1e-9, about 2.1e-7
            // for 212.451884. For the 0.0 row, max() makes it an absolute 1e-9, since a purely
            // relative bound would allow no error at all.
            QVERIFY2(std::abs(back[c][r] - ohms[c][r]) <= 1e-9 * std::max(1.0, ohms[c][r]),
                     qPrintable(QStringLiteral("column %1 row %2: %3 came back as %4")
                                    .arg(c)
                                    .arg(r)
                                    .arg(ohms[c][r])
                                    .arg(back[c][r], 0, 'g', 17)));
        }
    }
}

QTEST_GUILESS_MAIN(TestDisplayBuffer)
#include "tst_display_buffer.moc"
