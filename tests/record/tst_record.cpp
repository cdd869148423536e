// The real program recording with no window, against simulated boards on pseudo-terminals.
#include "common/app_fixture.h"
#include "common/default_hang_up.h"
#include "common/recorder_process.h"
#include "core/limits.h"
#include "core/markers_file.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

// The value columns of a log's rows.
QStringList value_columns(const QStringList &lines)
{
    QStringList values;
    for (const QString &line : lines.mid(1))
        values << line.section(QLatin1Char(','), 2);
    return values;
}

// An executable shell script in `dir`.
QString script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return file.fileName();
}

// The lines of a text file, or none.
QStringList text_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

#ifdef __SANITIZE_THREAD__
// Qt starts a program with vfork(): the child runs on the parent's memory, through
// ThreadSanitizer's hooks, and leaves it a false picture of the main thread's locks, which then
// reports races in the board thread's hand-overs that are not there.
constexpr char ALARM_PROGRAMS_UNDER_TSAN[] =
    "alarm programs are not started under ThreadSanitizer: Qt's vfork() confuses it";
#endif

const QStringList startTraffic{"LED ON",
                               "LED ON",
                               "GET CALIBRATION VALUES",
                               "LED OFF",
                               "GET ALL TEMPERATURE MEASUREMENT",
                               "LED TOGGLE - SLOW"};

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT
private slots:
    void sameLogAsAWindowRun_data();
    void sameLogAsAWindowRun();
    void stopSignalLosesNoRow_data();
    void stopSignalLosesNoRow();
    void markerSignalMarksTheLatestRow();
    void markerSignalDuringDiscovery();
    void endings_data();
    void endings();
    void forgetsAPseudoTerminal();
    void runsStartedTogetherKeepTheirOwnLogs_data();
    void runsStartedTogetherKeepTheirOwnLogs();
    void secondProgramFindsTheBoardBusy_data();
    void secondProgramFindsTheBoardBusy();
    void recordingBesideAWindowRun();
    void resumesWhenTheBoardReturns();
    void limitsRaiseAndEnd_data();
    void limitsRaiseAndEnd();
    void awayBoardCountsNoRow();
    void slowAlarmProgramDelaysNoRow();
    void eventsFileCannotBeWritten();
    void statusWhileTheBoardIsAway();
    void simulatedBoardNamesItsSignal();
};

void TestRecord::sameLogAsAWindowRun_data()
{
    QTest::addColumn<bool>("celsius");
    QTest::newRow("ohms") << false;
    QTest::newRow("celsius") << true;
}

void TestRecord::sameLogAsAWindowRun()
{
    QFETCH(bool, celsius);
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    Recorder recorder;
    QStringList args{"--rate", "0.1", "--duration", "1.5"};
    if (celsius)
        args << "--celsius";
    recorder.start(recorded(board, args));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    // The board heard what the window's Start and Stop say to it.
    const QStringList traffic = board.receivedCommandTexts();
    QCOMPARE(traffic.mid(0, 6), startTraffic);
    QCOMPARE(traffic.last(), QStringLiteral("LED OFF"));

    const QString path = recorder.log();
    QVERIFY(QFileInfo(path).fileName().endsWith(QStringLiteral("_PTS_Data.csv")));
    const QStringList lines = file_lines(path);
    QCOMPARE(int(lines.size()) - 1, board.temperatureReads());
    QVERIFY(lines.size() > 2);
    const QRegularExpression stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,6})?,"));
    double previous = -1;
    for (const QString &line : lines.mid(1)) {
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        const double elapsed = line.section(QLatin1Char(','), 1, 1).toDouble();
        QVERIFY(elapsed > previous);
        previous = elapsed;
    }
    QVERIFY(
        recorder.err.contains(QStringLiteral("Recording from the board on ") + board.devicePath()));
    QVERIFY2(recorder.err.endsWith(
                 QStringLiteral("%1 rows written to %2\n").arg(lines.size() - 1).arg(path)),
             qPrintable(recorder.err));

    // A window run with the same counts writes the same header and the same values.
    AppFixture app({fixed_counts()});
    QTemporaryDir windowLogs;
    UsbDemo &d = *app.demo;
    d.sav_directory.set(windowLogs.path());
    d.rate.set(QStringLiteral("0.1"));
    if (celsius) {
        d.ohms.set(0);
        d.celsius.set(1);
        d.unit = DEGREE;
    }
    d.sav_start_button->click();
    QVERIFY(QTest::qWaitFor([&] { return d.output().size() >= 2; }, 20000));
    d.stop_data();
    const QStringList windowLines =
        file_lines(windowLogs.filePath(csv_files(windowLogs.path()).value(0)));
    QCOMPARE(lines.first(), windowLines.first());
    const QString windowValues = value_columns(windowLines).first();
    QCOMPARE(value_columns(windowLines), QStringList(windowLines.size() - 1, windowValues));
    QCOMPARE(value_columns(lines), QStringList(lines.size() - 1, windowValues));
}

