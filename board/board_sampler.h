#pragma once

#include "tick_reading.h"

#include <QList>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class BoardThread;
class QObject;
class QTimer;

// A run's readings, taken on the board thread on a fixed grid that never drifts: the first at
// once, then `after_first` (the slow blinking), then one per period. Each reading is stamped
// when its reply arrived, whatever the receiver's thread is busy with, and handed to the
// receiver's thread in order. The window's runs and the recordings without a window both
// sample through it.
class BoardSampler
{
public:
    struct Reading
    {
        quint64 run;
        TickReading reading;
        double elapsed; // seconds since the run's origin, on the steady clock
        qint64 wall_us; // wall-clock microseconds since 1970 (UTC)
    };
    struct Clocks
    {
        std::function<double()> steady; // seconds, never steps
        std::function<qint64()> wall_us;
    };
    struct Run
    {
        quint64 id = 0;
        double origin = 0.0; // on the steady clock
        double period = 1.0;
        std::function<std::optional<QList<qint64>>()> read; // one exchange, on the board thread
        std::function<void()> after_first;                  // on the board thread
        // Elapsed seconds at which no more reading falls due, and what the receiver then does.
        std::optional<double> end;
        std::function<void()> at_end;
    };

    // `deliver` runs on `receiver`'s thread.
    BoardSampler(BoardThread &board, QObject *receiver, Clocks clocks,
                 std::function<void(const Reading &)> deliver);

    // Starts `run`; the timer returned lives on the board thread and is the handle to stop it
    // with. The run ends by itself when a read finds the board gone.
    QTimer *start(Run run);
    // No reading follows the one in flight, which is still delivered; `timer` becomes null.
    void stop(QTimer *&timer);
    // Delivers the readings taken so far, now.
    void deliver_pending();

private:
    struct RunState;
    bool sample(const RunState &state);
    void arm_next(RunState &state, QTimer *timer);

    BoardThread &board_;
    QObject *receiver_;
    Clocks clocks_;
    std::function<void(const Reading &)> deliver_;
    std::mutex mutex_;
    std::deque<Reading> taken_; // guarded by mutex_
};
