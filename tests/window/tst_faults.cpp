// Faults of the board, the port and the disk during real runs: what the user sees, and that
// every reading the board gave is recorded once, in memory and in the log.
#include "common/app_fixture.h"
#include "common/stdout_capture.h"
#include "core/csv_text.h"
#include "error_popup_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>

namespace {

QStringList rowsInMemory(const UsbDemo &d)
{
    QStringList rows;
    for (const SampleRow &row : d.output()) {
        std::string text;
        append_sample_row(text, row);
        rows << QString::fromStdString(text).chopped(2);
    }
    return rows;
}

struct FaultRun : AppFixture
{
    explicit FaultRun(const sim::BoardFaults &faults)
        : AppFixture({[&] {
            sim::BoardConfig config = fixed_counts();
            config.faults = faults;
            return config;
        }()})
    {
        demo->sav_directory.set(dir.path());
        demo->rate.set(QStringLiteral("0.1"));
    }
    bool waitUntilStopped()
    {
        return QTest::qWaitFor([&] { return !demo->collecting; }, 30000);
    }
    bool waitForRows(std::size_t rows)
    {
        return QTest::qWaitFor([&] { return demo->output().size() >= rows; }, 30000);
    }
    // Every row in memory is in the log once, in order, after the header.
    void checkLogHoldsEveryRow(bool withHeader = true)
    {
        QStringList lines = file_lines(demo->file);
        if (withHeader)
            QCOMPARE(lines.takeFirst(),
                     QStringLiteral("time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res"));
        QCOMPARE(lines, rowsInMemory(*demo));
    }
    QTemporaryDir dir;
};

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void unplugAtTheFifthRead();
    void boardGoesSilent();
    void repliesSlowerThanTheReadTimeout();
    void truncatedReplies();
    void garbledTail();
    void invalidUtf8DuringDiscovery();
    void logRemovedMidRun();
};

void TestFaults::unplugAtTheFifthRead()
{
    FaultRun app(faults([](auto &f) { f.unplug_at_read = 5; }));
    UsbDemo &d = *app.demo;
    StdoutCapture out;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(app.waitUntilStopped());
    const QByteArray printed = out.text();
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
    QCOMPARE(d.output().size(), std::size_t(4));
    app.checkLogHoldsEveryRow();
    QVERIFY(printed.contains("Cannot open")); // the LED OFF of the release was attempted
    QVERIFY(!d.ani);
    QVERIFY(d.sav_start_button->isEnabled());
    QVERIFY(!d.sav_stop_button->isEnabled());
    QVERIFY(d.pix_1_set->isEnabled());
}

// A board that stops answering on a port that is still there: each silent read is a failed
// reading, and the third in a row is a lost board.
void TestFaults::boardGoesSilent()
{
    FaultRun app(faults([](auto &f) { f.silent_after_reads = 3; }));
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(app.waitUntilStopped());
    QCOMPARE(popup_titles(app.window),
             (QStringList{DATA_COLLECTION_ERROR, DEVICE_CONNECTION_ERROR}));
    QCOMPARE(d.output().size(), std::size_t(3));
    QCOMPARE(app.board().goodTemperatureReads(), 3);
    QCOMPARE(app.board().temperatureReads(), 6);
    app.checkLogHoldsEveryRow();
}

void TestFaults::repliesSlowerThanTheReadTimeout()
{
    FaultRun app(faults([](auto &) {}));
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(app.waitForRows(3));
    // Far later than the read timeout: three reads in a row get no reply, and the board is lost.
    app.board().setFaults(faults([](auto &f) { f.reply_delay_ms = 3000; }));
    const std::size_t before = d.output().size();
    QVERIFY(app.waitUntilStopped());
    QCOMPARE(popup_titles(app.window),
             (QStringList{DATA_COLLECTION_ERROR, DEVICE_CONNECTION_ERROR}));
    // The replies that came too late are never recorded: only a read already answered when the
    // board slowed down adds its row.
    QVERIFY(d.output().size() <= before + 1);
    app.checkLogHoldsEveryRow();
}

