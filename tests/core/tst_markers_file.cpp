// The markers file: notes of any text survive the round trip, appends keep what is there, and a
// damaged file gives up only the rows that are damaged.
#include "core/csv_text.h"
#include "core/markers_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

// Writes markers with append_markers(), reads them back with read_markers(), and compares the
// markers, the count of bad lines and, where the layout matters, the raw bytes. write_file() puts
// damaged content in place without going through the code under test, and read_file() shows what
// was really written. The tests that touch the disk work in a temporary directory of their own, so
// no file passes from one case to another. The naming of the files beside a log is checked on
// paths alone.
bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, the same as an empty file, so a comparison
// with expected bytes fails instead of the test stopping here.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// 2024-05-14T09:30:12.070213 as SampleRow keeps it.
const qint64 TIME = *parse_timestamp("2024-05-14T09:30:12.070213");

} // namespace

class TestMarkersFile : public QObject
{
    Q_OBJECT
private slots:
    void pathBesideTheLog_data();
    void pathBesideTheLog();
    void roundTrip_data();
    void roundTrip();
    void appendKeepsWhatIsThere();
    void appendAfterADamagedEnd_data();
    void appendAfterADamagedEnd();
    void damagedRowsArePassedOver_data();
    void damagedRowsArePassedOver();
};

void TestMarkersFile::pathBesideTheLog_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("markers");
    QTest::newRow("log") << "/d/1715679012_PTS_Data.csv"
                         << "/d/1715679012_PTS_Data.markers.csv";
    // Only a .csv ending is replaced. Any other name is kept whole and the new ending added, so
    // run.txt becomes run.txt.markers.csv.
    QTest::newRow("no .csv") << "/d/run.txt"
                             << "/d/run.txt.markers.csv";
    // Just the last .csv goes: the dots in the directory and in a.b stay.
    QTest::newRow("dots") << "/d.x/a.b.csv"
                          << "/d.x/a.b.markers.csv";
}

// The events file and the markers file of a log are named by the same rule.
void TestMarkersFile::pathBesideTheLog()
{
    QFETCH(QString, log);
    QTEST(markers_path(log), "markers");
    // The expected events path is derived from the markers path, so the two names cannot drift
    // apart unnoticed.
    QCOMPARE(events_path(log), markers_path(log).replace(QStringLiteral(".markers.csv"),
                                                         QStringLiteral(".events.csv")));
}

void TestMarkersFile::roundTrip_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<qint64>("time");
    QTest::newRow("plain") << "heater on" << 12.25 << TIME;
    QTest::newRow("empty") << "" << 0.0 << TIME;
    QTest::newRow("comma") << "door open, fan off" << 0.1 << TIME;
    // The note holds quotes at its start, inside and doubled at its end, which the file has to
    // double again. 1e-05 tests an elapsed time that may be written with an exponent.
    QTest::newRow("quotes") << "\"probe\" 2 moved \"\"" << 1e-05 << TIME;
    QTest::newRow("LF") << "first\nsecond" << 86399.5 << TIME;
    // A line break at the very end of a note belongs to the note and must not be taken for the end
    // of the row.
    QTest::newRow("CR LF") << "first\r\nsecond\r\n" << 3600.0 << TIME;
    QTest::newRow("everything") << "a, \"b\"\nc,\"\"\r\n" << 2.5e-07 << TIME;
    QTest::newRow("spaces kept") << "  padded  " << 1.0 << TIME;
    QTest::newRow("not ASCII") << QStringLiteral("25 °C ± 0.5 Ω") << 7.0 << TIME;
    // The time has no fraction of a second, unlike TIME, so both forms of timestamp are covered.
    QTest::newRow("whole second") << "no fraction" << 2.0
                                  << *parse_timestamp("2024-05-14T09:30:12");
}

// Whatever the user types comes back the same, at the same time, from the file written.
void TestMarkersFile::roundTrip()
{
    QFETCH(QString, note);
    QFETCH(double, elapsed);
    QFETCH(qint64, time);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.markers.csv"));
    // The second marker shows where the first one ends: a note with wrong quoting would swallow
    // this row or split into extra ones.
    const std::vector<Marker> written{{time, elapsed, note}, {TIME, 99.0, QStringLiteral("next")}};
    QVERIFY(append_markers(path, written).ok);
    QVERIFY(read_file(path).startsWith("time,elapsed,note\r\n"));
    const MarkersRead read = read_markers(path);
    QCOMPARE(read.bad_lines, 0);
    QVERIFY(read.error.isEmpty());
    QCOMPARE(read.markers, written);
}

// Markers made later go after those in the file, under the one header.
void TestMarkersFile::appendKeepsWhatIsThere()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.markers.csv"));
    // A file that does not exist is neither an error nor a bad line, just a result without
    // markers.
    const MarkersRead none = read_markers(path); // a run without markers has no file
    QVERIFY(none.markers.empty() && none.bad_lines == 0 && none.error.isEmpty());
    QVERIFY(append_markers(path, {{TIME, 1.5, QStringLiteral("one")}}).ok);
    // 1000000 microseconds later, hence 09:30:13 in the bytes below.
    QVERIFY(append_markers(path, {{TIME + 1000000, 2.5, QStringLiteral("two, \"2\"")}}).ok);
    // Quotes are written only where the text needs them: one stays bare, while the note with a
    // comma and quotes is enclosed and its inner quotes doubled. The header appears once, from the
    // first append.
    QCOMPARE(read_file(path), QByteArray("time,elapsed,note\r\n"
                                         "2024-05-14T09:30:12.070213,1.5,one\r\n"
                                         "2024-05-14T09:30:13.070213,2.5,\"two, \"\"2\"\"\"\r\n"));
    QCOMPARE(read_markers(path).markers.size(), std::size_t(2));
}