void TestRecord::stopSignalLosesNoRow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP); // a dropped ssh session
}

void TestRecord::stopSignalLosesNoRow()
{
    QFETCH(int, signal);
    const DefaultHangUp hangUp;
    // A slow board is nearly always in a reading when the signal comes: that reading must count.
    sim::BoardConfig slow = fixed_counts();
    slow.faults.reply_delay_ms = 80;
    sim::SimulatedBoard board(slow);
    QVERIFY(board.start());
    Recorder recorder;
    recorder.start(recorded(board, {"--rate", "0.1"}));
    QVERIFY(QTest::qWaitFor(
        [&] { return !recorder.log().isEmpty() && file_lines(recorder.log()).size() > 4; }, 20000));
    ::kill(pid_t(recorder.process.processId()), signal);
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    // Every reading the board answered is in the log, and the board was released.
    const QStringList lines = file_lines(recorder.log());
    QCOMPARE(int(lines.size()) - 1, board.temperatureReads());
    QCOMPARE(board.receivedCommandTexts().last(), QStringLiteral("LED OFF"));
    QVERIFY2(
        recorder.err.endsWith(
            QStringLiteral("%1 rows written to %2\n").arg(lines.size() - 1).arg(recorder.log())),
        qPrintable(recorder.err));
}

// kill -USR2 marks the recording at its latest row, in the markers file beside the log, and the
// recording goes on.
void TestRecord::markerSignalMarksTheLatestRow()
{
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    Recorder recorder;
    recorder.start(recorded(board, {"--rate", "0.1"}));
    QVERIFY(QTest::qWaitFor(
        [&] { return !recorder.log().isEmpty() && file_lines(recorder.log()).size() > 3; }, 20000));
    const QString markers = markers_path(recorder.log());
    const pid_t pid = pid_t(recorder.process.processId());
    for (int made = 1; made <= 2; ++made) {
        QCOMPARE(::kill(pid, SIGUSR2), 0);
        QVERIFY(QTest::qWaitFor([&] { return file_lines(markers).size() == made + 1; }, 10000));
        QTest::qWait(300); // rows go on between the two
    }
    ::kill(pid, SIGTERM);
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    const QStringList lines = file_lines(markers);
    QCOMPARE(lines.first(), QStringLiteral("time,elapsed,note"));
    QStringList rowTimes; // each row's timestamp and elapsed time
    for (const QString &row : file_lines(recorder.log()).mid(1))
        rowTimes << row.section(QLatin1Char(','), 0, 1);
    for (const QString &marker : lines.mid(1)) {
        QCOMPARE(marker.section(QLatin1Char(','), 2), SIGNAL_MARKER_NOTE);
        QVERIFY2(rowTimes.contains(marker.section(QLatin1Char(','), 0, 1)), qPrintable(marker));
    }
    QVERIFY(lines[1] != lines[2]);
    QCOMPARE(recorder.err.count(QStringLiteral("Marker added at ")), 2);
    QVERIFY(recorder.err.contains(markers));
}

// A marker asked for while the recording still looks for its board neither ends it nor is lost.
void TestRecord::markerSignalDuringDiscovery()
{
    sim::BoardConfig silent = fixed_counts();
    silent.faults.silent = true;
    sim::SimulatedBoard first(silent);
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(first.start() && board.start());
    Recorder recorder;
    recorder.start({"--port", first.devicePath(), "--port", board.devicePath(), "--rate", "0.1"});
    // The silent board was asked: discovery waits for its answer until the read times out.
    QVERIFY(QTest::qWaitFor([&] { return !first.receivedCommands().isEmpty(); }, 20000));
    QCOMPARE(::kill(pid_t(recorder.process.processId()), SIGUSR2), 0);
    QVERIFY(QTest::qWaitFor(
        [&] { return !recorder.log().isEmpty() && file_lines(recorder.log()).size() > 3; }, 20000));
    const QString markers = markers_path(recorder.log());
    QVERIFY(QTest::qWaitFor([&] { return file_lines(markers).size() == 2; }, 10000));
    recorder.process.terminate();
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    QCOMPARE(file_lines(markers).at(1).section(QLatin1Char(','), 2), SIGNAL_MARKER_NOTE);
}

