// Limits and alarms in the window: the tab, the watch on the run, the lines and the marks.
#include "limit_alarms.h"

#include "board/run.h"
#include "core/constants.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "limits_tab.h"

#include <QSettings>

#include <qcustomplot.h>

namespace {

// Begins every key stored here, as in "limits/pts1/low".
const QString GROUP = QStringLiteral("limits/");

// An unset limit is stored as an invalid variant, which storedLimit() reads back as unset, so it
// is never mistaken for a limit of 0.
QVariant stored(const std::optional<double> &limit)
{
    return limit ? QVariant(*limit) : QVariant();
}

// A value that does not read as a number counts as unset too.
std::optional<double> storedLimit(const QVariant &value)
{
    bool ok = false;
    const double limit = value.toDouble(&ok);
    return value.isValid() && ok ? std::optional<double>(limit) : std::nullopt;
}

} // namespace

LimitAlarms::LimitAlarms(std::shared_ptr<QSettings> settings, Notify notify, QObject *parent)
    : QObject(parent)
    , settings_(std::move(settings))
    , notify_(std::move(notify))
{
    // The limits are known from here on, even if the tab is never opened.
    load();
    connect(&watch_, &AlarmWatch::alarmChanged, this, [this](const AlarmEvent &event) {
        std::optional<AlarmEvent> &raised = raised_[std::size_t(event.channel - 1)];
        const bool raising =
            event.kind == AlarmEvent::Kind::High || event.kind == AlarmEvent::Kind::Low;
        // Any event other than High or Low ends the channel's alarm. This is set before the
        // signals below, so that a receiver calling alarm() or status_text() gets the new state.
        raised = raising ? std::optional<AlarmEvent>(event) : std::nullopt;
        if (raising && notify_on_ && notify_)
            notify_(alarm_status_text(names_.value(event.channel - 1), event, run_unit_),
                    QStringLiteral("%1 at %2 %3, %4 s into the run")
                        .arg(names_.value(event.channel - 1), QString::number(event.value, 'f', 3),
                             run_unit_)
                        .arg(event.elapsed, 0, 'f', 1));
        emit alarmEvent(event);
        emit alarmsChanged();
    });
    connect(&watch_, &AlarmWatch::eventsFailed, this,
            [this](const QString &error) { emit eventsFailed(watch_.events_path(), error); });
}

LimitAlarms::~LimitAlarms() = default;

// Made at the first call; later calls return the same tab and ignore `parent`.
LimitsTab *LimitAlarms::tab(QWidget *parent)
{
    if (tab_)
        return tab_;
    tab_ = new LimitsTab(parent);
    // The tab is filled before its signals are connected, so that filling it is not taken for an
    // entry by the user.
    tab_->set_limits(limits_);
    tab_->set_unit(unit_);
    tab_->set_notify(notify_on_);
    connect(tab_, &LimitsTab::limitsChanged, this, &LimitAlarms::limits_entered);
    connect(tab_, &LimitsTab::notifyChanged, this, [this](bool on) {
        notify_on_ = on;
        store();
    });
    // Until a unit has been shown, the limits' own unit stands in for it, which leaves the note
    // empty.
    show_unit(shown_unit_.isEmpty() ? unit_ : shown_unit_);
    return tab_;
}

void LimitAlarms::set_limits(const Limits &limits)
{
    // The new limits are taken to be in the unit on show. `unit_` must change before
    // limits_entered(), which stores it and compares it with the run's unit.
    if (!shown_unit_.isEmpty())
        unit_ = shown_unit_;
    if (tab_) {
        tab_->set_limits(limits);
        tab_->set_unit(unit_);
    }
    show_unit(unit_);
    limits_entered(limits);
}

// Both the tab's entries and set_limits() end here. The tab is not written back to, as it already
// shows these values.
void LimitAlarms::limits_entered(const Limits &limits)
{
    limits_ = limits;
    store();
    arm_watch();
}

// Changes no limit: it only remembers the unit and explains in the tab why limits in another unit
// are idle. convert() is the way to carry the limits over.
void LimitAlarms::show_unit(const QString &unit)
{
    shown_unit_ = unit;
    if (tab_)
        tab_->set_note(
            unit_ == unit
                ? QString()
                : QStringLiteral("These limits are in %1: they watch runs in %1 only.").arg(unit_));
}

