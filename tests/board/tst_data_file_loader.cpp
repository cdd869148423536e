// Open Data's reader on a thread of its own: a file read a few bytes at a time gives the run,
// or the refusal, that the whole file read at once gives.
#include "board/data_file_loader.h"
#include "common/data_file_read.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A log of `rows` rows; the row on `badLine`, when given, is not a reading.
QByteArray logText(int rows, int badLine = 0)
{
    // The quoted comma in the first name and the two-byte line ends are places where a cut between
    // pieces could upset a reader that treats each piece alone.
    QByteArray text = "time,rel_time,\"Inlet, left_res\",PTS 2_res,PTS 3_res,PTS 4_res\r\n";
    for (int i = 0; i < rows; ++i)
        text += "2026-12-15T10:00:00.5," + QByteArray::number(i * 0.1) + ',' +
                (i + 2 == badLine ? QByteArray("x") : QByteArray::number(150 + i % 7 * 0.125)) +
                ",152.25,149.125," + QByteArray::number(i) + "\r\n";
    return text;
}

} // namespace

class TestDataFileLoader : public QObject
{
    Q_OBJECT
private slots:
    void loadedInPiecesAsWhole_data();
    void loadedInPiecesAsWhole();
};

void TestDataFileLoader::loadedInPiecesAsWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    // One byte cuts at every possible place, 7 cuts at shifting places within rows, and 4096 holds
    // many rows yet is still smaller than the log.
    for (const int piece : {1, 7, 4096}) {
        QTest::addRow("a log, pieces of %d", piece) << logText(300) << piece;
        QTest::addRow("refused on line 250, pieces of %d", piece) << logText(300, 250) << piece;
    }
}

void TestDataFileLoader::loadedInPiecesAsWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(int, piece);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    // Closing flushes the bytes to disk before the loader opens the file by its path.
    file.close();

    DataFileLoader loader(nullptr, std::size_t(piece));
    qint64 read = 0;
    bool inPieces = true;
    connect(&loader, &DataFileLoader::progressed, this, [&](qint64 done, qint64) {
        // Each report must move forward, and by no more than one piece; a single larger step makes
        // the flag false for good.
        inPieces = inPieces && done > read && done - read <= piece;
        read = done;
    });
    std::shared_ptr<LoadedRun> run;
    connect(&loader, &DataFileLoader::loaded, this,
            [&](std::shared_ptr<LoadedRun> loaded) { run = std::move(loaded); });
    QVERIFY(loader.load(path));
    // The wait runs the event loop, which delivers the loader's signals. One-byte pieces mean
    // thousands of reports, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(run != nullptr, 60000);
    QVERIFY(inPieces);
    QVERIFY(!run->cancelled);

    const DataFileRead whole = parse_data_file({text.constData(), std::size_t(text.size())});
    QCOMPARE(described(run->read), described(whole));
    // For a refused file the matching description is the whole result; how far it was read and its
    // summary are not compared.
    if (!whole.ok)
        return;
    // This also catches a loader that reported no progress at all, which would leave inPieces
    // true.
    QCOMPARE(read, text.size());
    // The summary, built piece by piece, holds every row once, in order.
    const std::deque<SampleRow> &rows = whole.contents.rows;
    RunSummary summary;
    for (const SampleRow &row : rows)
        summary.append(row.values);
    // Both summaries look up rows through the same function, so a difference in the statistics
    // comes from the summaries themselves.
    const auto values = [&rows](qsizetype r) { return rows[std::size_t(r)].values; };
    const qsizetype count = qsizetype(rows.size());
    QCOMPARE(run->summary.rows(), count);
    const RunSummary::Stats loaded = run->summary.stats(0, count, values);
    const RunSummary::Stats expected = summary.stats(0, count, values);
    for (int c = 0; c < RunSummary::channels; ++c) {
        // A row dropped or added twice where two pieces meet would change the count, even if the
        // minimum and maximum stayed the same.
        QCOMPARE(loaded[c].count, expected[c].count);
        QCOMPARE(loaded[c].min, expected[c].min);
        QCOMPARE(loaded[c].max, expected[c].max);
        QCOMPARE(loaded[c].mean, expected[c].mean);
        QCOMPARE(loaded[c].m2, expected[c].m2);
    }
}

QTEST_GUILESS_MAIN(TestDataFileLoader)
#include "tst_data_file_loader.moc"
