// The program run for each alarm event, with real scripts that wait for the test's word.
#include "board/alarm_program.h"
#include "core/csv_text.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives AlarmProgram with a real shell script as the alarm program, so that process starts,
// waits, exits and environments are tested as they happen. Gates writes the script and holds each
// run at a gate file until the test creates it; the test thus decides which program ends when.
// Signal spies show what AlarmProgram reports, while the files the script leaves in the folder
// show what the processes did. The gate folder must outlive every script still waiting in it.
const QStringList names{"PTS 1", "PTS 2", "PTS 3", "PTS 4"};

// A folder with a script that notes its start and its end in `order`, its environment in
// `env.CHANNEL.EVENT`, and ends once the file `go.CHANNEL.EVENT` is there.
struct Gates
{
    // Declared before `script`, whose initializer already needs the folder's path: members are
    // initialized in order of declaration.
    QTemporaryDir dir;
    QString script = dir.filePath(QStringLiteral("alarm"));

    explicit Gates(const QByteArray &ending = "exit 0\n")
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the script");
        // The environment is written before the start line, so a test that has seen "start 1.high"
        // can read env.1.high whole. `ending` comes last and decides how the process exits, after
        // its end line is noted.
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "tag=\"$VELMARA_CHANNEL.$VELMARA_EVENT\"\n"
                   "{ env | grep -E '^(VELMARA_|GATES_)'; echo \"ARGS=$#\"; } > \"$dir/env.$tag\"\n"
                   "echo \"start $tag\" >> \"$dir/order\"\n"
                   "while [ ! -e \"$dir/go.$tag\" ]; do sleep 0.02; done\n"
                   "echo \"end $tag\" >> \"$dir/order\"\n" +
                   ending);
        // Closing flushes the text and gives up the write handle; Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }
    AlarmProgram::Setup setup(const QString &program = {}) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GATES_INHERITED"), QStringLiteral("yes"));
        return {program.isEmpty() ? script : program, dir.filePath(QStringLiteral("run.csv")),
                QStringLiteral("ohms"), names, environment};
    }
    void open(const QString &tag) const
    {
        // An empty file is enough, as the script tests only for existence. A gate may be opened
        // before its program runs: the script then passes without waiting.
        QFile gate(dir.filePath(QStringLiteral("go.") + tag));
        if (!gate.open(QIODevice::WriteOnly))
            qFatal("cannot open a gate");
    }
    QStringList order() const { return lines(QStringLiteral("order")); }
    QStringList environment(const QString &tag) const
    {
        return lines(QStringLiteral("env.") + tag);
    }
    QStringList lines(const QString &name) const
    {
        // A file not there yet gives an empty list, so a test can poll for lines before the script
        // has written any.
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// The quarter second shows that the fraction is kept and padded: .25 is expected back as .250000.
const qint64 at = *parse_timestamp("2026-12-16T14:05:11.25");

AlarmEvent alarm(int channel, AlarmEvent::Kind kind, double value = 130.0, double limit = 120.0)
{
    return {channel, kind, value, limit, at, 12.5};
}

QList<int> channels(const QSignalSpy &spy)
{
    // The channel is the first argument of both started and ended, so one helper serves either
    // spy.
    QList<int> list;
    for (const QList<QVariant> &arguments : spy)
        list << arguments.at(0).toInt();
    return list;
}

} // namespace

class TestAlarmProgram : public QObject
{
    Q_OBJECT
private slots:
    void oneAtATimePerChannel();
    void eventInTheEnvironment();
    void failures_data();
    void failures();
    void stillRunningAtTheEndIsLetBe();
};

// A channel's events wait for its program, in order; another channel's program does not wait.
void TestAlarmProgram::oneAtATimePerChannel()
{
    const Gates gates;
    AlarmProgram programs(gates.setup());
    QSignalSpy started(&programs, &AlarmProgram::started);
    QSignalSpy ended(&programs, &AlarmProgram::ended);
    QSignalSpy problems(&programs, &AlarmProgram::problem);
    programs.run(alarm(1, AlarmEvent::Kind::High));
    programs.run(alarm(1, AlarmEvent::Kind::Clear));
    programs.run(alarm(2, AlarmEvent::Kind::Low));
    // Compared without waiting: started must be emitted within run() itself. Channel 1's clear is
    // held back, so two starts follow from three events.
    QCOMPARE(channels(started), QList<int>({1, 2}));
    // Only the number of lines is awaited, since the two scripts may write their starts in either
    // order.
    QTRY_COMPARE_WITH_TIMEOUT(gates.order().size(), 2, 20000);

    gates.open(QStringLiteral("2.low"));
    QTRY_COMPARE_WITH_TIMEOUT(channels(ended), QList<int>{2}, 20000);
    // Channel 2's end must not release channel 1's waiting event; only the end of 1.high may do
    // that.
    QCOMPARE(channels(started), QList<int>({1, 2}));
    gates.open(QStringLiteral("1.high"));
    QTRY_COMPARE_WITH_TIMEOUT(channels(started), QList<int>({1, 2, 1}), 20000);
    gates.open(QStringLiteral("1.clear"));
    QTRY_COMPARE_WITH_TIMEOUT(channels(ended), QList<int>({2, 1, 1}), 20000);
    const QStringList order = gates.order();
    // The signals alone would not prove that the processes never overlapped; the script's own
    // notes do.
    QVERIFY2(order.indexOf("end 1.high") < order.indexOf("start 1.clear"),
             qPrintable(order.join(", ")));
    QVERIFY(order.indexOf("start 2.low") >= 0);
    QVERIFY(!programs.busy());
    QCOMPARE(problems.size(), 0);
}

