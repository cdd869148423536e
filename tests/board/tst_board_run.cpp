// A run on its own, fed by the sampler from a fake board on a manual clock: what each sequence of
// readings and looks leaves in its rows, its log and its breaks, and what it says, in order.
#include "board/board_return.h"
#include "board/run.h"
#include "board/thread_jobs.h"
#include "common/manual_clocks.h"
#include "core/constants.h"
#include "sim/fake_board.h"
#include "usb_d/usb_demo_api.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

const QString port = QStringLiteral("ttyFAKE0");

// What the test does once the run has said this many things.
struct Step
{
    int after;
    QString action; // "unplug", "plug", "plug another", "break log", "stop"
};

sim::BoardConfig boardConfig(const sim::BoardFaults &faults = {})
{
    sim::BoardConfig config;
    // One count for each of the board's four channels; the same values every time, so boards made
    // here differ only in their faults or in what a step changes afterwards.
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    config.faults = faults;
    // Set after the faults are copied, so it replaces any delay a caller put in them. At 48 ms a
    // reply comes well inside the 0.5 s period, and a row stands 0.048 s after its slot: asked at
    // 0.500, recorded at 0.548.
    config.faults.reply_delay_ms = 48;
    return config;
}

// The sampler runs on the test thread: its timers move the manual clock on instead of waiting.
struct Bench
{
    Bench(const sim::BoardFaults &faults, bool resumes)
    {
        board = &ports.add(port, boardConfig(faults));
        link = std::make_unique<usb_d::UsbDemoBoard>(port, 0.25, ports.factory());
        link->usbd.hold();
        sim::ManualClock &clock = ports.clock();
        sampler = std::make_unique<BoardSampler>(abort, manual_clocks(clock), received);
        // The run's calibration as the board gives it; the run's grid starts after that read.
        const RunPlan plan{0.5, false, link->get_calibration()};
        // Taken after the calibration exchange, so the time that used on the manual clock is not
        // part of the run. The run's clock and the sampler's grid both count from this origin;
        // with two different zeros, rows and slots would not line up.
        const double origin = clock.nowSeconds();
        // The number 1 is the one passed to plan.sampling below, so that the readings carry the
        // number of this run.
        run = std::make_unique<Run>(Run::Setup{
            plan, 1, resumes, true, [&clock, origin] { return clock.nowSeconds() - origin; }});
        logPath = logs.filePath(QStringLiteral("run.csv"));
        QVERIFY(run->create_log(logPath, DEFAULT_NAMES).ok);

        // The event is added before act looks at the count, so a step set for 3 runs while the
        // third event is still being signalled. An unplug therefore takes effect before the
        // sampler's next read.
        const auto said = [this](const QString &event) {
            events << event;
            act();
        };
        QObject::connect(run.get(), &Run::rowRecorded, [said](const SampleRow &row) {
            said(QStringLiteral("row %1").arg(row.elapsed, 0, 'f', 3));
        });
        QObject::connect(run.get(), &Run::readFailed, [said](double asked, TickReading::Kind) {
            said(QStringLiteral("failed %1").arg(asked, 0, 'f', 3));
        });
        QObject::connect(run.get(), &Run::boardLost, [said](double, qint64, bool waiting) {
            said(waiting ? QStringLiteral("lost, waiting") : QStringLiteral("lost"));
        });
        QObject::connect(run.get(), &Run::stillAway, [said](double) { said("away"); });
        QObject::connect(run.get(), &Run::differentBoard,
                         [said](const QString &at) { said("different on " + at); });
        QObject::connect(run.get(), &Run::boardBack,
                         [said](const QString &at, double) { said("back on " + at); });
        QObject::connect(run.get(), &Run::logFailed,
                         [said](const QString &) { said("log failed"); });
        QObject::connect(run.get(), &Run::ended, [said](Run::End end) {
            said(end == Run::End::Lost ? "ended: lost" : "ended: stopped");
        });
        // The run has no source of readings but these two connections: readingTaken brings results
        // of reads, lookedAgain results of looks for a lost board. They are made before start, so
        // nothing is missed.
        QObject::connect(sampler.get(), &BoardSampler::readingTaken, run.get(), &Run::take);
        QObject::connect(sampler.get(), &BoardSampler::lookedAgain, run.get(), &Run::looked_again);

        BoardSampler::Run sampling = plan.sampling(1, origin, link);
        // Without look_again the sampler has no way to search for a lost board, and the loss ends
        // the run. With it, each search gets the plan's calibration, which is what tells the same
        // board from another.
        if (resumes)
            sampling.look_again = look_for_board(link, [this, plan] {
                return BoardReturn::Setup{port,
                                          {},
                                          *plan.calibration,
                                          {},
                                          [this] { return ports.names(); },
                                          {},
                                          ports.factory(),
                                          &abort};
            });
        handle = sampler->start(std::move(sampling));
    }

