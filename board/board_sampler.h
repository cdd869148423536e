#pragma once

#include "tick_reading.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class ThreadJobs;

// A run's readings, taken on the sampler's thread (the board thread) on a fixed grid that never
// drifts: the first at once, then `after_first` (the slow blinking), then one per period. Each
// reading is stamped when its reply arrived, whatever the receiver's thread is busy with, and
// handed over in order by `readingTaken`, emitted on the receiver's thread among the jobs posted
// there. The window's runs and the recordings without a window both sample through it.
class BoardSampler : public QObject
{
    Q_OBJECT
public:
    struct Reading
    {
        quint64 run = 0;
        TickReading reading;
        double elapsed = 0.0; // when the reply arrived: seconds since the run's origin (steady)
        qint64 wall_us = 0;   // wall-clock microseconds since 1970 (UTC)
        double asked = 0.0;   // when the read was sent, on the same clock as `elapsed`
        // The grid slot the read was taken for: slot k falls due k periods after the origin.
        // Slots between two readings got no read.
        long long slot = 0;
    };
    // A board that gives no reply to this many reads in a row is lost, as a gone port is.
    static constexpr int SILENT_READS_LOST = 3;
    struct Clocks
    {
        std::function<double()> steady; // seconds, never steps
        std::function<qint64()> wall_us;
        // Starts `timer` so that it fires `wait` seconds from now on the steady clock; by
        // default it waits that long. A test on a manual clock moves its clock on instead.
        std::function<void(QTimer &timer, double wait)> arm;
    };
    struct Look
    {
        QString back_on;       // the port the run's board answers on again; empty while away
        QStringList different; // ports where another board answered
    };
    static constexpr double LOOK_EVERY_S = 1.0;
    struct Run
    {
        quint64 id = 0;
        double origin = 0.0; // on the steady clock
        double period = 1.0;
        std::function<std::optional<QList<qint64>>()> read; // one exchange, on the board thread
        std::function<void()> after_first;                  // on the board thread
        // Elapsed seconds at which no more reading falls due; `finished` is emitted then.
        std::optional<double> end;
        // With it a lost board does not end the run: it is looked for at once, then every
        // LOOK_EVERY_S, on the board thread, until it is back (after_first again, then the
        // readings go on in the grid's next slot) or the run is stopped.
        std::function<Look()> look_again;
    };

    struct RunState;
    // A run under way; null once stopped.
    using RunHandle = std::shared_ptr<RunState>;

    // `abort` set (by any thread) makes a reading under way count for nothing and ends the run.
    // The signals are emitted through `receiver`, which must outlive the sampler's thread.
    BoardSampler(const std::atomic<bool> &abort, Clocks clocks, ThreadJobs &receiver);
    ~BoardSampler() override;

    // Starts `run` on the sampler's thread. The run ends by itself when a read finds the board
    // gone.
    RunHandle start(Run run);
    // No reading follows the one in flight, which is still handed over; `run` becomes null.
    void stop(RunHandle &run);

signals:
    // On the receiver's thread.
    void readingTaken(const BoardSampler::Reading &reading);
    // On the receiver's thread: a run with an end has passed it, no more readings of run `run`
    // follow.
    void finished(quint64 run);
    // After each look for a lost board; `away` is the seconds since it was lost.
    void lookedAgain(quint64 run, const BoardSampler::Look &look, double away);

private:
    bool sample(RunState &state);
    void arm_next(RunState &state);
    void look_again(RunState &state);

    const std::atomic<bool> &abort_;
    Clocks clocks_;
    ThreadJobs &receiver_;
    ThreadJobs *jobs_; // the sampler's own thread's, a child that moves with it
};
