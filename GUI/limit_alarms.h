#pragma once

#include "board/alarm_watch.h"
#include "core/data_files.h"
#include "core/limits.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCPGraph;
class QCPItemStraightLine;
class QCPItemTracer;
class QCustomPlot;
class QSettings;
class Run;
class LimitsTab;

// The window's limits and alarms: the "Limits" tab, the watch on every row of a run, the dashed
// limit lines on each channel's axes, the alarms raised (which the window shows on its read-outs,
// legend and status line) and, when asked, a desktop notification for each alarm raised. The
// limits are in one unit, the one they were entered in: they watch runs in that unit only, and
// a unit switch converts them.
class LimitAlarms : public QObject
{
    Q_OBJECT
public:
    // Shows one desktop notification.
    using Notify = std::function<void(const QString &summary, const QString &body)>;

    // The limits, their unit and "Notify the Desktop" are read from `settings` and kept there.
    LimitAlarms(std::shared_ptr<QSettings> settings, Notify notify, QObject *parent = nullptr);
    ~LimitAlarms() override;

    // The limits in force from the next row, in the unit shown, as if entered in the tab.
    void set_limits(const Limits &limits);
    // The tab, made once, for the window's graph options.
    LimitsTab *tab(QWidget *parent = nullptr);

    // The unit the window shows. Limits in another unit are kept and not in force.
    void show_unit(const QString &unit);
    // The unit shown changes to `unit`: each limit goes through `convert` (channel, value), the
    // hysteresis as a difference through channel 1's; a limit that cannot be converted is
    // switched off and the tab says why.
    void convert(const QString &unit,
                 const std::function<std::optional<double>(int channel, double value)> &convert);
    QString unit() const { return unit_; }

    // Watches `run` from its next row, in the unit shown; the alarms of the run before are gone.
    void attach(Run &run, const QStringList &names);
    // Channel `channel`'s alarm while it is raised.
    std::optional<AlarmEvent> alarm(int channel) const;
    // Every alarm raised, as the status line says them; empty when none is.
    QString status_text() const;

    // The dashed limit lines on the axes of each curve (channel k's curve at key k), in the
    // channel's colour (`colours` at k - 1), and the marks of the events shown.
    void draw(QCustomPlot *plot, const QHash<int, QPointer<QCPGraph>> &curves,
              const QStringList &colours);
    // A saved run's events, read from the events file beside `log_path`, to be drawn as marks
    // on the curves of their channels (matched by the run's channel `names`); none when there is
    // no such file. A run started forgets them.
    void show_events(const QString &log_path, const QStringList &names);
    // The marks drawn, raises and clears alike.
    int event_marks() const;

signals:
    // An alarm was raised or cleared.
    void alarmsChanged();
    // Each raise and clear of the run watched, and each alarm still raised at its end.
    void alarmEvent(const AlarmEvent &event);
    // The events file could not be written; the run goes on.
    void eventsFailed(const QString &path, const QString &error);

private:
    void limits_entered(const Limits &limits);
    // What the watch checks: the tab's limits while they are in the run's unit.
    void arm_watch();
    void store() const;
    void load();

    std::shared_ptr<QSettings> settings_;
    Notify notify_;
    QPointer<LimitsTab> tab_;
    AlarmWatch watch_;
    Limits limits_;
    QString unit_;       // the limits' unit
    QString shown_unit_; // the window's
    QString run_unit_;   // the unit of the run watched
    QStringList names_;
    bool notify_on_ = false;
    std::array<std::optional<AlarmEvent>, 4> raised_;
    QList<QPointer<QCPItemStraightLine>> lines_;
    std::vector<EventMark> events_; // of the saved run shown
    QStringList event_names_;
    QList<QPointer<QCPItemTracer>> marks_;
};