    void act()
    {
        for (const Step &step : std::as_const(steps)) {
            // An exact match makes a step run once, since the list of events only grows. It also
            // keeps the nested call harmless when a stop makes the run say that it ended: the
            // count is by then past the step's.
            if (step.after != events.size())
                continue;
            if (step.action == "unplug") {
                board->unplug();
            } else if (step.action == "plug") {
                board->plugIn(boardConfig());
            } else if (step.action == "plug another") {
                sim::BoardConfig other = boardConfig();
                // One changed calibration value is the whole difference; the port name and the
                // counts stay the same, so the run can't recognise the board by those.
                other.calibration[1] = QStringLiteral("110.0");
                board->plugIn(other);
            } else if (step.action == "break log") {
                // The log's folder entry becomes a folder: every later append fails.
                QVERIFY(QFile::rename(logPath, logPath + ".kept"));
                // Rows written so far survive in the renamed file, which sequences() reads instead
                // of the log path.
                QVERIFY(QDir(logs.path()).mkdir(QStringLiteral("run.csv")));
            } else if (step.action == "stop") {
                // The sampler stops first, so that no reading or look reaches a run that has
                // already finished.
                sampler->stop(handle);
                run->finish();
            }
        }
    }

    QList<Step> steps;
    // Members are destroyed in reverse order, so the ports, the abort flag and the job queue must
    // be declared before the link and the sampler that use them.
    sim::FakePorts ports;
    sim::FakeBoard *board = nullptr;
    std::unique_ptr<usb_d::UsbDemoBoard> link;
    std::atomic<bool> abort{false};
    ThreadJobs received;
    std::unique_ptr<BoardSampler> sampler;
    BoardSampler::RunHandle handle;
    QTemporaryDir logs;
    QString logPath;
    std::unique_ptr<Run> run;
    QStringList events;
};

// The elapsed times of the log's rows, to the millisecond.
QStringList loggedElapsed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList elapsed;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The first line is the header, and the newline after the last row leaves an empty piece to
    // skip. Column 1 is the elapsed time; text of three decimals compares with the table without
    // rounding trouble.
    for (const QByteArray &line : lines.mid(1))
        if (!line.isEmpty())
            elapsed << QString::number(line.split(',').value(1).toDouble(), 'f', 3);
    return elapsed;
}

} // namespace

Q_DECLARE_METATYPE(sim::BoardFaults)
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(std::vector<std::size_t>)
Q_DECLARE_METATYPE(MissedPeriods)

class TestBoardRun : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
};

