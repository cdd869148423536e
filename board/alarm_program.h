#pragma once

#include "core/limits.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <deque>
#include <memory>
#include <vector>

class QProcess;

// The user's program run for each alarm event (--on-alarm): started with no arguments and no
// shell, the event in its environment, on the event loop of the thread it lives in, so that a
// slow or hanging program never holds up a reading. One runs per channel at a time: a channel's
// next event waits for it, in order; other channels do not. What goes wrong with it (it does not
// start, crashes or exits with a status other than 0) is said in one line each. Each runs in a
// process group of its own, out of reach of the signals a terminal sends its job.
class AlarmProgram : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString program;   // its absolute path
        QString log_path;  // the log's absolute path
        QString unit;      // the rows' unit as the events file gives it ("ohms" or "celsius")
        QStringList names; // the channels' names, for the lines that name an event
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    explicit AlarmProgram(Setup setup, QObject *parent = nullptr);
    // Programs still running are let be.
    ~AlarmProgram() override;
    AlarmProgram(const AlarmProgram &) = delete;
    AlarmProgram &operator=(const AlarmProgram &) = delete;

    // The program for `event`, now or once the programs of the channel's earlier events ended.
    void run(const AlarmEvent &event);
    // Takes no more events. `finished` comes once every program has ended, or after `wait_ms`
    // with programs still running: each of those is said and let be (never killed), and each
    // event still waiting is said as not passed on.
    void finish(int wait_ms);
    // A program runs or an event waits.
    bool busy() const;

    // The environment of the program run for `event`.
    static QProcessEnvironment event_environment(const Setup &setup, const AlarmEvent &event);

signals:
    // A line for the user: what went wrong with a program.
    void problem(const QString &line);
    // A program for channel `channel` started, and ended (or failed to start).
    void started(int channel);
    void ended(int channel);
    void finished();

private:
    struct Channel
    {
        std::unique_ptr<QProcess> process; // the program running for `current`
        AlarmEvent current;
        std::deque<AlarmEvent> waiting;
    };

    void start_next(int channel);
    void done(int channel, const QString &failure);
    QString event_text(const AlarmEvent &event) const;
    void conclude();
    void let_running_be(bool say);

    const Setup setup_;
    std::array<Channel, 4> channels_;
    std::vector<std::unique_ptr<QProcess>> spent_; // ended, to be deleted outside their signals
    bool finishing_ = false;
    bool concluded_ = false;
    QTimer deadline_;
};
