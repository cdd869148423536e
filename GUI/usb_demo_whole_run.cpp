// Whole Run: the run's summary, the X axis choice that draws from it, and the statistics of
// what is in view.
#include "usb_demo.h"

#include "comparison.h"
#include "custom_toolbar.h"
#include "figure.h"
#include "statistics_table.h"

#include "bindings.h"

#include <QAction>
#include <QLineEdit>
#include <QSettings>
#include <QVBoxLayout>
#include <qcustomplot.h>

// Keeps a summary of the run's rows in the unit on screen and takes the statistics of the view
// from it. rebuild_summary settles shown_conversion_ before it calls shown_rows(), which pairs
// that conversion with output(), so the summary and the statistics read the same values.
// create_statistics connects the toolbar: navigation signals maintain choosing_view_ and
// chosen_views_, which following() reads, while a chosen view or Home refreshes the table.
void UsbDemo::whole_range()
{
    swap_checkbuttons(whole_x_range, {&cont_x_range, &max_x_range});
    set_state(max_x_entry, ControlState::ReadOnly);
    callback();
}

ShownRows UsbDemo::shown_rows() const
{
    return ShownRows(output(), shown_conversion_);
}

bool UsbDemo::following(const QCPAxisRect *rect) const
{
    // Views are remembered per axes, so in the split layout a zoom on one leaves the others
    // following once the navigation has ended.
    return !choosing_view_ && !chosen_views_.contains(rect);
}

void UsbDemo::rebuild_summary()
{
    shown_conversion_.reset();
    const bool in_celsius = !ohms.get();
    // Convert only where the two units differ: ohms off with last_data "celsius" compares true
    // with true and keeps the rows as they are, ohms on compares false with true and converts.
    if (!output().empty() && in_celsius != (last_data == QLatin1String("celsius")))
        shown_conversion_ =
            ShownRows::Conversion{convertible_run_calibration(in_celsius), in_celsius};
    run_summary().clear();
    const ShownRows rows = shown_rows();
    for (qsizetype r = 0; r < rows.size(); ++r)
        run_summary().append(rows(r));
    ++summary_generation_;
}

void UsbDemo::create_statistics()
{
    statistics_table = new StatisticsTable(dat_frame);
    dat_frame->layout()->addWidget(statistics_table);
    const bool on = settings_->value(STATISTICS_KEY, false).toBool();
    statistics_table->setVisible(on);
    QAction *entry = menu_entry(STATISTICS_ENTRY);
    entry->setCheckable(true);
    // Set before the connect below, so restoring the saved state does not run show_statistics and
    // write the setting back.
    entry->setChecked(on);
    connect(entry, &QAction::toggled, this, &UsbDemo::show_statistics);

    toolbar->setHome([this] { return go_home(); });
    // A drag or a zoom rectangle takes its axes out of the run's hands until Home; a mere click
    // leaves every axes as it was.
    connect(toolbar, &CustomToolbar::navigationStarted, this, [this] { choosing_view_ = true; });
    connect(toolbar, &CustomToolbar::navigationEnded, this,
            [this](const QList<QCPAxisRect *> &moved) {
                choosing_view_ = false;
                for (QCPAxisRect *rect : moved)
                    chosen_views_ << rect;
            });
    connect(toolbar, &CustomToolbar::viewChosen, this, &UsbDemo::update_statistics);
    connect(toolbar, &CustomToolbar::homeShown, this, &UsbDemo::update_statistics);
    connect(fig, &QCustomPlot::afterLayout, this, &UsbDemo::outline_curves);
}

void UsbDemo::show_statistics(bool on)
{
    settings_->setValue(STATISTICS_KEY, on);
    statistics_table->setVisible(on);
    update_statistics();
}

void UsbDemo::update_statistics()
{
    if (!statistics_table || !menu_entry(STATISTICS_ENTRY)->isChecked())
        return;
    QList<StatisticsRow> rows;
    const QList<ObservableFlag *> flags = pixel_flags();
    const ShownRows shown = shown_rows();
    const bool whole = whole_x_range.get();
    // Outside Whole Run the curves show the display buffer's rows only.
    const qsizetype first = disp_seeded_ ? 1 : 0;
    const bool buffered = !disp_time.isEmpty() && disp_time.size() > first;
    for (int k = 1; k <= 4 && !output().empty(); ++k) {
        const qsizetype c = active_pixels_list.indexOf(k);
        QCPAxisRect *rect =
            split.get() ? sub_fig_dict.value(QString::number(k)).data() : sub_fig.data();
        if (!flags[k - 1]->get() || c < 0 || !rect)
            continue;
        QCPRange x = rect->axis(QCPAxis::atBottom)->range();
        if (!whole) {
            if (!buffered)
                continue;
            // Clamp to the rows the curve has: an axis of 0 to 60 s over a buffer of 12 to 48 s
            // gives the statistics of 12 to 48 s.
            x.lower = std::max(x.lower, disp_time[first]);
            x.upper = std::min(x.upper, disp_time.last());
        }
        // Labels go by position among the active pixels, statistics by channel: with 1 and 3
        // active, channel 3 takes label 1 and statistics 2.
        rows << StatisticsRow{labels.value(c), view_stats(run_summary(), shown, x.lower,
                                                          x.upper)[std::size_t(k - 1)]};
        if (const auto compared =
                comparison ? comparison->statistics_row(k, x.lower, x.upper) : std::nullopt)
            rows << *compared;
    }
    statistics_table->show_rows(unit, rows);
}