void TestFaults::truncatedReplies()
{
    FaultRun app(faults([](auto &f) { f.truncate_every = 3; }));
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(QTest::qWaitFor([&] { return app.board().temperatureReads() >= 10; }, 30000));
    d.stop_data();
    settle(d);
    // One window says so while it shows, however often the fault comes back.
    QCOMPARE(popup_titles(app.window), QStringList{DATA_COLLECTION_ERROR});
    QCOMPARE(int(d.output().size()), app.board().goodTemperatureReads());
    QCOMPARE(int(d.output().size()),
             app.board().temperatureReads() - app.board().temperatureReads() / 3);
    app.checkLogHoldsEveryRow();
    for (const SampleRow &row : d.output())
        QCOMPARE(row.values[0], 150.65421484824967); // only whole replies became rows
    // Each short reply cost its period, and each wait for the rest of it the periods that fell
    // due meanwhile: the status line counts them, its tooltip says why.
    const QString status = d.data_status_label->text();
    const QRegularExpression missed(QStringLiteral(": (\\d+) rows, (\\d+) periods missed$"));
    const QRegularExpressionMatch counts = missed.match(status);
    QVERIFY2(counts.hasMatch(), qPrintable(status));
    QCOMPARE(counts.captured(1).toInt(), int(d.output().size()));
    const int failed = app.board().temperatureReads() / 3;
    QVERIFY(counts.captured(2).toInt() >= failed);
    QVERIFY2(d.data_status_label->toolTip().startsWith(
                 QStringLiteral("Periods missed: %1 skipped while a read was still answering, %2 "
                                "with a failed read")
                     .arg(counts.captured(2).toInt() - failed)
                     .arg(failed)),
             qPrintable(d.data_status_label->toolTip()));
}

void TestFaults::garbledTail()
{
    FaultRun app(faults([](auto &f) { f.extra_trailing = QByteArray("\xff\x00garbage", 9); }));
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(app.waitForRows(5));
    d.stop_data();
    settle(d);
    QVERIFY(popup_titles(app.window).isEmpty());
    QCOMPARE(int(d.output().size()), app.board().goodTemperatureReads());
    for (const SampleRow &row : d.output())
        QCOMPARE(row.values[3], 148.48164053037235);
    app.checkLogHoldsEveryRow();
}

void TestFaults::invalidUtf8DuringDiscovery()
{
    FaultRun app(faults([](auto &f) { f.invalid_utf8_led_on = true; }));
    UsbDemo &d = *app.demo;
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR}); // at start-up
    app.window.findChild<ErrorPopupWindow *>()->dismissButton()->click();
    d.sav_start_button->click();
    settle(d);
    QCOMPARE(popup_titles(app.window), QStringList{DEVICE_CONNECTION_ERROR});
    QVERIFY(!d.collecting);
    QVERIFY(QDir(app.dir.path()).isEmpty());
}

void TestFaults::logRemovedMidRun()
{
    FaultRun app(faults([](auto &) {}));
    UsbDemo &d = *app.demo;
    d.sav_start_button->click();
    settle(d);
    QVERIFY(app.waitForRows(3));
    const QStringList before = file_lines(d.file);
    QVERIFY(QFile::remove(d.file));
    const std::size_t removedAt = d.output().size();
    QVERIFY(app.waitForRows(removedAt + 3));
    d.stop_data();
    settle(d);
    QVERIFY(popup_titles(app.window).isEmpty());
    // The log comes back without a header and holds every row after the removal.
    const QStringList after = file_lines(d.file);
    QCOMPARE(before.mid(1) + after, rowsInMemory(d));
    QCOMPARE(int(d.output().size()), app.board().goodTemperatureReads());
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
