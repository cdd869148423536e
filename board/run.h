#pragma once

#include "board_sampler.h"
#include "core/data_files.h"
#include "core/sample_row.h"
#include "period_count.h"
#include "run_plan.h"
#include "run_summary.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// One run, the same for the window and for a recording without a window: its plan, its rows and
// their summary, the breaks where its board was away, its log, the wait for a lost board and its
// counts. It takes the sampler's readings and looks in the order they come and says what became
// of each through its signals. Whatever wants every row of a run (the window, the recording, a
// limit checker, a publisher) connects to them, the same in both front-ends.
class Run : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        RunPlan plan;
        quint64 id = 0;       // the sampler's number of the run: readings of other runs are ignored
        bool resumes = false; // a lost board is waited for instead of ending the run
        // Rows kept in memory, with their summary (the window draws and exports them); a
        // recording keeps its log only.
        bool keep_rows = true;
        // Seconds since the run's origin, on the steady clock the sampler stamps with.
        std::function<double()> elapsed;
    };
    // Why a run ended.
    enum class End {
        Stopped,  // the user, a signal or an error in the front-end stopped it
        Lost,     // its board was lost and the run did not wait for it
        Finished, // it reached its end time
    };

    explicit Run(Setup setup, QObject *parent = nullptr);
    // A run that ended elsewhere: rows read back from a file, with their summary.
    Run(RunPlan plan, std::deque<SampleRow> rows, RunSummary summary, QObject *parent = nullptr);

    // Makes the run's log at `path` (or the next free name) with these channel names; every row
    // recorded from now on while logging is on is appended to it. The path taken, and whether it
    // was made. A folder or a name refused leaves the run without a log; after any other failure
    // the appends are tried, and the first that fails is reported.
    CreatedLog create_log(const QString &path, const QStringList &names);
    // Auto Save turned off keeps later rows out of the log; turned on again, they go to it again.
    void set_logging(bool on) { logging_ = on; }
    bool has_log() const { return !log_path_.isEmpty(); }
    QString log_path() const { return log_path_; }

    // The sampler's next reading of this run, or of another, which is ignored.
    void take(const BoardSampler::Reading &reading);
    // A row recorded elsewhere (a board watched through its broker): kept and said as a reading's
    // row is; it goes to no log.
    void add_row(const SampleRow &row);
    // The sampler's look for the lost board.
    void looked_again(quint64 run, const BoardSampler::Look &look, double away);
    // No reading counts after this; `ended` says why.
    void finish(End reason = End::Stopped);

    quint64 id() const { return setup_.id; }
    // Seconds since the run's origin now; for a run read back, its last row's.
    double elapsed() const;
    bool resumes() const { return setup_.resumes; }
    const RunPlan &plan() const { return setup_.plan; }
    bool finished() const { return finished_; }
    const std::deque<SampleRow> &rows() const { return rows_; }
    const std::optional<SampleRow> &latest() const { return latest_; }
    // The rows' summary; the window makes it again in another unit when the unit shown changes.
    RunSummary &summary() { return summary_; }
    const RunSummary &summary() const { return summary_; }
    // The first row after each time the board was away.
    const std::vector<std::size_t> &breaks() const { return breaks_; }
    // Rows appended to the log.
    long long logged() const { return logged_; }
    // The periods so far: those that fell due while the board is away count as they pass.
    PeriodCount periods() const;
    // While the board is away: since when (wall-clock microseconds), and the ports where another
    // board answered meanwhile.
    bool away() const { return lost_at_us_.has_value(); }
    std::optional<qint64> lost_at_us() const { return lost_at_us_; }
    const QStringList &different() const { return different_; }

signals:
    void rowRecorded(const SampleRow &row);
    // A read that gave no row: a short, garbled or late reply, none, or a read that threw.
    // `asked` is when the read was sent, in seconds since the origin.
    void readFailed(double asked, TickReading::Kind kind);
    // The board is gone, found so by the read sent at `elapsed`. A run that waits for it goes on
    // (`waiting`); one that does not is over once its front-end has stopped the sampling and
    // released the board.
    void boardLost(double elapsed, qint64 wall_us, bool waiting);
    // After each look that did not find the board: seconds since it was lost.
    void stillAway(double away);
    void differentBoard(const QString &port);
    void boardBack(const QString &port, double away);
    // The first append to the log that failed, with the system's reason; later rows are kept in
    // memory (when kept at all), and not reported again.
    void logFailed(const QString &error);
    void ended(Run::End reason);

private:
    void record(const BoardSampler::Reading &reading);
    void append_to_log(const SampleRow &row);

    Setup setup_;
    std::deque<SampleRow> rows_;
    std::optional<SampleRow> latest_;
    RunSummary summary_;
    std::vector<std::size_t> breaks_;
    PeriodCount periods_;
    QString log_path_;
    bool logging_ = false;
    bool log_failure_reported_ = false;
    long long logged_ = 0;
    std::optional<qint64> lost_at_us_;
    QStringList different_;
    bool lost_for_good_ = false;
    bool finished_ = false;
};
