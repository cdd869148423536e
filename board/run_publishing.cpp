// A run attached to a publisher, the same for the window and a recording.
#include "run_publishing.h"

#include "core/command_line.h"
#include "run.h"

#include <QFileInfo>

void publish_run(Run &run, Publisher &publisher, PublishedRun description)
{
    description.celsius = run.plan().celsius;
    description.period = run.plan().period;
    description.log_file = run.has_log() ? QFileInfo(run.log_path()).fileName() : QString();
    description.version = program_version();
    publisher.start(description, run.log_path(),
                    run.has_log() ? QFileInfo(run.log_path()).size() : 0);
    // The run appends a row to its log before it says so: a count that moved means the row is
    // the log's next line. A log the run makes later (Auto Save turned on mid-run) is not the
    // one the publisher reads back from: rows that go there wait in memory when they must wait.
    QObject::connect(&run, &Run::rowRecorded, &publisher,
                     [&run, &publisher, logged = run.logged(),
                      log = run.log_path()](const SampleRow &row) mutable {
                         const long long now = run.logged();
                         publisher.add_row(row, now != logged && !log.isEmpty() &&
                                                    run.log_path() == log);
                         logged = now;
                     });
}