void LimitAlarms::convert(
    const QString &unit,
    const std::function<std::optional<double>(int channel, double value)> &convert)
{
    if (unit == unit_) {
        show_unit(unit);
        return;
    }
    Limits converted = limits_;
    QStringList off;
    for (int k = 1; k <= 4; ++k) {
        ChannelLimits &band = converted.channels[std::size_t(k - 1)];
        bool lost = false;
        for (std::optional<double> *limit : {&band.low, &band.high}) {
            // A limit that was never set stays unset and does not count as lost.
            if (!*limit)
                continue;
            *limit = convert(k, **limit);
            lost = lost || !*limit;
        }
        // Losing either limit switches the whole band off, even if the other one was converted.
        // Only bands that were on are named to the user.
        if (lost && band.on) {
            band.on = false;
            off << names_.value(k - 1, DEFAULT_NAMES[k - 1]);
        }
    }
    // The hysteresis is a difference, shared by the channels: it goes through the first
    // channel's conversion, which is linear.
    if (converted.hysteresis > 0.0) {
        // Taking the difference of two converted values cancels the conversion's offset. With 2x +
        // 30, a hysteresis of 0.5 becomes 31 - 30 = 1. If channel 1 cannot be converted, it
        // becomes 0.
        const std::optional<double> zero = convert(1, 0.0);
        const std::optional<double> step = convert(1, converted.hysteresis);
        converted.hysteresis = zero && step ? std::abs(*step - *zero) : 0.0;
    }
    limits_ = converted;
    unit_ = unit;
    store();
    if (tab_) {
        tab_->set_limits(limits_);
        tab_->set_unit(unit_);
    }
    show_unit(unit);
    // Must follow show_unit(), which clears the note because the units now agree.
    if (tab_ && !off.isEmpty())
        tab_->set_note(QStringLiteral("Switched off: %1 (no calibration converts the limits to "
                                      "%2).")
                           .arg(off.join(QStringLiteral(", ")), unit));
    arm_watch();
}

void LimitAlarms::attach(Run &run, const QStringList &names)
{
    names_ = names;
    // The run keeps the unit shown at its start; arm_watch() compares against this one, so it is
    // set before the call below.
    run_unit_ = shown_unit_;
    raised_ = {};
    // Events read from an opened log do not belong to the new run; their marks go at the next
    // draw().
    events_.clear();
    watch_.attach(run, names);
    arm_watch();
    if (tab_)
        tab_->set_names(names);
    emit alarmsChanged();
}

// Limits in another unit than the run's would be compared with the wrong numbers, so the watch
// gets empty limits instead.
void LimitAlarms::arm_watch()
{
    watch_.set_limits(unit_ == run_unit_ ? limits_ : Limits{});
}

// `channel` counts from 1 to 4 and is not checked.
std::optional<AlarmEvent> LimitAlarms::alarm(int channel) const
{
    return raised_[std::size_t(channel - 1)];
}

// Goes by channel number, not by the time of the alarms; empty when there is none.
QString LimitAlarms::status_text() const
{
    QStringList alarms;
    for (int k = 1; k <= 4; ++k)
        if (const std::optional<AlarmEvent> &raised = raised_[std::size_t(k - 1)])
            alarms << alarm_status_text(names_.value(k - 1), *raised, run_unit_);
    return alarms.join(QStringLiteral("; "));
}

