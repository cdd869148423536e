// The status line's words about the data on screen.
#include "core/status_line.h"

#include <QTest>

class TestStatusLine : public QObject
{
    Q_OBJECT
private slots:
    void dataStatus_data();
    void dataStatus();
    void missedPeriods_data();
    void missedPeriods();
    void rowsGroupedAsTheLocaleGroupsThem_data();
    void rowsGroupedAsTheLocaleGroupsThem();
};

// Lets a test column hold a MissedPeriods and QFETCH read it back; it has to stand at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(MissedPeriods)

void TestStatusLine::dataStatus_data()
{
    using Kind = DataStatus::Kind;
    // The enum travels as an int, since it is not declared as a metatype here; dataStatus casts it
    // back.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<long long>("rows");
    QTest::addColumn<bool>("simulated");
    QTest::addColumn<QString>("text");
    // With no data on screen the line is empty, not "0 rows"; a log that has no row yet does say
    // "0 rows".
    QTest::newRow("nothing yet") << int(Kind::None) << "" << 0LL << false << "";
    QTest::newRow("a log, no row yet") << int(Kind::Log) << "1765810800_PTS_Data.csv" << 0LL
                                       << false << "Log 1765810800_PTS_Data.csv: 0 rows";
    QTest::newRow("one row is a row") << int(Kind::Log) << "1765810800_PTS_Data.csv" << 1LL << false
                                      << "Log 1765810800_PTS_Data.csv: 1 row";
    QTest::newRow("simulated run") << int(Kind::Log) << "1765810800_Oven.csv" << 42LL << true
                                   << "Simulated board; Log 1765810800_Oven.csv: 42 rows";
    // An unlogged run has no file to name, so the text gives the reason instead and still counts
    // the rows.
    QTest::newRow("no log") << int(Kind::Unlogged) << "" << 7LL << false
                            << "Not logged (Auto Save Data is off): 7 rows";
    QTest::newRow("opened file") << int(Kind::Opened) << "run.csv" << 1200LL << false
                                 << "Opened run.csv: 1200 rows";
}

void TestStatusLine::dataStatus()
{
    QFETCH(int, kind);
    QFETCH(QString, file);
    QFETCH(long long, rows);
    QFETCH(bool, simulated);
    // The C locale is passed in, so the expected text does not depend on the machine's own
    // settings.
    QTEST(data_status_text({DataStatus::Kind(kind), file, rows, simulated}, QLocale::c()), "text");
}

void TestStatusLine::rowsGroupedAsTheLocaleGroupsThem_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<long long>("rows");
    QTest::addColumn<QString>("text");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("C") << QLocale::c() << 10'000'000LL << "Opened day.csv: 10000000 rows";
    // The C locale writes the digits without separators, whichever way the locale object was
    // obtained.
    QTest::newRow("C, as the system gives it")
        << QLocale(QLocale::C) << 10'000'000LL << "Opened day.csv: 10000000 rows";
    QTest::newRow("English") << english << 10'000'000LL << "Opened day.csv: 10,000,000 rows";
    QTest::newRow("German") << german << 10'000'000LL << "Opened day.csv: 10.000.000 rows";
    // The locale changes the digits' grouping but not the words: "row" and "rows" stay English,
    // and the singular still applies.
    QTest::newRow("German, one row") << german << 1LL << "Opened day.csv: 1 row";
    QTest::newRow("German, below a thousand") << german << 999LL << "Opened day.csv: 999 rows";
}

void TestStatusLine::rowsGroupedAsTheLocaleGroupsThem()
{
    QFETCH(QLocale, locale);
    QFETCH(long long, rows);
    QTEST(data_status_text({DataStatus::Kind::Opened, "day.csv", rows, false}, locale), "text");
}

void TestStatusLine::missedPeriods_data()
{
    QTest::addColumn<MissedPeriods>("missed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tooltip");
    // Without a missed period the row count stands alone and the tooltip is empty, so no "0
    // periods missed" appears.
    QTest::newRow("none") << MissedPeriods{} << "Log 1765810800_PTS_Data.csv: 589 rows"
                          << "";
    // A cause with a zero count is left out of the tooltip.
    QTest::newRow("one") << MissedPeriods{0, 1, 0}
                         << "Log 1765810800_PTS_Data.csv: 589 rows, 1 period missed"
                         << "Periods missed: 1 skipped while a read was still answering";
    // The fields are failed reads, skipped periods and periods without the board, in that order,
    // while the tooltip names the skipped ones first. The line shows their sum: 2 + 11 + 5 = 18.
    QTest::newRow("every cause")
        << MissedPeriods{2, 11, 5} << "Log 1765810800_PTS_Data.csv: 589 rows, 18 periods missed"
        << "Periods missed: 11 skipped while a read was still answering, 2 with a failed read, "
           "5 while the board was away";
}

// A run says how many of its periods got no row, and in the tooltip why.
void TestStatusLine::missedPeriods()
{
    QFETCH(MissedPeriods, missed);
    DataStatus status{DataStatus::Kind::Log, QStringLiteral("1765810800_PTS_Data.csv"), 589, false};
    // The braces above fill the first four members; the missed periods are set by name.
    status.missed = missed;
    QTEST(data_status_text(status, QLocale::c()), "text");
    QTEST(data_status_tooltip(status), "tooltip");
}

QTEST_GUILESS_MAIN(TestStatusLine)
#include "tst_status_line.moc"
