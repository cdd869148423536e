// Replays the committed seed corpus of every fuzz target through the target's own checks.
#include "fuzz_targets.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using Target = int (*)(const std::uint8_t *, std::size_t);

// The name is both the target's directory in the corpus and the first part of the test row's name.
// A new target needs an entry here and a directory with at least one file.
const std::pair<const char *, Target> targets[] = {
    {"temp_reply", fuzz_temp_reply},
    {"calibration_reply", fuzz_calibration_reply},
    {"bytes_to_ints", fuzz_bytes_to_ints},
    {"calibration_fields", fuzz_calibration_fields},
    {"entry_validation", fuzz_entry_validation},
    {"number_text", fuzz_number_text},
    {"data_file", fuzz_data_file},
    {"data_file_pieces", fuzz_data_file_pieces},
    {"watched_payload", fuzz_watched_payload},
};

} // namespace

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
};

void TestFuzzCorpus::replay_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    const QDir corpus(QStringLiteral(VELMARA_FUZZ_CORPUS));
    // The row carries the index into the table, as an int needs no metatype of its own for the
    // function pointer.
    for (int t = 0; t < int(std::size(targets)); ++t) {
        const QDir dir(corpus.filePath(QString::fromLatin1(targets[t].first)));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        // A missing directory also lists as empty. Without this check such a target would add no
        // rows and its absence would go unnoticed.
        QVERIFY2(!files.isEmpty(), targets[t].first);
        for (const QString &file : files)
            QTest::addRow("%s/%s", targets[t].first, qPrintable(file)) << t << dir.filePath(file);
    }
}

void TestFuzzCorpus::replay()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    // The target gets the file's bytes unchanged, with their length passed separately, so zero
    // bytes inside the data do not end it.
    QCOMPARE(targets[target].second(reinterpret_cast<const std::uint8_t *>(data.constData()),
                                    static_cast<std::size_t>(data.size())),
             0);
}

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
