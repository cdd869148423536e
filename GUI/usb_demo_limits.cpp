// Limits and alarms in the window: the tab made and wired, and each alarm shown on the channel's
// read-out, its legend entry and the status line.
#include "usb_demo.h"

#include "broker_publishing.h"
#include "core/desktop_notifier.h"
#include "figure.h"
#include "limit_alarms.h"
#include "limits_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include <qcustomplot.h>

// Connects limit alarms to the window. The alarms object built here drives the rest by signals:
// changed alarms restyle the read-outs, the legend entries and the status line, each event also
// goes to the broker, and changed limits are redrawn over the curves. The broker publisher must
// exist before the tab is made, since it is the receiver of one of these connections.
QWidget *UsbDemo::create_limits_tab()
{
    LimitAlarms::Notify notify = options_.notify;
    if (!notify) {
        // The session bus is reached with the first alarm told, not at start-up.
        notify = [this, desktop = QPointer<DesktopNotifier>()](const QString &summary,
                                                               const QString &body) mutable {
            // The pointer lives in the lambda between calls, hence mutable, so later alarms reuse
            // one notifier. QPointer turns null if that object is destroyed, and the next alarm
            // then makes another.
            if (!desktop)
                desktop = new DesktopNotifier(this);
            desktop->notify(summary, body);
        };
    }
    limit_alarms = new LimitAlarms(settings_, std::move(notify), this);
    LimitsTab *tab = limit_alarms->tab();
    limit_alarms->show_unit(unit);
    connect(limit_alarms, &LimitAlarms::alarmsChanged, this, &UsbDemo::show_alarms);
    connect(limit_alarms, &LimitAlarms::alarmEvent, broker_publishing,
            &BrokerPublishing::publish_alarm);
    connect(tab, &LimitsTab::limitsChanged, this, [this] {
        limit_alarms->draw(fig, curves_, curve_colours());
        fig->replot(QCustomPlot::rpQueuedReplot);
    });
    connect(limit_alarms, &LimitAlarms::eventsFailed, this,
            [this](const QString &path, const QString &error) {
                error_popup(AUTO_SAVE_ERROR,
                            QStringLiteral("Cannot append to %1 (%2); the alarms go on without it.")
                                .arg(path, error));
            });
    return tab;
}

QStringList UsbDemo::curve_colours() const
{
    return {pix1_color, pix2_color, pix3_color, pix4_color};
}

void UsbDemo::show_alarms()
{
    const QList<QLineEdit *> readouts = readout_entries();
    for (int k = 1; k <= 4; ++k) {
        const std::optional<AlarmEvent> raised = limit_alarms->alarm(k);
        QLineEdit *readout = readouts[k - 1];
        const QString description =
            raised ? QStringLiteral("In alarm: ") +
                         alarm_status_text(name_entries()[k - 1]->text(), *raised, unit)
                   : QString();
        // The description doubles as the record of what is shown. It is empty exactly when there
        // is no alarm, so equal text means the style already fits, while a renamed channel or a
        // new unit changes the text and gets through.
        if (readout->accessibleDescription() == description)
            continue;
        readout->setAccessibleDescription(description);
        readout->setToolTip(description);
        readout->setStyleSheet(
            raised ? QStringLiteral("QLineEdit { color: %1; font-weight: bold; }").arg(ALARM_RED)
                   : QString());
    }
    show_alarm_legend();
    alarm_status_label->setText(limit_alarms->status_text());
    alarm_status_label->setVisible(!alarm_status_label->text().isEmpty());
    fig->replot(QCustomPlot::rpQueuedReplot);
}

void UsbDemo::show_alarm_legend()
{
    for (auto it = curves_.cbegin(); it != curves_.cend(); ++it) {
        QCPGraph *graph = it.value();
        if (!graph)
            continue;
        // The legend is looked up per graph because curves can sit in different axis rects. A
        // graph without an entry in that legend gives null and is passed over.
        QCPLegend *legend = legend_for(graph->keyAxis()->axisRect());
        QCPPlottableLegendItem *item = legend->itemWithPlottable(graph);
        if (!item)
            continue;
        // Set only when it changes: a legend item's font lays the legend out again.
        const bool raised = limit_alarms->alarm(it.key()).has_value();
        if (item->font().bold() == raised)
            continue;
        // Starting from the legend's own font and colour lets a cleared alarm return the entry to
        // the common look.
        QFont font = legend->font();
        font.setBold(raised);
        item->setFont(font);
        item->setTextColor(raised ? QColor(ALARM_RED) : legend->textColor());
    }
}
