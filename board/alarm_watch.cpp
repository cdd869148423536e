// A run's rows checked against the limits, and each alarm's raise and clear recorded.
#include "alarm_watch.h"

#include "core/csv_text.h"
#include "core/data_files.h"
#include "run.h"

// Passes each recorded row of the attached run through the limit checker and hands the resulting
// events to take(), which appends each to the events file, if the run has one, before emitting it.
// The run's end goes through the checker too, so its closing events take the same path.
void AlarmWatch::attach(Run &run, const QStringList &names)
{
    if (run_)
        disconnect(run_, nullptr, this, nullptr);
    run_ = &run;
    names_ = names;
    unit_ = run.plan().unit_name();
    events_path_ = run.has_log() ? ::events_path(run.log_path()) : QString();
    failure_said_ = false;
    connect(&run, &Run::rowRecorded, this,
            [this](const SampleRow &row) { take(checker_.check(row)); });
    connect(&run, &Run::ended, this,
            [this] { take(checker_.end(local_time_now_us(), run_ ? run_->elapsed() : 0.0)); });
}

void AlarmWatch::take(const QList<AlarmEvent> &events)
{
    for (const AlarmEvent &event : events) {
        if (!events_path_.isEmpty()) {
            // Channels count from 1 and names from 0.
            const FileResult appended = append_text_row(
                events_path_, events_header(),
                event_fields(event.local_time_us, event.elapsed, names_.value(event.channel - 1),
                             alarm_word(event.kind), event.value, event.limit, unit_));
            // Later events are still tried after a failure; the flag only silences repeats until
            // the next attach.
            if (!appended.ok && !failure_said_) {
                failure_said_ = true;
                emit eventsFailed(appended.error);
            }
        }
        emit alarmChanged(event);
    }
}
