// The board thread: jobs in order, failures reach the caller, and an end that never hangs.
#include "board/board_thread.h"
#include "board/thread_jobs.h"
#include "common/stdout_capture.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <thread>

class TestBoardThread : public QObject
{
    Q_OBJECT
private slots:
    void jobsRunInOrderOnTheThread();
    void answersRunInOrderOnTheAskingThread();
    void endWaitsOnlySoLong();
};

void TestBoardThread::jobsRunInOrderOnTheThread()
{
    BoardThread board;
    QList<int> order;
    std::atomic<bool> elsewhere{true};
    board.post([&] { order << 1; });
    board.post([&] { order << 2; });
    board.call([&] {
        order << 3;
        elsewhere = QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    QCOMPARE(order, (QList<int>{1, 2, 3}));
    QVERIFY(elsewhere);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             board.call([] { throw std::runtime_error("no board"); }));
}

void TestBoardThread::answersRunInOrderOnTheAskingThread()
{
    // Answers come back in bursts, while this thread waits and while it drains them: none is lost
    // to a wake-up already on its way, none runs twice or out of order. The end of the board
    // thread comes after every job posted before it.
    constexpr int answers = 2000;
    ThreadJobs here;
    QList<int> order;
    bool elsewhere = false;
    {
        BoardThread board;
        for (int i = 0; i < answers; ++i)
            board.post([&, i] {
                here.post([&, i] {
                    order << i;
                    elsewhere |= QThread::currentThread() != QCoreApplication::instance()->thread();
                });
            });
    }
    QVERIFY(QTest::qWaitFor([&] { return order.size() >= answers; }, 10000));
    QList<int> expected(answers);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(order, expected);
    QVERIFY(!elsewhere);
}

void TestBoardThread::endWaitsOnlySoLong()
{
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    QByteArray said;
    {
        StderrCapture capture;
        auto board = std::make_unique<BoardThread>(std::chrono::milliseconds(100));
        // A job that ignores the abort flag, as a driver stuck in a call would.
        board->post([&running, &release] {
            running = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QVERIFY(QTest::qWaitFor([&] { return running.load(); }, 10000));
        board.reset();
        said = capture.text();
    }
    release = true;
    QVERIFY2(said.contains("The board thread did not end within 100 ms"), said.constData());
}

QTEST_MAIN(TestBoardThread)
#include "tst_board_thread.moc"