void TestRecord::endings_data()
{
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("dir"); // "": a writable directory
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QStringList brief{"--rate", "0.1", "--duration", "1"};
    // The machine's own serial ports are tried too: one that another program happens to probe
    // at that moment is named instead.
    QTest::newRow("no board") << "silent"
                              << "" << brief << 3 << QStringLiteral("Cannot connect to device");
    // What needs no board is checked before any port hears a byte.
    QTest::newRow("missing directory") << "fixed"
                                       << "missing" << brief << 2 << "' is not a directory.\n";
    QTest::newRow("directory is a file") << "fixed"
                                         << "file" << brief << 2 << "' is not a directory.\n";
    QTest::newRow("name with a path separator")
        << "fixed"
        << "" << brief + QStringList{"--name", "a/b"} << 2
        << "--name 'a/b' contains a path separator; the log goes in --dir.\n";
    QTest::newRow("no such channel")
        << "fixed"
        << "" << brief + QStringList{"--high", "5=1"} << 2
        << "--high needs CHANNEL=VALUE with a channel of 1 to 4, not '5=1'.\n";
    QTest::newRow("low limit above the high one")
        << "fixed"
        << "" << brief + QStringList{"--high", "1=120", "--low", "1=130"} << 2
        << "--low 1=130 and --high 1=120: the low limit must be below the high limit.\n";
    QTest::newRow("negative hysteresis")
        << "fixed"
        << "" << brief + QStringList{"--high", "1=120", "--hysteresis", "-0.5"} << 2
        << "--hysteresis '-0.5': the hysteresis must be a number of at least 0.\n";
    QTest::newRow("no such alarm program")
        << "fixed"
        << "" << brief + QStringList{"--high", "1=120", "--on-alarm", "/velmara/no-such-program"}
        << 2 << "--on-alarm '/velmara/no-such-program': no such program.\n";
    QTest::newRow("one row is a row")
        << "fixed"
        << "" << QStringList{"--rate", "5", "--duration", "1"} << 0 << "\n1 row written to ";
    QTest::newRow("board lost") << "unplugged at the 4th read"
                                << "" << QStringList{"--rate", "0.1"} << 5
                                << " stopped answering. " + DEVICE_NOT_DETECTED.message;
    QTest::newRow("short replies") << "every 3rd reply short"
                                   << "" << brief << 0 << "Warning: a reading at ";
    // The last line counts the periods that got no row, by cause.
    QTest::newRow("short replies counted") << "every 3rd reply short"
                                           << "" << brief << 0 << " with a failed read: ";
    QTest::newRow("celsius, unusable calibration")
        << "zero slope"
        << "" << brief + QStringList{"--celsius"} << 6
        << "gave no usable calibration values (Calibration slope of channel 3 is zero).";
}

// How each recording ends: its exit code, what it says, and that the log holds exactly the
// readings the board answered in full.
void TestRecord::endings()
{
    QFETCH(QString, board);
    QFETCH(QString, dir);
    QFETCH(QStringList, args);
    sim::BoardConfig config = fixed_counts();
    if (board == QLatin1String("silent"))
        config.faults.silent = true;
    else if (board == QLatin1String("unplugged at the 4th read"))
        config.faults.unplug_at_read = 4;
    else if (board == QLatin1String("every 3rd reply short"))
        config.faults.truncate_every = 3;
    else if (board == QLatin1String("zero slope"))
        config.calibration[4] = QStringLiteral("0");
    sim::SimulatedBoard simulated(config);
    QVERIFY(simulated.start());

    Recorder recorder;
    QTemporaryDir other;
    if (dir == QLatin1String("missing")) {
        args << "--dir" << other.filePath(QStringLiteral("missing"));
    } else if (dir == QLatin1String("file")) {
        QFile file(other.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        args << "--dir" << file.fileName();
    }
    recorder.start(recorded(simulated, args));
    QVERIFY(recorder.finish());
    QTEST(recorder.process.exitCode(), "exitCode");
    QFETCH(QString, message);
    QVERIFY2(recorder.err.contains(message), qPrintable(recorder.err));
    // Standard output carries nothing a caller did not ask for: every diagnostic is on stderr.
    QCOMPARE(QString::fromLocal8Bit(recorder.process.readAllStandardOutput()), QString());
    if (recorder.process.exitCode() == 2) {
        QCOMPARE(simulated.receivedCommandTexts(), QStringList());
        return;
    }

    const QString log = recorder.log();
    QCOMPARE(log.isEmpty(), simulated.temperatureReads() == 0);
    QCOMPARE(csv_files(other.path()), QStringList());
    if (!log.isEmpty())
        QCOMPARE(int(file_lines(log).size()) - 1, simulated.goodTemperatureReads());
    if (simulated.unplugged() || config.faults.silent)
        return;
    QCOMPARE(int(recorder.err.count(QStringLiteral("Warning: "))),
             simulated.temperatureReads() - simulated.goodTemperatureReads());
    QCOMPARE(simulated.receivedCommandTexts().last(), QStringLiteral("LED OFF"));
}

// A pseudo-terminal's number is somebody else's later: the board answered on one, and the next
// launch with no --port does not try it.
void TestRecord::forgetsAPseudoTerminal()
{
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    Recorder first;
    first.start(recorded(board, {"--duration", "0.2"}));
    QVERIFY(first.finish());
    QCOMPARE(first.process.exitCode(), 0);

    board.clearReceived();
    Recorder second;
    second.homePath = first.homePath;
    second.start({"--duration", "0.2"});
    QVERIFY(second.finish());
    QCOMPARE(second.process.exitCode(), 3);
    QCOMPARE(board.receivedCommandTexts(), QStringList());
}

namespace {

// The log's rows are whole and their elapsed times only go forward.
void checkWholeAndMonotonic(const QString &path, int rows)
{
    const QStringList lines = file_lines(path);
    QCOMPARE(lines.size(), rows + 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("time,rel_time,")));
    double previous = -1;
    for (const QString &line : lines.mid(1)) {
        QCOMPARE(line.count(QLatin1Char(',')), 5);
        const double elapsed = line.section(QLatin1Char(','), 1, 1).toDouble();
        QVERIFY2(elapsed > previous, qPrintable(path + ": " + line));
        previous = elapsed;
    }
}

} // namespace

