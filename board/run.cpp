// A run's life, row by row: what each reading and each look for a lost board mean, the rows, the
// log and the counts.
#include "run.h"

#include "core/csv_text.h"

Run::Run(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
{}

// With no clock and finished_ already set, take(), add_row() and looked_again() return at once,
// and elapsed() falls back to the last row.
Run::Run(RunPlan plan, std::deque<SampleRow> rows, RunSummary summary, QObject *parent)
    : QObject(parent)
    , setup_{std::move(plan), 0, false, true, {}}
    , rows_(std::move(rows))
    , summary_(std::move(summary))
    , finished_(true)
{}

CreatedLog Run::create_log(const QString &path, const QStringList &names)
{
    const CreatedLog created = ::create_log(path, log_header(names, setup_.plan.unit_name()));
    if (created.ok || classify_log_failure(created.code) == LogFailure::Other) {
        log_path_ = created.path;
        logging_ = true;
    }
    return created;
}

void Run::take(const BoardSampler::Reading &reading)
{
    if (finished_ || reading.run != setup_.id)
        return; // a reading of a run that has ended
    // Counted before the kind is looked at, so a failed or lost reading reaches the period count
    // too.
    periods_.take(reading);
    switch (reading.reading.kind) {
    case TickReading::Kind::Counts:
        record(reading);
        return;
    case TickReading::Kind::Failed:
    case TickReading::Kind::NoReply:
        emit readFailed(reading.asked, reading.reading.kind);
        return;
    case TickReading::Kind::Lost:
        // No row is invented for the time the board is away: the rows get a break.
        if (setup_.resumes) {
            lost_at_us_ = reading.wall_us;
            different_.clear();
            // The index the next row will get: with rows 0 to 119 kept, the break is 120. When
            // rows are not kept it stays 0.
            breaks_.push_back(rows_.size());
        } else {
            // The run isn't finished here: the front-end still has to call finish(), which then
            // reports Lost whatever reason it is given.
            lost_for_good_ = true;
        }
        emit boardLost(reading.elapsed, reading.wall_us, setup_.resumes);
        return;
    }
}

void Run::record(const BoardSampler::Reading &reading)
{
    SampleRow row;
    try {
        // A throw here leaves the log, the rows and latest_ untouched; the reading is only
        // reported as failed.
        row = setup_.plan.row(reading.reading.counts, reading.elapsed, reading.wall_us);
    } catch (const std::exception &) {
        emit readFailed(reading.asked, TickReading::Kind::Failed);
        return;
    }
    if (logging_ && has_log())
        append_to_log(row);
    if (setup_.keep_rows) {
        rows_.push_back(row);
        summary_.append(row.values);
    }
    // Set even when rows are not kept, and before the signal, so a directly connected slot finds
    // this row in latest().
    latest_ = row;
    emit rowRecorded(row);
}

void Run::add_row(const SampleRow &row)
{
    if (finished_)
        return;
    rows_.push_back(row);
    summary_.append(row.values);
    latest_ = row;
    emit rowRecorded(row);
}

void Run::append_to_log(const SampleRow &row)
{
    const FileResult appended = append_log_row(log_path_, row);
    if (appended.ok) {
        ++logged_;
        return;
    }
    // Later rows are still tried, and logged_ counts those that succeed; only the report is made
    // once.
    if (log_failure_reported_)
        return;
    log_failure_reported_ = true;
    emit logFailed(appended.error);
}

void Run::looked_again(quint64 run, const BoardSampler::Look &look, double away)
{
    // A look that comes after the board is back finds no loss time and is dropped.
    if (finished_ || run != setup_.id || !lost_at_us_)
        return;
    for (const QString &port : look.different) {
        // A port is announced once per absence; the list is emptied at each loss and return.
        if (!different_.contains(port)) {
            different_ << port;
            emit differentBoard(port);
        }
    }
    if (look.back_on.isEmpty()) {
        emit stillAway(away);
        return;
    }
    // Cleared before the signal, so away() is already false in a directly connected slot.
    lost_at_us_.reset();
    different_.clear();
    emit boardBack(look.back_on, away);
}

double Run::elapsed() const
{
    if (setup_.elapsed)
        return setup_.elapsed();
    return rows_.empty() ? 0.0 : rows_.back().elapsed;
}

PeriodCount Run::periods() const
{
    // A copy is brought up to now, so asking leaves the run's own count as it was.
    PeriodCount periods = periods_;
    if (!finished_ && setup_.elapsed)
        periods.up_to(setup_.elapsed(), setup_.plan.period);
    return periods;
}

void Run::finish(End reason)
{
    if (finished_)
        return;
    // Set before the signal, so a slot that calls finish() again returns at once and `ended` is
    // emitted once.
    finished_ = true;
    if (setup_.elapsed)
        periods_.up_to(setup_.elapsed(), setup_.plan.period);
    emit ended(lost_for_good_ ? End::Lost : reason);
}
