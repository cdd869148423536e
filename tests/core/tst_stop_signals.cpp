// The signals that end the program cleanly, and the hang-up that nohup asked to be ignored.
#include "core/stop_signals.h"

#include "common/default_hang_up.h"

#include <QTest>

#include <csignal>

namespace {

// The action the process takes on `signal` now, without changing it.
void (*current_action(int signal))(int)
{
    struct sigaction action = {};
    sigaction(signal, nullptr, &action);
    return action.sa_handler;
}

} // namespace

class TestStopSignals : public QObject
{
    Q_OBJECT
private slots:
    void signalStops_data();
    void signalStops();
    void hangUpIgnoredAtStartStaysIgnored();
};

void TestStopSignals::signalStops_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;   // Ctrl+C
    QTest::newRow("SIGTERM") << SIGTERM; // kill, systemctl stop
    QTest::newRow("SIGHUP") << SIGHUP;   // a closed terminal, a dropped ssh session
}

// Each signal becomes one call on the event loop, and the signal's action is the one before
// once the guard ends.
void TestStopSignals::signalStops()
{
    QFETCH(int, signal);
    const DefaultHangUp hangUp;
    const auto before = current_action(signal);
    int stops = 0;
    {
        QObject context;
        const StopSignals stopSignals(&context, [&stops] { ++stops; });
        QVERIFY(current_action(signal) != before);
        QCOMPARE(std::raise(signal), 0);
        QTRY_COMPARE(stops, 1);
    }
    QVERIFY(current_action(signal) == before);
}

// Started with nohup, a recording goes on when the terminal closes: the hang-up stays ignored
// (a handler would end it), and the other signals still stop it.
void TestStopSignals::hangUpIgnoredAtStartStaysIgnored()
{
    const auto previous = std::signal(SIGHUP, SIG_IGN);
    int stops = 0;
    {
        QObject context;
        const StopSignals stopSignals(&context, [&stops] { ++stops; });
        QVERIFY(current_action(SIGHUP) == SIG_IGN);
        QCOMPARE(std::raise(SIGTERM), 0);
        QTRY_COMPARE(stops, 1);
    }
    QVERIFY(current_action(SIGHUP) == SIG_IGN);
    std::signal(SIGHUP, previous);
}

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stop_signals.moc"