void TestRecord::runsStartedTogetherKeepTheirOwnLogs_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("two recordings") << false;
    QTest::newRow("a window and a recording") << true;
}

// Runs that start in the same second in one folder never share a log: whatever second each
// starts in, its name is taken already (by notes of the user's own, for the next minute), so
// each takes the next free name, says which, and the notes keep their bytes.
void TestRecord::runsStartedTogetherKeepTheirOwnLogs()
{
    QFETCH(bool, window);
    QTemporaryDir dir;
    const QByteArray notes = "notes\n";
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList taken;
    for (qint64 second = now - 2; second <= now + 60; ++second) {
        taken << QStringLiteral("%1_PTS_Data.csv").arg(second);
        QFile file(dir.filePath(taken.last()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }

    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    Recorder first;
    first.start(recorded(board, {"--dir", dir.path(), "--rate", "0.1", "--duration", "2"}));
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<sim::SimulatedBoard> secondBoard;
    Recorder second;
    if (window) {
        app = std::make_unique<AppFixture>();
        app->demo->sav_directory.set(dir.path());
        app->demo->rate.set(QStringLiteral("0.1"));
        app->demo->sav_start_button->click();
        QVERIFY(QTest::qWaitFor([&] { return app->demo->output().size() >= 15; }, 20000));
        app->demo->stop_data();
        app->settle();
    } else {
        secondBoard = std::make_unique<sim::SimulatedBoard>(fixed_counts());
        QVERIFY(secondBoard->start());
        second.start(
            recorded(*secondBoard, {"--dir", dir.path(), "--rate", "0.1", "--duration", "2"}));
        QVERIFY(second.finish());
        QCOMPARE(second.process.exitCode(), 0);
    }
    QVERIFY(first.finish());
    QCOMPARE(first.process.exitCode(), 0);

    QStringList logs = csv_files(dir.path());
    for (const QString &name : std::as_const(taken)) {
        QCOMPARE(QFileInfo(dir.filePath(name)).size(), qint64(notes.size()));
        logs.removeOne(name);
    }
    QCOMPARE(logs.size(), 2);
    // Each program names the log it took, and that log holds its rows alone.
    const auto named = [&](const Recorder &recorder) {
        for (const QString &name : std::as_const(logs))
            if (recorder.err.contains(QStringLiteral(" to ") + dir.filePath(name) + '\n'))
                return dir.filePath(name);
        return QString();
    };
    const QString firstLog = named(first);
    QVERIFY2(!firstLog.isEmpty(), qPrintable(first.err));
    checkWholeAndMonotonic(firstLog, board.temperatureReads());
    if (window) {
        const QString windowLog = app->demo->file;
        QVERIFY(windowLog != firstLog);
        QVERIFY(logs.contains(QFileInfo(windowLog).fileName()));
        QVERIFY2(app->demo->data_status_label->text().contains(
                     QStringLiteral("Log ") + QFileInfo(windowLog).fileName() + ':'),
                 qPrintable(app->demo->data_status_label->text()));
        checkWholeAndMonotonic(windowLog, int(app->demo->output().size()));
    } else {
        const QString secondLog = named(second);
        QVERIFY2(!secondLog.isEmpty() && secondLog != firstLog, qPrintable(second.err));
        checkWholeAndMonotonic(secondLog, secondBoard->temperatureReads());
    }
}

void TestRecord::secondProgramFindsTheBoardBusy_data()
{
    QTest::addColumn<bool>("firstByLink");
    QTest::addColumn<bool>("secondByLink");
    QTest::newRow("both by the device") << false << false;
    // The hold is on the device, whatever name opened it, and binds root too.
    QTest::newRow("a link, then the device") << true << false;
    QTest::newRow("the device, then a link") << false << true;
}

// A recording holds its board from the first command to the last: a second recording on the
// same board finds it busy, says so, and leaves the first run exactly as it would be alone.
void TestRecord::secondProgramFindsTheBoardBusy()
{
    QFETCH(bool, firstByLink);
    QFETCH(bool, secondByLink);
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("board"));
    QVERIFY(board.makeLink(link));
    const QString device = board.devicePath();
    Recorder first;
    first.start(
        QStringList{"--port", firstByLink ? link : device, "--rate", "0.1", "--duration", "2.5"});
    QVERIFY(QTest::qWaitFor([&] { return board.temperatureReads() >= 3; }, 20000));

    Recorder second;
    const QString secondPort = secondByLink ? link : device;
    second.start({"--port", secondPort, "--duration", "1"});
    QVERIFY(second.finish());
    QCOMPARE(second.process.exitCode(), 3);
    QVERIFY2(second.err.contains(secondPort + QStringLiteral(": in use by another program")),
             qPrintable(second.err));
    // The machine's own serial ports are tried after it, and another suite probing them may hold
    // one at that moment: the board's port is named first.
    const QString lastLine = second.err.trimmed().section(QLatin1Char('\n'), -1);
    QVERIFY2(lastLine.startsWith(
                 QStringLiteral("Cannot connect to device: in use by another program (%1")
                     .arg(secondPort)) &&
                 lastLine.endsWith(QStringLiteral(").")),
             qPrintable(second.err));
    QCOMPARE(second.log(), QString());

    QVERIFY(first.finish());
    QCOMPARE(first.process.exitCode(), 0);
    const QStringList traffic = board.receivedCommandTexts();
    QCOMPARE(traffic.mid(0, 6), startTraffic);
    QCOMPARE(traffic.count(QStringLiteral("LED ON")), 2);
    QCOMPARE(traffic.last(), QStringLiteral("LED OFF"));
    QCOMPARE(int(file_lines(first.log()).size()) - 1, board.temperatureReads());
    QCOMPARE(board.goodTemperatureReads(), board.temperatureReads());
}

// A window's run holds its board the same way: a recording started beside it finds the board
// busy, and the window's rows and traffic are those of a run alone.
void TestRecord::recordingBesideAWindowRun()
{
    AppFixture app;
    QTemporaryDir logs;
    app.demo->sav_directory.set(logs.path());
    app.demo->rate.set(QStringLiteral("0.1"));
    app.board().clearReceived();
    app.demo->sav_start_button->click();
    app.settle();
    QVERIFY(QTest::qWaitFor([&] { return app.demo->output().size() >= 3; }, 20000));

    Recorder second;
    second.start(recorded(app.board(), {"--duration", "1"}));
    QVERIFY(second.finish());
    QCOMPARE(second.process.exitCode(), 3);
    QVERIFY2(second.err.contains(app.board().devicePath() +
                                 QStringLiteral(": in use by another program")),
             qPrintable(second.err));

    const std::size_t rows = app.demo->output().size();
    QVERIFY(QTest::qWaitFor([&] { return app.demo->output().size() >= rows + 3; }, 20000));
    app.demo->stop_data();
    app.settle();
    const QStringList traffic = app.board().receivedCommandTexts();
    QCOMPARE(traffic.mid(0, 6), startTraffic);
    QCOMPARE(traffic.count(QStringLiteral("LED ON")), 2);
    QCOMPARE(traffic.last(), QStringLiteral("LED OFF"));
    QCOMPARE(app.board().goodTemperatureReads(), app.board().temperatureReads());
    QCOMPARE(int(app.demo->output().size()), app.board().temperatureReads());
    const QStringList files = csv_files(logs.path());
    QCOMPARE(files.size(), 1);
    QCOMPARE(int(file_lines(logs.filePath(files.first())).size()) - 1,
             app.board().temperatureReads());
}

// With --resume a board that goes away and comes back under the same name costs the recording
// nothing but the time it was away: one log, every answered read in it once, a gap in time.
void TestRecord::resumesWhenTheBoardReturns()
{
    // The sixth read pulls the cable instead of answering: a cable pulled at any other moment
    // may take a reply that the board has sent but the recording has not yet read.
    sim::BoardConfig config = fixed_counts();
    config.faults.unplug_at_read = 6;
    sim::SimulatedBoard board(config);
    QVERIFY(board.start());
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("board"));
    QVERIFY(board.makeLink(link));
    Recorder recorder;
    recorder.start({"--port", link, "--rate", "0.1", "--duration", "4", "--resume"});
    QVERIFY(QTest::qWaitFor([&] { return board.unplugged(); }, 20000));
    board.setFaults({}); // it comes back sound
    QTest::qWait(1500);
    QVERIFY(board.plugIn());
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    QVERIFY2(
        recorder.err.contains(QStringLiteral("The board on %1 stopped answering at ").arg(link)),
        qPrintable(recorder.err));
    QVERIFY2(recorder.err.contains(QStringLiteral("The board is back on %1 after ").arg(link)),
             qPrintable(recorder.err));

    const QStringList lines = file_lines(recorder.log());
    QCOMPARE(int(lines.size()) - 1, board.goodTemperatureReads());
    double previous = 0;
    double longest = 0;
    for (const QString &line : lines.mid(1)) {
        const double elapsed = line.section(QLatin1Char(','), 1, 1).toDouble();
        longest = std::max(longest, elapsed - previous);
        previous = elapsed;
    }
    QVERIFY2(longest > 1.0, qPrintable(QString::number(longest)));
    QCOMPARE(board.receivedCommandTexts().last(), QStringLiteral("LED OFF"));
}

