// The sampler on the test thread, against a fake board on a manual clock: the grid it reads on,
// the stamps it hands over, and what stops it.
#include "board/board_sampler.h"
#include "board/period_count.h"
#include "board/run_plan.h"
#include "board/thread_jobs.h"
#include "common/manual_clocks.h"
#include "sim/fake_board.h"
#include "usb_d/usb_demo_api.h"

#include <QTest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(sim::BoardFaults)
Q_DECLARE_METATYPE(QList<TickReading::Kind>)
Q_DECLARE_METATYPE(MissedPeriods)

namespace {

const QString port = QStringLiteral("ttyFAKE0");
const QString readCommand = QStringLiteral("GET ALL TEMPERATURE MEASUREMENT");

// A sampler whose timers move the manual clock on to their due time instead of waiting.
struct Rig
{
    explicit Rig(int replyDelayMs, sim::BoardFaults faults = {})
    {
        sim::BoardConfig config;
        config.counts = std::array<int, 4>{512, 500, 520, 530};
        config.faults = faults;
        config.faults.reply_delay_ms = replyDelayMs;
        board = &ports.add(port, config);
        link = std::make_unique<usb_d::UsbDemoBoard>(port, 0.25, ports.factory());
        sim::ManualClock &clock = ports.clock();
        sampler = std::make_unique<BoardSampler>(abort, manual_clocks(clock), received);
        QObject::connect(sampler.get(), &BoardSampler::readingTaken, sampler.get(),
                         [this](const BoardSampler::Reading &r) { readings << r; });
    }

    // The times (ms on the manual clock) at which the board received its temperature reads.
    QList<qint64> readTimes() const
    {
        QList<qint64> times;
        for (const sim::TimedCommand &command : board->receivedCommands())
            if (command.text == readCommand)
                times << command.time_ms;
        return times;
    }

    sim::FakePorts ports;
    sim::FakeBoard *board = nullptr;
    std::unique_ptr<usb_d::UsbDemoBoard> link;
    std::atomic<bool> abort{false};
    ThreadJobs received;
    std::unique_ptr<BoardSampler> sampler;
    QList<BoardSampler::Reading> readings;
};

} // namespace

class TestBoardSampler : public QObject
{
    Q_OBJECT
private slots:
    void readsOnTheGrid_data();
    void readsOnTheGrid();
    void nothingAfterStop();
    void lostBoardEndsTheRun();
    void lateAndMissingReplies_data();
    void lateAndMissingReplies();
    void periodsCountedByCause_data();
    void periodsCountedByCause();
};

void TestBoardSampler::readsOnTheGrid_data()
{
    QTest::addColumn<double>("period");
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<QList<qint64>>("readTimes");
    // The first reading is followed by the slow blinking, one exchange more.
    QTest::newRow("reply shorter than the period")
        << 0.1 << 48 << QList<qint64>{0, 100, 200, 300, 400, 500};
    QTest::newRow("slow period") << 0.25 << 48 << QList<qint64>{0, 250, 500, 750, 1000, 1250};
    // A slot that falls due while an exchange is under way is skipped, never made up for.
    QTest::newRow("reply longer than the period")
        << 0.1 << 130 << QList<qint64>{0, 300, 500, 700, 900, 1100};
}

void TestBoardSampler::readsOnTheGrid()
{
    QFETCH(double, period);
    QFETCH(int, replyDelayMs);
    QFETCH(QList<qint64>, readTimes);
    Rig rig(replyDelayMs);
    BoardSampler::RunHandle run =
        rig.sampler->start(RunPlan{period, false, {}}.sampling(7, 0.0, rig.link));
    QVERIFY(QTest::qWaitFor([&] { return rig.readings.size() >= readTimes.size(); }, 10000));
    rig.sampler->stop(run);

    QCOMPARE(rig.readTimes().mid(0, readTimes.size()), readTimes);
    // Each reading is stamped when its reply arrived, on the run's clock, and carries its run.
    for (qsizetype i = 0; i < readTimes.size(); ++i) {
        const BoardSampler::Reading &r = rig.readings[i];
        QCOMPARE(r.run, quint64(7));
        QCOMPARE(r.reading.kind, TickReading::Kind::Counts);
        QCOMPARE(r.reading.counts, (QList<qint64>{512, 500, 520, 530}));
        QCOMPARE(qRound64(r.elapsed * 1000), readTimes[i] + replyDelayMs);
        QCOMPARE(r.wall_us, (readTimes[i] + replyDelayMs) * 1000);
    }
    QCOMPARE(rig.board->receivedCommandTexts().count(QStringLiteral("LED TOGGLE - SLOW")), 1);
}