// Each variable as a script reads it: plain numbers at full precision, the time in the log's
// form, the log's path; the program's own environment besides, and no arguments.
void TestAlarmProgram::eventInTheEnvironment()
{
    const Gates gates;
    AlarmProgram programs(gates.setup());
    QSignalSpy ended(&programs, &AlarmProgram::ended);
    gates.open(QStringLiteral("3.end"));
    // The sum 0.1 + 0.2 is the double 0.30000000000000004, which fewer than 17 significant digits
    // would turn into 0.3. The limit -1e-7 brings in a sign and an exponent.
    programs.run(alarm(3, AlarmEvent::Kind::End, 0.1 + 0.2, -1e-7));
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QStringList environment = gates.environment(QStringLiteral("3.end"));
    // The order in which env prints its variables is not fixed.
    environment.sort();
    QCOMPARE(environment,
             QStringList({"ARGS=0", "GATES_INHERITED=yes", "VELMARA_CHANNEL=3", "VELMARA_EVENT=end",
                          "VELMARA_LIMIT=-1e-07", "VELMARA_LOG=" + gates.dir.filePath("run.csv"),
                          "VELMARA_TIME=2026-12-16T14:05:11.250000", "VELMARA_UNIT=ohms",
                          "VELMARA_VALUE=0.30000000000000004"}));
}

void TestAlarmProgram::failures_data()
{
    QTest::addColumn<QByteArray>("ending"); // how the script ends; empty: no such program
    QTest::addColumn<QString>("failure");
    QTest::newRow("exit status 3") << QByteArray("exit 3\n") << "exited with status 3";
    // $$ is the script's own process id. SIGKILL cannot be caught, and QProcess reports such a
    // death as a crash, not as an exit status.
    QTest::newRow("killed by a signal") << QByteArray("kill -KILL $$\n") << "crashed";
    // The text stops at the parenthesis because the reason inside it is not compared.
    QTest::newRow("gone") << QByteArray() << "did not start (";
}

// What went wrong is one line naming the program and the event, and the channel's next event
// still gets its program.
void TestAlarmProgram::failures()
{
    QFETCH(QByteArray, ending);
    QFETCH(QString, failure);
    const Gates gates(ending);
    const QString program =
        ending.isEmpty() ? gates.dir.filePath(QStringLiteral("missing")) : gates.script;
    AlarmProgram programs(gates.setup(program));
    QSignalSpy ended(&programs, &AlarmProgram::ended);
    QSignalSpy problems(&programs, &AlarmProgram::problem);
    // Both gates are open beforehand, so the scripts run straight to their endings; for the
    // missing program they change nothing.
    gates.open(QStringLiteral("1.high"));
    gates.open(QStringLiteral("1.clear"));
    programs.run(alarm(1, AlarmEvent::Kind::High));
    programs.run(alarm(1, AlarmEvent::Kind::Clear));
    // ended is expected for a program that never started too: it is what lets the channel's next
    // event go on.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    QCOMPARE(problems.size(), 2);
    for (const char *word : {"high", "clear"}) {
        const QString line = problems.takeFirst().at(0).toString();
        // Both values go into one arg() call, so a percent sign in the folder's path is not taken
        // for a place marker.
        const QString start = QStringLiteral("The alarm program %1 %2").arg(program, failure);
        const QString end =
            QStringLiteral(" for PTS 1 %1 at 2026-12-16T14:05:11.250000.").arg(QLatin1String(word));
        QVERIFY2(line.startsWith(start) && line.endsWith(end), qPrintable(line));
    }
}

// The end waits a while, then says what still runs and what was never passed on, and lets the
// running program be: it outlives its owner and finishes its work.
void TestAlarmProgram::stillRunningAtTheEndIsLetBe()
{
    const Gates gates;
    // Outside the block, so that the list outlives the object whose signal writes to it and can be
    // compared once that object is gone.
    QStringList lines;
    {
        AlarmProgram programs(gates.setup());
        QSignalSpy finished(&programs, &AlarmProgram::finished);
        connect(&programs, &AlarmProgram::problem, this,
                [&lines](const QString &line) { lines << line; });
        programs.run(alarm(2, AlarmEvent::Kind::High));
        programs.run(alarm(2, AlarmEvent::Kind::End));
        // The script must have noted its start before finish() is called; its gate stays shut, so
        // the wait is bound to run out.
        QTRY_COMPARE_WITH_TIMEOUT(gates.order(), QStringList{"start 2.high"}, 20000);
        programs.finish(200);
        programs.run(alarm(4, AlarmEvent::Kind::Low)); // too late: nothing more is taken
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    }
    const QString program = gates.script;
    // Exactly two lines, the running program's first. Channel 4's late event adds none.
    QCOMPARE(lines,
             QStringList({QStringLiteral("The alarm program %1 is still running for PTS 2 high at "
                                         "2026-12-16T14:05:11.250000; it is left running.")
                              .arg(program),
                          QStringLiteral("The alarm program %1 was not run for PTS 2 end at "
                                         "2026-12-16T14:05:11.250000: it was still running for an "
                                         "earlier event of the channel.")
                              .arg(program)}));
    // Opened only after the owner's destruction, so the end line proves that the script survived
    // it. The absence of "start 2.end" shows that the waiting event was dropped.
    gates.open(QStringLiteral("2.high"));
    QTRY_COMPARE_WITH_TIMEOUT(gates.order(), QStringList({"start 2.high", "end 2.high"}), 20000);
}

QTEST_GUILESS_MAIN(TestAlarmProgram)
#include "tst_alarm_program.moc"