void TestRecord::limitsRaiseAndEnd_data()
{
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("shortEvery"); // every n-th reply cut short; 0: none
    QTest::newRow("ohms, raised by the first row") << false << 1 << 0;
    // Failed reads give no row: the rows between them count as in a row.
    QTest::newRow("celsius, three rows past failed reads") << true << 3 << 3;
}

// A recording whose board is beyond two channels' limits from the first row: each raise and each
// end is a line, a row of the events file and one call of the alarm program, all with the same
// values, those of the log's rows; a channel within its limits says nothing.
void TestRecord::limitsRaiseAndEnd()
{
#ifdef __SANITIZE_THREAD__
    QSKIP(ALARM_PROGRAMS_UNDER_TSAN);
#endif
    QFETCH(bool, celsius);
    QFETCH(int, delay);
    QFETCH(int, shortEvery);
    sim::BoardConfig config = fixed_counts();
    config.faults.truncate_every = shortEvery;
    sim::SimulatedBoard board(config);
    QVERIFY(board.start());
    QTemporaryDir calls;
    const QString program =
        script(calls, "alarm",
               "{ env | grep -E '^(VELMARA_|ALARM_CALLS=)' | sort; echo \"ARGS=$#\"; } "
               "> \"$ALARM_CALLS/$VELMARA_CHANNEL.$VELMARA_EVENT\"\n");
    const QString callDir = calls.filePath("calls");
    QVERIFY(QDir().mkpath(callDir));
    Recorder recorder;
    recorder.variables = {{"ALARM_CALLS", callDir}};
    QStringList args{"--rate",     "0.1",  "--duration",    "1.5",
                     "--high",     "1=1",  "--low",         "4=1e6",
                     "--low",      "2=1",  "--alarm-delay", QString::number(delay),
                     "--on-alarm", program};
    if (celsius)
        args << "--celsius";
    recorder.start(recorded(board, args));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    const QString log = recorder.log();
    const QStringList rows = file_lines(log).mid(1);
    QCOMPARE(int(rows.size()), board.goodTemperatureReads());
    QVERIFY(rows.size() > delay);
    const auto field = [](const QString &row, int column) {
        return row.section(QLatin1Char(','), column, column);
    };
    for (const QString &row : rows)
        QVERIFY2(field(row, 2).toDouble() > 1 && field(row, 3).toDouble() > 1 &&
                     field(row, 5).toDouble() < 1e6,
                 qPrintable(row));
    const QString unit = celsius ? QStringLiteral("celsius") : QStringLiteral("ohms");

    // Raised by the row that made the delay, ended with the last row's values.
    const QString &raising = rows[delay - 1];
    const QString &last = rows.last();
    const QString eventsPath = events_path(log);
    const QStringList events = file_lines(eventsPath);
    QCOMPARE(events.size(), 5);
    QCOMPARE(events[0], QStringLiteral("time,rel_time,channel,event,value,limit,unit"));
    QCOMPARE(events[1], QStringList({field(raising, 0), field(raising, 1), "PTS 1", "high",
                                     field(raising, 2), "1.0", unit})
                            .join(','));
    QCOMPARE(events[2], QStringList({field(raising, 0), field(raising, 1), "PTS 4", "low",
                                     field(raising, 5), "1000000.0", unit})
                            .join(','));
    for (const auto &[line, channel, column, limit] :
         {std::tuple{3, "PTS 1", 2, "1.0"}, std::tuple{4, "PTS 4", 5, "1000000.0"}}) {
        QCOMPARE(field(events[line], 2), QLatin1String(channel));
        QCOMPARE(field(events[line], 3), QStringLiteral("end"));
        QCOMPARE(field(events[line], 4), field(last, column));
        QCOMPARE(field(events[line], 5), QLatin1String(limit));
        QVERIFY(field(events[line], 1).toDouble() >= field(last, 1).toDouble());
    }

    // One line and one call of the program per event, with the events file's values.
    QVERIFY2(recorder.err.contains(QStringLiteral("; alarms to %1\n").arg(eventsPath)),
             qPrintable(recorder.err));
    QStringList called;
    for (const QString &event : events.mid(1)) {
        const QStringList f = event.split(',');
        const int channel = f[2].right(1).toInt();
        AlarmEvent alarm{channel,
                         AlarmEvent::Kind::End,
                         f[4].toDouble(),
                         f[5].toDouble(),
                         *parse_timestamp(f[0].toStdString()),
                         f[1].toDouble()};
        for (AlarmEvent::Kind kind : {AlarmEvent::Kind::High, AlarmEvent::Kind::Low})
            if (f[3] == alarm_word(kind))
                alarm.kind = kind;
        const QString line = alarm_event_text(f[2], alarm, celsius ? DEGREE : OHM) + '\n';
        QVERIFY2(recorder.err.contains(line), qPrintable(line + recorder.err));
        const QString call = QStringLiteral("%1.%2").arg(channel).arg(f[3]);
        called << call;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(callDir).filePath(call)), 20000);
        QCOMPARE(text_lines(QDir(callDir).filePath(call)),
                 QStringList({"ALARM_CALLS=" + callDir, "VELMARA_CHANNEL=" + f[2].right(1),
                              "VELMARA_EVENT=" + f[3], "VELMARA_LIMIT=" + f[5],
                              "VELMARA_LOG=" + log, "VELMARA_TIME=" + f[0], "VELMARA_UNIT=" + f[6],
                              "VELMARA_VALUE=" + f[4], "ARGS=0"}));
    }
    called.sort();
    QTRY_COMPARE_WITH_TIMEOUT(QDir(callDir).entryList(QDir::Files, QDir::Name), called, 20000);
    QVERIFY2(
        recorder.err.endsWith(QStringLiteral("%1 rows written to %2\n").arg(rows.size()).arg(log)),
        qPrintable(recorder.err));
}