void TestBoardSampler::nothingAfterStop()
{
    Rig rig(48);
    BoardSampler::RunHandle run =
        rig.sampler->start(RunPlan{0.1, false, {}}.sampling(1, 0.0, rig.link));
    QVERIFY(QTest::qWaitFor([&] { return rig.readings.size() >= 3; }, 10000));
    rig.sampler->stop(run);
    QVERIFY(!run);
    rig.received.run_pending(); // the readings taken before the stop are still handed over
    const qsizetype taken = rig.readings.size();
    const QList<qint64> reads = rig.readTimes();
    // Slots keep falling due on the clock; no reading is taken or handed over for them.
    rig.ports.clock().advance(1000);
    QTest::qWait(50);
    QCOMPARE(rig.readings.size(), taken);
    QCOMPARE(rig.readTimes(), reads);
}

void TestBoardSampler::lostBoardEndsTheRun()
{
    Rig rig(48);
    BoardSampler::RunHandle run =
        rig.sampler->start(RunPlan{0.1, false, {}}.sampling(1, 0.0, rig.link));
    QVERIFY(QTest::qWaitFor([&] { return rig.readings.size() >= 2; }, 10000));
    rig.board->unplug();
    QVERIFY(QTest::qWaitFor(
        [&] { return rig.readings.last().reading.kind == TickReading::Kind::Lost; }, 10000));
    // The loss is handed over once, and no reading follows it.
    const qsizetype taken = rig.readings.size();
    rig.ports.clock().advance(1000);
    QTest::qWait(50);
    QCOMPARE(rig.readings.size(), taken);
    rig.sampler->stop(run);
}

void TestBoardSampler::lateAndMissingReplies_data()
{
    using Kind = TickReading::Kind;
    QTest::addColumn<sim::BoardFaults>("faults");
    QTest::addColumn<QList<Kind>>("kinds");
    const auto with = [](auto edit) {
        sim::BoardFaults f;
        edit(f);
        return f;
    };
    // A reply after the read's deadline, or none, on a port that is still there costs that
    // reading; only a gone port or a board silent three reads in a row is a lost board.
    QTest::newRow("a reply after the deadline")
        << with([](sim::BoardFaults &f) { f.late_reads = {2}; })
        << QList<Kind>{Kind::Counts, Kind::NoReply, Kind::Counts, Kind::Counts};
    QTest::newRow("a reply that never comes")
        << with([](sim::BoardFaults &f) { f.silent_reads = {2}; })
        << QList<Kind>{Kind::Counts, Kind::NoReply, Kind::Counts, Kind::Counts};
    QTest::newRow("two silent reads, then answers") << with([](sim::BoardFaults &f) {
        f.silent_reads = {2, 3};
    }) << QList<Kind>{Kind::Counts, Kind::NoReply, Kind::NoReply, Kind::Counts};
    QTest::newRow("three silent reads in a row") << with([](sim::BoardFaults &f) {
        f.silent_reads = {2, 3, 4};
    }) << QList<Kind>{Kind::Counts, Kind::NoReply, Kind::NoReply, Kind::Lost};
    QTest::newRow("silent reads that are not in a row") << with([](sim::BoardFaults &f) {
        f.silent_reads = {2, 3, 5, 6};
    }) << QList<Kind>{Kind::Counts,  Kind::NoReply, Kind::NoReply, Kind::Counts,
                      Kind::NoReply, Kind::NoReply, Kind::Counts};
    QTest::newRow("the device removed") << with([](sim::BoardFaults &f) { f.unplug_at_read = 2; })
                                        << QList<Kind>{Kind::Counts, Kind::Lost};
}

