// Sampling on a fixed grid on the board thread, and the hand-over of each reading.
#include "board_sampler.h"

#include "core/run_timing.h"
#include "thread_jobs.h"

#include <QTimer>

#include <cmath>
#include <memory>

struct BoardSampler::RunState
{
    Run run;
    std::atomic<bool> stopped{false};
    // Used on the sampler's thread only.
    TickSchedule schedule;
    QTimer *timer = nullptr;       // a child of the sampler
    std::optional<double> lost_at; // on the steady clock, while the board is away
    int silent_reads = 0;          // reads in a row with no reply
};

BoardSampler::BoardSampler(const std::atomic<bool> &abort, Clocks clocks, ThreadJobs &receiver)
    : abort_(abort)
    , clocks_(std::move(clocks))
    , receiver_(receiver)
    , jobs_(new ThreadJobs(this))
{
    if (!clocks_.arm)
        clocks_.arm = [](QTimer &timer, double wait) {
            timer.start(std::max(0, static_cast<int>(std::lround(wait * 1000.0))));
        };
}

BoardSampler::~BoardSampler() = default;

BoardSampler::RunHandle BoardSampler::start(Run run)
{
    auto state = std::make_shared<RunState>();
    state->schedule = {run.origin, run.period, 0};
    state->run = std::move(run);
    jobs_->post([this, state] {
        if (state->stopped)
            return;
        state->timer = new QTimer(this);
        state->timer->setSingleShot(true);
        state->timer->setTimerType(Qt::PreciseTimer);
        connect(state->timer, &QTimer::timeout, this, [this, state] {
            if (state->stopped)
                return;
            if (state->lost_at)
                look_again(*state);
            else if (sample(*state))
                arm_next(*state);
        });
        if (!sample(*state) || abort_)
            return; // the first reading ended the run, or its board is looked for
        if (state->run.after_first)
            state->run.after_first();
        arm_next(*state);
    });
    return state;
}

void BoardSampler::stop(RunHandle &run)
{
    const RunHandle ending = std::exchange(run, nullptr);
    if (!ending)
        return;
    ending->stopped = true;
    // The timer goes on its own thread, after the read in flight.
    jobs_->post([ending] { delete std::exchange(ending->timer, nullptr); });
}

bool BoardSampler::sample(RunState &state)
{
    const double asked = clocks_.steady();
    TickReading reading = take_reading(state.run.read);
    const double now = clocks_.steady();
    const qint64 wall_us = clocks_.wall_us();
    if (abort_)
        return false; // the program is closing: a cut-off reading counts for nothing
    // A late reply, or a thread that ran late, costs one reading; a board that stays silent is
    // lost.
    state.silent_reads = reading.kind == TickReading::Kind::NoReply ? state.silent_reads + 1 : 0;
    if (state.silent_reads >= SILENT_READS_LOST) {
        state.silent_reads = 0;
        reading.kind = TickReading::Kind::Lost;
    }
    const double origin = state.run.origin;
    receiver_.post(
        [this, taken = Reading{state.run.id, reading, now - origin, wall_us, asked - origin,
                               state.schedule.last_index}] { emit readingTaken(taken); });
    if (reading.kind != TickReading::Kind::Lost)
        return true;
    if (state.run.look_again) {
        state.lost_at = now;
        look_again(state); // a glitch of a moment costs no more than the look
    }
    return false;
}

void BoardSampler::look_again(RunState &state)
{
    const Look look = state.run.look_again();
    if (abort_)
        return;
    receiver_.post([this, run = state.run.id, look, away = clocks_.steady() - *state.lost_at] {
        emit lookedAgain(run, look, away);
    });
    if (state.stopped || !state.timer)
        return;
    if (look.back_on.isEmpty()) {
        // A run with an end ends then, whether or not its board came back.
        const double now = clocks_.steady();
        if (state.run.end && now - state.run.origin >= *state.run.end) {
            receiver_.post([this, run = state.run.id] { emit finished(run); });
            return;
        }
        clocks_.arm(*state.timer, LOOK_EVERY_S);
        return;
    }
    state.lost_at.reset();
    if (state.run.after_first)
        state.run.after_first();
    arm_next(state);
}

void BoardSampler::arm_next(RunState &state)
{
    if (state.stopped || !state.timer)
        return;
    const auto [index, due] = state.schedule.next_after(clocks_.steady());
    if (state.run.end && due - state.run.origin >= *state.run.end) {
        receiver_.post([this, run = state.run.id] { emit finished(run); });
        return;
    }
    state.schedule.last_index = index;
    clocks_.arm(*state.timer, due - clocks_.steady());
}