// The time a board is away gives no row and changes nothing: the rows before it and after it
// count as in a row toward the delay.
void TestRecord::awayBoardCountsNoRow()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.unplug_at_read = 3;
    sim::SimulatedBoard board(config);
    QVERIFY(board.start());
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("board"));
    QVERIFY(board.makeLink(link));
    Recorder recorder;
    recorder.start({"--port", link, "--rate", "0.1", "--duration", "4", "--resume", "--high", "1=1",
                    "--alarm-delay", "3"});
    QVERIFY(QTest::qWaitFor([&] { return board.unplugged(); }, 20000));
    board.setFaults({});
    QTest::qWait(1500);
    QVERIFY(board.plugIn());
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);

    const QStringList rows = file_lines(recorder.log()).mid(1);
    QVERIFY(rows.size() >= 3);
    const auto fields = [](const QString &row) { return row.section(QLatin1Char(','), 0, 1); };
    QVERIFY(rows[2].section(',', 1, 1).toDouble() - rows[1].section(',', 1, 1).toDouble() > 1.0);
    const QStringList events = file_lines(events_path(recorder.log()));
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[1].section(',', 0, 3), fields(rows[2]) + ",PTS 1,high");
    QCOMPARE(events[2].section(',', 2, 3), QStringLiteral("PTS 1,end"));
}