// Slots are 0.5 s apart from 0. Rows are named by when the reply came, failed reads by when they
// were asked. The missed periods count, in order, reads that failed, slots skipped during an
// exchange and slots lost with the board.
void TestBoardRun::sequences_data()
{
    QTest::addColumn<sim::BoardFaults>("faults");
    QTest::addColumn<bool>("resumes");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<std::vector<std::size_t>>("breaks");
    QTest::addColumn<QStringList>("logged"); // the elapsed times of the log's rows
    QTest::addColumn<MissedPeriods>("missed");

    sim::BoardFaults none;
    QTest::newRow("readings") << none << false << QList<Step>{{3, "stop"}}
                              << QStringList{"row 0.048", "row 0.548", "row 1.048",
                                             "ended: stopped"}
                              << std::vector<std::size_t>{}
                              << QStringList{"0.048", "0.548", "1.048"} << MissedPeriods{};
    sim::BoardFaults silentSecond;
    // Reads count from 1, so the silent one is that of slot 1, asked at 0.500. It leaves no row
    // and no break, just one missed period of the first kind.
    silentSecond.silent_reads = {2};
    QTest::newRow("a failed read")
        << silentSecond << false << QList<Step>{{3, "stop"}}
        << QStringList{"row 0.048", "failed 0.500", "row 1.048", "ended: stopped"}
        << std::vector<std::size_t>{} << QStringList{"0.048", "1.048"} << MissedPeriods{1, 0, 0};
    QTest::newRow("lost, not waited for")
        << none << false << QList<Step>{{2, "unplug"}, {3, "stop"}}
        << QStringList{"row 0.048", "row 0.548", "lost", "ended: lost"}
        << std::vector<std::size_t>{} << QStringList{"0.048", "0.548"} << MissedPeriods{0, 0, 1};
    // The last row, 2.548, belongs to slot 5. Slots 2, 3 and 4 passed without the board, hence
    // three missed, and the break is 2, the index of the first row after the gap.
    QTest::newRow("lost, and the same board back")
        << none << true << QList<Step>{{2, "unplug"}, {4, "plug"}, {6, "stop"}}
        << QStringList{"row 0.048",       "row 0.548", "lost, waiting", "away",
                       "back on " + port, "row 2.548", "ended: stopped"}
        << std::vector<std::size_t>{2} << QStringList{"0.048", "0.548", "2.548"}
        << MissedPeriods{0, 0, 3};
    // The other board is announced once; the sixth event is "away" although it is still plugged
    // in. The row at 4.548 is slot 9, so slots 2 to 8 make seven missed, and the two boards still
    // leave a single break.
    QTest::newRow("a different board, then the same one back")
        << none << true
        << QList<Step>{{2, "unplug"}, {4, "plug another"}, {6, "unplug"}, {7, "plug"}, {9, "stop"}}
        << QStringList{"row 0.048",
                       "row 0.548",
                       "lost, waiting",
                       "away",
                       "different on " + port,
                       "away",
                       "away",
                       "back on " + port,
                       "row 4.548",
                       "ended: stopped"}
        << std::vector<std::size_t>{2} << QStringList{"0.048", "0.548", "4.548"}
        << MissedPeriods{0, 0, 7};
    // The append for the third row fails, so "log failed" comes before "row 1.048". It is said
    // once: the row at 1.548 brings no second report. No period is missed, because all four rows
    // were read.
    QTest::newRow("the log fails mid-run")
        << none << false << QList<Step>{{2, "break log"}, {5, "stop"}}
        << QStringList{"row 0.048", "row 0.548", "log failed",
                       "row 1.048", "row 1.548", "ended: stopped"}
        << std::vector<std::size_t>{} << QStringList{"0.048", "0.548"} << MissedPeriods{};
    // Stopped at 3 s (the manual clock is on at the next look already): the slots due by then
    // were missed while the board was away.
    QTest::newRow("stopped while waiting")
        << none << true << QList<Step>{{2, "unplug"}, {5, "stop"}}
        << QStringList{"row 0.048", "row 0.548", "lost, waiting", "away", "away", "ended: stopped"}
        << std::vector<std::size_t>{2} << QStringList{"0.048", "0.548"} << MissedPeriods{0, 0, 5};
}

void TestBoardRun::sequences()
{
    QFETCH(sim::BoardFaults, faults);
    QFETCH(bool, resumes);
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, events);
    Bench bench(faults, resumes);
    // The sampling has already been started by the constructor; the steps must be in place before
    // the wait below runs the event loop and the events come.
    bench.steps = steps;
    QVERIFY(QTest::qWaitFor([&] { return bench.run->finished(); }, 20000));
    // Jobs still queued run before the comparison, so anything said after the end would show up as
    // an extra event.
    bench.received.run_pending();

    QCOMPARE(bench.events, events);
    // A break is noted at the loss, not at the return: a run stopped while waiting has break 2
    // with only rows 0 and 1.
    QTEST(bench.run->breaks(), "breaks");
    QStringList rows;
    for (const SampleRow &row : bench.run->rows())
        rows << QString::number(row.elapsed, 'f', 3);
    QStringList recorded;
    for (const QString &event : events)
        if (event.startsWith(QStringLiteral("row ")))
            recorded << event.mid(4);
    // Every row recorded is kept, whether or not the log took it.
    QCOMPARE(rows, recorded);
    QCOMPARE(bench.run->summary().rows(), qsizetype(rows.size()));
    const QString log =
        QFile::exists(bench.logPath + ".kept") ? bench.logPath + ".kept" : bench.logPath;
    QTEST(loggedElapsed(log), "logged");
    QCOMPARE(bench.run->logged(), qsizetype(loggedElapsed(log).size()));
    QTEST(bench.run->periods().missed(), "missed");
    // Every slot gave a row or was missed for one cause. For the same board back: 3 rows and 3
    // missed make 6 periods, slots 0 to 5.
    QCOMPARE(bench.run->periods().rows() + bench.run->periods().missed().total(),
             bench.run->periods().periods());
}

QTEST_MAIN(TestBoardRun)
#include "tst_board_run.moc"
