// Writing the log and the export: failures by kind, rows never cut, older files kept; reading
// either back in pieces.
#include "common/data_file_read.h"
#include "core/csv_text.h"
#include "core/data_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// Runs the log and export writers and the file reader on real files, each such test in its own
// temporary directory that goes away with it. Failures come first as bare errno values, then from
// paths that provoke them. On Unix, FileSizeLimit makes a write stop half way, and the tests check
// that the log keeps whole rows and the export keeps the older file. The last test writes a file,
// reads it in pieces and compares the outcome with parsing the same bytes in one go.
class TestDataFiles : public QObject
{
    Q_OBJECT
private slots:
    void logFailureKinds_data();
    void logFailureKinds();
    void logFailureCodesFromRealPaths_data();
    void logFailureCodesFromRealPaths();
    void takenNameGetsTheNextSuffix_data();
    void takenNameGetsTheNextSuffix();
    void failedAppendIsCutBackToWholeRows();
    void failedExportKeepsTheOlderFile();
    void readInPiecesAsWhole_data();
    void readInPiecesAsWhole();
};

void TestDataFiles::logFailureKinds_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::newRow("EACCES") << EACCES << int(LogFailure::PermissionDenied);
    QTest::newRow("EPERM") << EPERM << int(LogFailure::PermissionDenied);
    QTest::newRow("ENOENT") << ENOENT << int(LogFailure::BadFileName);
    QTest::newRow("ENOTDIR") << ENOTDIR << int(LogFailure::BadFileName);
    QTest::newRow("EINVAL") << EINVAL << int(LogFailure::BadFileName);
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << int(LogFailure::BadFileName);
    QTest::newRow("EROFS") << EROFS << int(LogFailure::Other);
    QTest::newRow("ENOSPC") << ENOSPC << int(LogFailure::Other);
    QTest::newRow("EISDIR") << EISDIR << int(LogFailure::Other);
}

void TestDataFiles::logFailureKinds()
{
    QFETCH(int, code);
    QTEST(int(classify_log_failure(code)), "kind");
}

void TestDataFiles::logFailureCodesFromRealPaths_data()
{
    QTest::addColumn<QString>("name"); // inside a fresh temporary directory
    QTest::addColumn<int>("code");
    QTest::newRow("missing directory") << "no/such/dir/log.csv" << ENOENT;
    QTest::newRow("below a file") << "file.txt/log.csv" << ENOTDIR;
    // 304 characters with the suffix, above the 255 bytes that common file systems allow for one
    // name.
    QTest::newRow("name too long") << QString(300, QLatin1Char('n')) + ".csv" << ENAMETOOLONG;
    QTest::newRow("a directory") << "dir/" << EISDIR;
}

void TestDataFiles::logFailureCodesFromRealPaths()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir")));
    QFile plain(dir.filePath(QStringLiteral("file.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The message is whatever the system's language makes of it; the code decides.
    const FileResult created = create_log(dir.filePath(name), {"time", "rel_time"});
    QVERIFY(!created.ok);
    QTEST(created.code, "code");
    QVERIFY(!created.error.isEmpty());
}

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so the comparison with known content
    // fails in the caller.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TestDataFiles::takenNameGetsTheNextSuffix_data()
{
    // A trailing / stands for a folder and a trailing @ for a dangling link; other names become
    // plain files. The mark is cut off before the entry is made.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{} << "1797443409_PTS_Data.csv";
    QTest::newRow("a log of the same second")
        << QStringList{"1797443409_PTS_Data.csv"} << "1797443409_PTS_Data_2.csv";
    QTest::newRow("two taken") << QStringList{"1797443409_PTS_Data.csv",
                                              "1797443409_PTS_Data_2.csv"}
                               << "1797443409_PTS_Data_3.csv";
    QTest::newRow("a folder of that name")
        << QStringList{"1797443409_PTS_Data.csv/"} << "1797443409_PTS_Data_2.csv";
    // An existence check that follows links would report this name as free.
    QTest::newRow("a dangling link of that name")
        << QStringList{"1797443409_PTS_Data.csv@"} << "1797443409_PTS_Data_2.csv";
    // With the plain name and _3 taken the log becomes _2: the lowest free number counts, not the
    // one after the highest.
    QTest::newRow("a gap is not filled")
        << QStringList{"1797443409_PTS_Data.csv", "1797443409_PTS_Data_3.csv"}
        << "1797443409_PTS_Data_2.csv";
}

// A log never goes over a file that exists: a second run that starts in the same second in the
// same folder takes the next free name, and the other file keeps its bytes.
void TestDataFiles::takenNameGetsTheNextSuffix()
{
    QFETCH(QStringList, taken);
    QTemporaryDir dir;
    const QByteArray notes = "notes of another run\n";
    for (const QString &name : std::as_const(taken)) {
        if (name.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(dir.path()).mkdir(name.chopped(1)));
        } else if (name.endsWith(QLatin1Char('@'))) {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                                dir.filePath(name.chopped(1))));
        } else {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(notes);
        }
    }
    const CreatedLog created =
        create_log(dir.filePath(QStringLiteral("1797443409_PTS_Data.csv")), {"time", "rel_time"});
    QVERIFY(created.ok);
    QTEST(QFileInfo(created.path).fileName(), "expected");
    QCOMPARE(fileBytes(created.path), QByteArray("time,rel_time\r\n"));
    for (const QString &name : std::as_const(taken))
        if (!name.endsWith(QLatin1Char('/')) && !name.endsWith(QLatin1Char('@')))
            QCOMPARE(fileBytes(dir.filePath(name)), notes);
    // Writing through the dangling link would have created its target, so this shows that the log
    // did not follow it.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
}