// Alarm programs that take 10 s hold up neither the rows nor the end: the log grows while they
// run; Ctrl+C in the recording's terminal (SIGINT to its process group) ends the recording after
// a short wait, which says which programs still run, and leaves them be: they finish their work.
void TestRecord::slowAlarmProgramDelaysNoRow()
{
#ifdef __SANITIZE_THREAD__
    QSKIP(ALARM_PROGRAMS_UNDER_TSAN);
#endif
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    QTemporaryDir calls;
    const QString order = calls.filePath("order");
    const QString program = script(calls, "slow",
                                   "echo \"start $VELMARA_CHANNEL\" >> \"$ALARM_ORDER\"\n"
                                   "sleep 10\n"
                                   "echo \"done $VELMARA_CHANNEL\" >> \"$ALARM_ORDER\"\n");
    Recorder recorder;
    recorder.variables = {{"ALARM_ORDER", order}};
    // A session of its own, as a terminal gives a job: the group's signal reaches no one else.
    recorder.process.setChildProcessModifier([] { ::setsid(); });
    recorder.start(recorded(board, {"--rate", "0.1", "--high", "1=1", "--high", "2=1", "--high",
                                    "3=1", "--on-alarm", program}));
    QTRY_COMPARE_WITH_TIMEOUT(text_lines(order).size(), 3, 20000);
    const qsizetype rowsThen = file_lines(recorder.log()).size();
    QTRY_VERIFY_WITH_TIMEOUT(file_lines(recorder.log()).size() >= rowsThen + 5, 20000);
    QVERIFY(text_lines(order).filter("done").isEmpty()); // rows came while the programs slept
    QCOMPARE(::kill(-pid_t(recorder.process.processId()), SIGINT), 0);
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    // It ended long before the programs' sleeps did.
    QVERIFY2(text_lines(order).filter("done").isEmpty(), qPrintable(text_lines(order).join(' ')));

    const QStringList lines = file_lines(recorder.log());
    QCOMPARE(int(lines.size()) - 1, board.goodTemperatureReads());
    for (int k = 1; k <= 3; ++k) {
        for (const QString &said :
             {QStringLiteral("The alarm program %1 is still running for PTS %2 high at ")
                  .arg(program)
                  .arg(k),
              QStringLiteral("The alarm program %1 was not run for PTS %2 end at ")
                  .arg(program)
                  .arg(k)})
            QVERIFY2(recorder.err.contains(said), qPrintable(recorder.err));
    }
    QVERIFY(recorder.err.endsWith(
        QStringLiteral("%1 rows written to %2\n").arg(lines.size() - 1).arg(recorder.log())));
    // Neither the recording nor the terminal's signal killed them: each finishes its sleep.
    QTRY_COMPARE_WITH_TIMEOUT(text_lines(order).filter("done").size(), 3, 30000);
}