void LimitAlarms::draw(QCustomPlot *plot, const QHash<int, QPointer<QCPGraph>> &curves,
                       const QStringList &colours)
{
    QList<QPointer<QCPItemStraightLine>> kept;
    qsizetype next = 0;
    // Drawing goes by the unit on show, whereas the watch goes by the run's unit.
    const bool inForce = unit_ == shown_unit_;
    for (int k = 1; k <= 4; ++k) {
        const QCPGraph *graph = curves.value(k);
        const ChannelLimits &band = limits_.channels[std::size_t(k - 1)];
        if (!graph || !inForce || !band.on)
            continue;
        QCPAxis *time = graph->keyAxis();
        QCPAxis *values = graph->valueAxis();
        for (const std::optional<double> &limit : {band.low, band.high}) {
            if (!limit)
                continue;
            // Lines are reused in order while their axes stay: a tick moves none of them.
            QCPItemStraightLine *line = next < lines_.size() ? lines_[next].data() : nullptr;
            // Counts the lines needed so far, so the n-th line of the last draw serves as the n-th
            // of this one. With three lines before and two now, `next` ends at 2 and the loop
            // further down removes the third.
            ++next;
            // A line clipped to another axis rectangle, as after a change of subplots, is replaced
            // and not moved.
            if (line && line->clipAxisRect() != time->axisRect()) {
                plot->removeItem(line);
                line = nullptr;
            }
            if (!line) {
                line = new QCPItemStraightLine(plot);
                line->setClipAxisRect(time->axisRect());
                line->point1->setAxes(time, values);
                line->point2->setAxes(time, values);
            }
            // A straight line runs on without end through its two points, so any two different
            // times do; the equal values make it level.
            line->point1->setCoords(0.0, *limit);
            line->point2->setCoords(1.0, *limit);
            line->setPen(QPen(QColor(colours.value(k - 1)), 1.0, Qt::DashLine));
            kept << line;
        }
    }
    for (qsizetype i = next; i < lines_.size(); ++i)
        if (lines_[i])
            plot->removeItem(lines_[i]);
    lines_ = kept;

    // Unlike the lines, the marks are all made anew at every draw.
    for (const QPointer<QCPItemTracer> &mark : std::as_const(marks_))
        if (mark)
            plot->removeItem(mark);
    marks_.clear();
    for (const EventMark &event : events_) {
        // A name that is not in the list gives -1 + 1 = 0; channels count from 1, so no curve is
        // found and the event is skipped.
        QCPGraph *graph = curves.value(int(event_names_.indexOf(event.channel)) + 1);
        if (!graph)
            continue;
        auto *mark = new QCPItemTracer(plot);
        mark->setClipAxisRect(graph->keyAxis()->axisRect());
        mark->setGraph(graph);
        // The mark sits on the curve at the event's time. With interpolation, an event at 2.5 s
        // between rows at 2 s and 3 s lies halfway between their values.
        mark->setGraphKey(event.elapsed);
        mark->setInterpolating(true);
        // The start of an alarm is a filled square, any other event an open circle.
        const bool raise = event.event == alarm_word(AlarmEvent::Kind::High) ||
                           event.event == alarm_word(AlarmEvent::Kind::Low);
        mark->setStyle(raise ? QCPItemTracer::tsSquare : QCPItemTracer::tsCircle);
        mark->setSize(7);
        mark->setPen(QPen(QColor(ALARM_RED), 1.5));
        mark->setBrush(raise ? QBrush(QColor(ALARM_RED)) : Qt::NoBrush);
        marks_ << mark;
    }
}

// Only reads the events; the marks appear at the next draw(). The place of a name in `names` gives
// its channel.
void LimitAlarms::show_events(const QString &log_path, const QStringList &names)
{
    events_ = read_event_marks(::events_path(log_path));
    event_names_ = names;
}

int LimitAlarms::event_marks() const
{
    int n = 0;
    // A mark that the plot has deleted leaves a null pointer and is not counted.
    for (const QPointer<QCPItemTracer> &mark : marks_)
        n += mark ? 1 : 0;
    return n;
}

void LimitAlarms::store() const
{
    // Without settings the limits still work but last only as long as this object.
    if (!settings_)
        return;
    settings_->setValue(GROUP + QStringLiteral("unit"), unit_);
    settings_->setValue(GROUP + QStringLiteral("hysteresis"), limits_.hysteresis);
    settings_->setValue(GROUP + QStringLiteral("delay"), limits_.delay);
    settings_->setValue(GROUP + QStringLiteral("notify"), notify_on_);
    for (int k = 1; k <= 4; ++k) {
        const ChannelLimits &band = limits_.channels[std::size_t(k - 1)];
        const QString channel = GROUP + QStringLiteral("pts%1/").arg(k);
        settings_->setValue(channel + QStringLiteral("on"), band.on);
        settings_->setValue(channel + QStringLiteral("low"), stored(band.low));
        settings_->setValue(channel + QStringLiteral("high"), stored(band.high));
    }
}

void LimitAlarms::load()
{
    unit_ = OHM;
    if (!settings_)
        return;
    Limits read;
    unit_ = settings_->value(GROUP + QStringLiteral("unit"), OHM).toString();
    // An unknown unit falls back to ohms, while the stored numbers are kept as they are.
    if (unit_ != OHM && unit_ != DEGREE)
        unit_ = OHM;
    read.hysteresis = settings_->value(GROUP + QStringLiteral("hysteresis"), 0.0).toDouble();
    read.delay = settings_->value(GROUP + QStringLiteral("delay"), 1).toInt();
    notify_on_ = settings_->value(GROUP + QStringLiteral("notify"), false).toBool();
    for (int k = 1; k <= 4; ++k) {
        ChannelLimits &band = read.channels[std::size_t(k - 1)];
        const QString channel = GROUP + QStringLiteral("pts%1/").arg(k);
        band.on = settings_->value(channel + QStringLiteral("on"), false).toBool();
        band.low = storedLimit(settings_->value(channel + QStringLiteral("low")));
        band.high = storedLimit(settings_->value(channel + QStringLiteral("high")));
        // Settings edited by hand that make no band are left out.
        if (read.channel_problem(k))
            read.channels[std::size_t(k - 1)] = {};
    }
    // The two shared values are reset together, even if only one is at fault; the channels' bands
    // stay.
    if (read.shared_problem()) {
        read.hysteresis = 0.0;
        read.delay = 1;
    }
    limits_ = read;
}
