// A tick's board read sorted into counts, a lost board or a failed reading.
#include "board/tick_reading.h"

#include <QTest>

#include <cmath>
#include <stdexcept>

class TestTickReading : public QObject
{
    Q_OBJECT
private slots:
    void tickReadings_data();
    void tickReadings();
};

void TestTickReading::tickReadings_data()
{
    using Kind = TickReading::Kind;
    QTest::addColumn<int>(
        "outcome"); // 0 counts, 1 the port failed, 2 a std exception, 3 another throw
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<int>("kind");
    QTest::newRow("four counts") << 0 << QList<qint64>{512, 500, 520, 530} << int(Kind::Counts);
    QTest::newRow("port gone") << 1 << QList<qint64>{} << int(Kind::Lost);
    QTest::newRow("no reply") << 0 << QList<qint64>{} << int(Kind::NoReply);
    QTest::newRow("one count") << 0 << QList<qint64>{512} << int(Kind::Failed);
    QTest::newRow("three counts") << 0 << QList<qint64>{512, 500, 520} << int(Kind::Failed);
    QTest::newRow("read throws") << 2 << QList<qint64>{} << int(Kind::Failed);
    QTest::newRow("read throws a non-exception") << 3 << QList<qint64>{} << int(Kind::Failed);
}

void TestTickReading::tickReadings()
{
    QFETCH(int, outcome);
    QFETCH(QList<qint64>, counts);
    const TickReading reading = take_reading([&]() -> std::optional<QList<qint64>> {
        if (outcome == 2)
            throw std::runtime_error("read failed");
        if (outcome == 3)
            throw 42;
        if (outcome == 1)
            return std::nullopt;
        return counts;
    });
    QTEST(int(reading.kind), "kind");
    // Only a whole reading carries counts: no failure invents any.
    QCOMPARE(reading.counts, reading.kind == TickReading::Kind::Counts ? counts : QList<qint64>{});
}

QTEST_GUILESS_MAIN(TestTickReading)
#include "tst_tick_reading.moc"