namespace {

#ifdef Q_OS_UNIX
// While it lives, files of this process may grow to `bytes` only: a write that crosses the
// limit stops short there, as on a file system that fills up mid-write.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit is lowered. A process without privileges cannot raise a lowered hard
        // limit again, so the destructor could not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
};
#endif

} // namespace

void TestDataFiles::failedAppendIsCutBackToWholeRows()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QVERIFY(create_log(path, {"time", "rel_time", "a", "b", "c", "d"}).ok);
    const SampleRow row{0, 0.017099857330322266, {150.65421484824967, 1.0, 2.0, 3.0}};
    QVERIFY(append_log_row(path, row).ok);
    const QByteArray whole = fileBytes(path);
    FileResult appended;
    {
        // The row starts with 1970-01-01T00:00:00 and a comma, which are just 20 bytes, so the
        // write is cut right after the time. The limit lives only in this block and is lifted
        // before the file is looked at.
        const FileSizeLimit limit(static_cast<rlim_t>(whole.size() + 20));
        appended = append_log_row(path, row);
    }
    QVERIFY(!appended.ok);
    QCOMPARE(appended.code, EFBIG);
    QCOMPARE(fileBytes(path), whole); // the 20 bytes that got in are gone again
    QVERIFY(append_log_row(path, row).ok);
    QVERIFY(fileBytes(path).endsWith("\r\n"));
    // One line end for the header and two for the rows that succeeded; the failed one leaves none.
    QCOMPARE(fileBytes(path).count("\r\n"), 3);
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestDataFiles::failedExportKeepsTheOlderFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    QFile older(path);
    QVERIFY(older.open(QIODevice::WriteOnly));
    older.write("an older export\r\n");
    older.close();
    // In the log's form such a row takes 41 bytes with its line end, so 1000 rows need about ten
    // times the 4096 bytes allowed below.
    const std::deque<SampleRow> rows(1000, SampleRow{0, 0.5, {1.5, 2.5, 3.5, 4.5}});
    FileResult written;
    {
        const FileSizeLimit limit(4096);
        written = write_export(path, export_header({"A", "B", "C", "D"}, "ohms"), rows);
    }
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    QCOMPARE(fileBytes(path), QByteArray("an older export\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"export.csv"}); // no leftovers

    QVERIFY(write_export(path, export_header({"A", "B", "C", "D"}, "ohms"), rows).ok);
    // 1000 rows and the header. Had the new text been added to the older file, its line would make
    // 1002.
    QCOMPARE(fileBytes(path).count("\r\n"), 1001);
#else
    QSKIP("needs a file-size limit");
#endif
}

namespace {

// `count` rows of readings from elapsed time `first` on, the last one ending with `last_end`.
QByteArray readings(int first, int count, const QByteArray &last_end = "\r\n")
{
    QByteArray text;
    // Row 0 reads 2026-12-15T10:00:10.25,0,150.5,152.25,149.125,0 and row 105 has 10.5 as its
    // elapsed time. The seconds stay between 10 and 59, so they need no padding but start over
    // after 50 rows, while the elapsed time keeps growing. last_end replaces CR LF after the last
    // row alone.
    for (int i = first; i < first + count; ++i)
        text += "2026-12-15T10:00:" + QByteArray::number(10 + i % 50) + ".25," +
                QByteArray::number(i * 0.1) + ",150.5,152.25,149.125," + QByteArray::number(i) +
                (i + 1 < first + count ? QByteArray("\r\n") : last_end);
    return text;
}

const QByteArray logHeader = "time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n";

} // namespace

void TestDataFiles::readInPiecesAsWhole_data()
{
    // Files that a piece's edge may cut anywhere: inside a row, a quoted name, a line end, a
    // byte-order mark. Faults sit beyond the first 4096 bytes, so their line numbers count the
    // lines of the pieces before.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    const QByteArray quotedNames = "TimeStamp,ElapsedTime,\"Inlet, \"\"A\"\" Resistance\","
                                   "\"Two\r\nlines Resistance\",PTS 3 Resistance,PTS 4 "
                                   "Resistance\r\n";
    // Each entry is a name and the whole text. Where the elapsed time goes back, 0.5 follows 9.9.
    // Replacing CR with nothing turns CR LF into a bare LF. Towards the end come files without
    // readings: a header alone, a foreign header, a byte-order mark alone, two of its three bytes,
    // and nothing at all.
    const std::pair<const char *, QByteArray> files[] = {
        {"log", logHeader + readings(0, 120)},
        {"no line end after the last row", logHeader + readings(0, 120, "")},
        {"names quoted, one across two lines", quotedNames + readings(0, 120)},
        {"byte-order mark and a name beyond ASCII",
         "\xEF\xBB\xBFtime,rel_time,Sonde \xCE\xB1_temp,B_temp,C_temp,D_temp\r\n" +
             readings(0, 120)},
        {"line ends without CR, empty lines between rows",
         QByteArray(logHeader + readings(0, 60) + "\r\n\n" + readings(60, 60)).replace("\r", "")},
        {"empty lines before the header", "\r\n\n\r\n" + logHeader + readings(0, 3)},
        {"the elapsed time goes back",
         logHeader + readings(0, 100) + readings(5, 1) + readings(101, 10)},
        {"a field that is not a number", logHeader + readings(0, 100) +
                                             "2026-12-15T10:00:00,10.5,150.5,x,1,2\r\n" +
                                             readings(106, 10)},
        {"a quoted number, then a quoted field with a line end",
         logHeader + readings(0, 70) + "2026-12-15T10:00:00,7.5,\"150.5\",1,2,3\r\n" +
             readings(76, 30) + "2026-12-15T10:00:00,11.5,\"150\n.5\",1,2,3\r\n" +
             readings(120, 10)},
        {"a quote inside a name, then a quoted field with a line end",
         "time,rel_time,Say\"hi_res,B_res,C_res,D_res\r\n" + readings(0, 70) +
             "2026-12-15T10:00:00,7.5,1,\"2\r\n\",3,4\r\n" + readings(76, 50)},
        {"a quote that is not closed", logHeader + readings(0, 100) + "\"2026" + readings(101, 40)},
        {"text after a closing quote", logHeader + readings(0, 100) +
                                           "\"2026-12-15T10:00:00\"x,1,2,3,4,5\r\n" +
                                           readings(101, 10)},
        {"a CR after a closing quote, not a line end",
         logHeader + readings(0, 100) + "2026-12-15T10:00:00,10.5,\"1\"\r,2,3,4\r\n" +
             readings(106, 10)},
        {"a header only", logHeader},
        {"a foreign header after a line end", "\r\nname,value\r\nx,1\r\n"},
        {"a byte-order mark only", "\xEF\xBB\xBF"},
        {"two bytes", "\xEF\xBB"},
        {"empty", ""},
    };
    // Pieces of 1 byte put an edge at every place a cut can fall, 7 lets the edges drift through
    // the rows, and 4096 holds the short files whole but cuts the long ones once.
    for (const auto &[name, text] : files)
        for (const int piece : {1, 7, 4096})
            QTest::addRow("%s, pieces of %d", name, piece) << text << piece;
}

void TestDataFiles::readInPiecesAsWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(int, piece);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), text.size());
    // Closing flushes QFile's buffer, so the reader finds all the bytes in the file.
    file.close();

    qint64 read = 0;
    bool inPieces = true;
    const DataFileRead pieces = read_data_file(
        path,
        [&](const std::deque<SampleRow> &, qint64 done, qint64 size) {
            // Each call must move on by 1 to piece bytes and report the full size; with pieces of
            // 7, done goes 7, 14 and so on. The outcome is kept in a flag that stays false once it
            // is false, because QVERIFY would return without a value from a lambda that returns
            // bool.
            inPieces = inPieces && done > read && done - read <= piece && size == text.size();
            read = done;
            return true;
        },
        std::size_t(piece));
    const DataFileRead whole = parse_data_file({text.constData(), std::size_t(text.size())});
    QCOMPARE(described(pieces), described(whole));
    QVERIFY(inPieces);
}

QTEST_GUILESS_MAIN(TestDataFiles)
#include "tst_data_files.moc"