// An events file that cannot be written (a folder is in its place, whatever second the log takes)
// is said once; the recording goes on, its alarms on standard error.
void TestRecord::eventsFileCannotBeWritten()
{
    sim::SimulatedBoard board(fixed_counts());
    QVERIFY(board.start());
    Recorder recorder;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (qint64 second = now - 2; second <= now + 60; ++second)
        QVERIFY(
            QDir(recorder.logs.path()).mkdir(QStringLiteral("%1_PTS_Data.events.csv").arg(second)));
    recorder.start(recorded(board, {"--rate", "0.1", "--duration", "1", "--high", "2=1"}));
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    const QString log = recorder.log();
    QCOMPARE(int(file_lines(log).size()) - 1, board.goodTemperatureReads());
    QCOMPARE(recorder.err.count(QStringLiteral("Cannot append to %1: ").arg(events_path(log))), 1);
    QVERIFY2(recorder.err.contains(" PTS 2 high: ") && recorder.err.contains(" PTS 2 end: "),
             qPrintable(recorder.err));
}

// While a lost board is waited for, the 5-s line says so, with the periods missed meanwhile,
// instead of repeating the last values as if they were fresh.
void TestRecord::statusWhileTheBoardIsAway()
{
    sim::BoardConfig config = fixed_counts();
    config.faults.unplug_at_read = 4;
    sim::SimulatedBoard board(config);
    QVERIFY(board.start());
    Recorder recorder;
    recorder.start(recorded(board, {"--rate", "0.1", "--resume"}));
    const auto said = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                recorder.err += QString::fromUtf8(recorder.process.readAllStandardError());
                return recorder.err.contains(text);
            },
            20000);
    };
    QVERIFY(said(QStringLiteral("waiting for it to come back.\n")));
    const qsizetype lost = recorder.err.size();
    QVERIFY(said(QStringLiteral("waiting for it\n")));
    const QString status = recorder.err.mid(lost).section(QLatin1Char('\n'), -2, -2);
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^3 rows in [0-9.]+ s, \\d+ periods missed \\(\\d+ while the "
                                "board was away\\); the board is away since "
                                "\\d\\d:\\d\\d:\\d\\d, waiting for it$"))
                 .match(status)
                 .hasMatch(),
             qPrintable(status));
    QCOMPARE(::kill(pid_t(recorder.process.processId()), SIGINT), 0);
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
}

// --simulate says where its board is and which process to signal to pull its cable: that command,
// run twice, takes the board away and back; and the session's folder goes with the program, ended
// by a hang-up too.
void TestRecord::simulatedBoardNamesItsSignal()
{
    const DefaultHangUp hangUp;
    Recorder recorder;
    recorder.start({"--simulate", "--rate", "0.1", "--resume"});
    const auto said = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                recorder.err += QString::fromUtf8(recorder.process.readAllStandardError());
                return recorder.err.contains(text);
            },
            20000);
    };
    const QRegularExpression note(
        QStringLiteral("^Simulated board on (/dev/\\S+), reached as (/\\S+)\\.\n"
                       "kill -USR1 (\\d+) pulls its cable; the same again plugs it back in\\.\n"));
    QVERIFY(said(QStringLiteral("plugs it back in.\n")));
    const QRegularExpressionMatch match = note.match(recorder.err);
    QVERIFY2(match.hasMatch(), qPrintable(recorder.err));
    const QString link = match.captured(2);
    QCOMPARE(QFileInfo(link).symLinkTarget(), match.captured(1));
    QCOMPARE(match.captured(3).toLongLong(), recorder.process.processId());

    const pid_t pid = pid_t(match.captured(3).toLongLong());
    QCOMPARE(::kill(pid, SIGUSR1), 0);
    QVERIFY(said(QStringLiteral("Simulated board unplugged.\n")));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(::kill(pid, SIGUSR1), 0);
    QVERIFY(said(QStringLiteral("Simulated board plugged in again on /dev/")));
    QVERIFY(QFileInfo(link).symLinkTarget().startsWith(QStringLiteral("/dev/")));
    QCOMPARE(::kill(pid, SIGHUP), 0);
    QVERIFY(recorder.finish());
    QCOMPARE(recorder.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QFileInfo(link).path()));
}

QTEST_MAIN(TestRecord)
#include "tst_record.moc"
