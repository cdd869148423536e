#include "board_sampler.h"

#include "board_thread.h"
#include "core/run_timing.h"

#include <QTimer>

#include <cmath>
#include <memory>

struct BoardSampler::RunState
{
    Run run;
    TickSchedule schedule; // used on the board thread only
};

BoardSampler::BoardSampler(BoardThread &board, QObject *receiver, Clocks clocks,
                           std::function<void(const Reading &)> deliver)
    : board_(board)
    , receiver_(receiver)
    , clocks_(std::move(clocks))
    , deliver_(std::move(deliver))
{}

QTimer *BoardSampler::start(Run run)
{
    auto state = std::make_shared<RunState>();
    state->schedule = {run.origin, run.period, 0};
    state->run = std::move(run);
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, state, timer] {
        if (sample(*state))
            arm_next(*state, timer);
    });
    timer->moveToThread(board_.thread());
    board_.post([this, state, timer] {
        if (!sample(*state) || board_.abort)
            return; // the first reading already ended the run
        if (state->run.after_first)
            state->run.after_first();
        arm_next(*state, timer);
    });
    return timer;
}

void BoardSampler::stop(QTimer *&timer)
{
    // Deleted on its own thread, after the read in flight.
    if (QTimer *ending = std::exchange(timer, nullptr))
        board_.post([ending] { delete ending; });
}

bool BoardSampler::sample(const RunState &state)
{
    const TickReading reading = take_reading(state.run.read);
    const double elapsed = clocks_.steady() - state.run.origin;
    const qint64 wall_us = clocks_.wall_us();
    if (board_.abort)
        return false; // the program is closing: a cut-off reading counts for nothing
    {
        const std::lock_guard lock(mutex_);
        taken_.push_back({state.run.id, reading, elapsed, wall_us});
    }
    QMetaObject::invokeMethod(
        receiver_, [this] { deliver_pending(); }, Qt::QueuedConnection);
    return reading.kind != TickReading::Kind::Lost;
}

void BoardSampler::arm_next(RunState &state, QTimer *timer)
{
    const auto [index, due] = state.schedule.next_after(clocks_.steady());
    if (state.run.end && due - state.run.origin >= *state.run.end) {
        if (state.run.at_end)
            QMetaObject::invokeMethod(receiver_, state.run.at_end, Qt::QueuedConnection);
        return;
    }
    state.schedule.last_index = index;
    const double wait = due - clocks_.steady();
    timer->start(std::max(0, static_cast<int>(std::lround(wait * 1000.0))));
}

void BoardSampler::deliver_pending()
{
    std::deque<Reading> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(taken_);
    }
    for (const Reading &reading : taken)
        deliver_(reading);
}
