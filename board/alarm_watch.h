#pragma once

#include "core/limits.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class Run;

// The limits, watched on every row of a run, the same in the window and in a recording: each
// raise and clear is said through `alarmChanged`, in the order the rows came, and, when the run
// has a log, appended to the events file beside it (whose first failure is said once). The log's
// own bytes never change. An alarm still raised when the run ends is closed with an `end`.
class AlarmWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // From the next row on.
    void set_limits(const Limits &limits) { checker_.set_limits(limits); }
    const Limits &limits() const { return checker_.limits(); }
    // Watches `run` from its next row, its channels named so in events; a run watched before is
    // let go.
    void attach(Run &run, const QStringList &names);
    // The event that raised channel `channel`'s alarm, while it is raised.
    std::optional<AlarmEvent> alarm(int channel) const { return checker_.alarm(channel); }
    // Where the events go; empty for a run without a log.
    QString events_path() const { return events_path_; }

signals:
    void alarmChanged(const AlarmEvent &event);
    void eventsFailed(const QString &error);

private:
    void take(const QList<AlarmEvent> &events);

    LimitChecker checker_;
    QPointer<Run> run_;
    QStringList names_;
    QString unit_;
    QString events_path_;
    bool failure_said_ = false;
};