void TestMarkersFile::appendAfterADamagedEnd_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("badLines");
    const QByteArray head = "time,elapsed,note\r\n";
    // The fragment counts as one bad line, and the new marker must not be joined to it.
    QTest::newRow("a row cut short") << head + "2024-05-14T09:30:12,1.0,a\r\n2024-05-14T09:3" << 1;
    // The row is complete, so it is still read and nothing counts as bad. The append has to end
    // that line first, or both rows would run together.
    QTest::newRow("a whole row, no line end") << head + "2024-05-14T09:30:12,1.0,a" << 0;
    // Left as it is, the open quote would take in the appended row as more of the note. The new
    // marker must come back on its own, with the cut row as the one bad line.
    QTest::newRow("a quote left open") << head + "2024-05-14T09:30:12,1.0,\"a note cut" << 1;
    QTest::newRow("a quote left open, line ended")
        << head + "2024-05-14T09:30:12,1.0,\"a note cut\r\n"
        << 1;
}

// A marker made after a file that ends damaged (a write cut short) is read back with the rest.
void TestMarkersFile::appendAfterADamagedEnd()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.markers.csv"));
    QVERIFY(write_file(path, text));
    QVERIFY(append_markers(path, {{TIME, 5.0, QStringLiteral("after")}}).ok);
    const MarkersRead read = read_markers(path);
    // Calling back() on an empty vector is undefined, so this has to come before the comparison.
    QVERIFY(!read.markers.empty());
    QCOMPARE(read.markers.back(), (Marker{TIME, 5.0, QStringLiteral("after")}));
    QTEST(read.bad_lines, "badLines");
}

void TestMarkersFile::damagedRowsArePassedOver_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("notes"); // of the markers read
    QTest::addColumn<int>("badLines");
    QTest::addColumn<int>("firstBad");

    const QByteArray head = "time,elapsed,note\r\n";
    const QByteArray a = "2024-05-14T09:30:12,1.0,a\r\n";
    const QByteArray b = "2024-05-14T09:30:13,2.0,b\r\n";
    QTest::newRow("whole") << head + a + b << QStringList{"a", "b"} << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << QStringList{} << 0 << 0;
    QTest::newRow("header only") << head << QStringList{} << 0 << 0;
    // The header is optional when reading: a first line that is a valid row is taken as a marker.
    QTest::newRow("no header") << a + b << QStringList{"a", "b"} << 0 << 0;
    // A first line that is neither the known header nor a marker counts as bad, and reading goes
    // on after it.
    QTest::newRow("another header") << "when,what\r\n" + a << QStringList{"a"} << 1 << 1;
    QTest::newRow("too few fields")
        << head + "2024-05-14T09:30:12,1.0\r\n" + b << QStringList{"b"} << 1 << 2;
    QTest::newRow("too many fields") << head + a + "2024-05-14T09:30:12,1.0,x,y\r\n"
                                     << QStringList{"a"} << 1 << 3;
    QTest::newRow("bad time") << head + "yesterday,1.0,x\r\n" + a + "2024-02-30T09:30:12,1,y\r\n"
                              << QStringList{"a"} << 2 << 2;
    QTest::newRow("bad elapsed") << head + a + "2024-05-14T09:30:12,soon,x\r\n" + b
                                 << QStringList{"a", "b"} << 1 << 3;
    // Number parsers commonly accept "nan", so this row shows that an elapsed time must also be a
    // real number.
    QTest::newRow("nan elapsed") << head + "2024-05-14T09:30:12,nan,x\r\n" + a << QStringList{"a"}
                                 << 1 << 2;
    // A row whose quoting is broken is passed over by its first line: the rows after it are read.
    QTest::newRow("unclosed quote")
        << head + a + "2024-05-14T09:30:13,2.0,\"open\r\n" + b << QStringList{"a", "b"} << 1 << 3;
    QTest::newRow("text after quote")
        << head + "2024-05-14T09:30:13,2.0,\"q\"x\r\n" + a << QStringList{"a"} << 1 << 2;
}

// The rows that are markers are read whatever surrounds them, and the faults are counted.
void TestMarkersFile::damagedRowsArePassedOver()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, notes);
    QFETCH(int, badLines);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.markers.csv"));
    QVERIFY(write_file(path, text));
    const MarkersRead read = read_markers(path);
    QStringList readNotes;
    for (const Marker &marker : read.markers)
        readNotes << marker.note;
    QCOMPARE(readNotes, notes);
    QCOMPARE(read.bad_lines, badLines);
    QTEST(read.first_bad_line, "firstBad");
    // The message for the user is empty exactly when no line was bad, so a caller can use the text
    // itself as the test.
    QCOMPARE(markers_fault_text(QStringLiteral("run.markers.csv"), read).isEmpty(), badLines == 0);
}

QTEST_GUILESS_MAIN(TestMarkersFile)
#include "tst_markers_file.moc"