void TestBoardSampler::lateAndMissingReplies()
{
    QFETCH(sim::BoardFaults, faults);
    QFETCH(QList<TickReading::Kind>, kinds);
    Rig rig(48, faults);
    BoardSampler::RunHandle run =
        rig.sampler->start(RunPlan{0.5, false, {}}.sampling(1, 0.0, rig.link));
    QVERIFY(QTest::qWaitFor([&] { return rig.readings.size() >= kinds.size(); }, 10000));
    if (kinds.last() == TickReading::Kind::Lost) {
        rig.ports.clock().advance(5000);
        QTest::qWait(50);
    }
    rig.sampler->stop(run);
    rig.received.run_pending();

    QList<TickReading::Kind> taken;
    for (const BoardSampler::Reading &r : std::as_const(rig.readings))
        taken << r.reading.kind;
    QCOMPARE(taken.mid(0, kinds.size()), kinds);
    if (kinds.last() == TickReading::Kind::Lost)
        QCOMPARE(taken.size(), kinds.size()); // nothing follows a loss
    // Each reading names its own slot of the grid and the time its read was sent.
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        QCOMPARE(rig.readings[i].slot, i);
        QCOMPARE(qRound64(rig.readings[i].asked * 1000), 500 * i);
    }
    // Nothing is sent to the board for a late or missing reply: one read per slot, and the
    // slow blinking after the first.
    QStringList traffic(taken.size(), readCommand);
    traffic.insert(1, QStringLiteral("LED TOGGLE - SLOW"));
    QCOMPARE(rig.board->receivedCommandTexts(), traffic);
}

void TestBoardSampler::periodsCountedByCause_data()
{
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<sim::BoardFaults>("faults");
    QTest::addColumn<int>("readings");
    QTest::addColumn<long long>("periods");
    QTest::addColumn<MissedPeriods>("missed");
    sim::BoardFaults none;
    QTest::newRow("every period answered") << 48 << none << 10 << 10LL << MissedPeriods{};
    // Reads at 0, 300, 500, ... 1100 ms: the slots between fell due while a read was answering.
    QTest::newRow("replies longer than the period")
        << 130 << none << 6 << 12LL << MissedPeriods{0, 6, 0};
    // The third and sixth replies are cut short: each waits out the read's 0.25 s timeout, and
    // the two slots that fall due meanwhile are skipped.
    sim::BoardFaults cut;
    cut.truncate_every = 3;
    QTest::newRow("every third reply cut short") << 48 << cut << 6 << 8LL << MissedPeriods{2, 2, 0};
    sim::BoardFaults silent;
    silent.silent_reads = {2, 3};
    QTest::newRow("two reads with no reply") << 48 << silent << 4 << 8LL << MissedPeriods{2, 4, 0};
}

// Every slot of the grid up to the last reading gave a row or is missed for one cause.
void TestBoardSampler::periodsCountedByCause()
{
    QFETCH(int, replyDelayMs);
    QFETCH(sim::BoardFaults, faults);
    QFETCH(int, readings);
    Rig rig(replyDelayMs, faults);
    BoardSampler::RunHandle run =
        rig.sampler->start(RunPlan{0.1, false, {}}.sampling(1, 0.0, rig.link));
    QVERIFY(QTest::qWaitFor([&] { return rig.readings.size() >= readings; }, 10000));
    rig.sampler->stop(run);

    PeriodCount count;
    for (qsizetype i = 0; i < readings; ++i)
        count.take(rig.readings[i]);
    QTEST(count.periods(), "periods");
    QTEST(count.missed(), "missed");
    QCOMPARE(count.rows() + count.missed().total(), count.periods());
}

QTEST_MAIN(TestBoardSampler)
#include "tst_board_sampler.moc"
