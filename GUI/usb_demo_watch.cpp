// A board that another program publishes, followed through the broker: "Watch a Board on a
// Broker..." made and wired, and each run the board describes shown as the window's run.
#include "usb_demo.h"

#include "board_watching.h"
#include "comparison.h"
#include "core/display_buffer.h"
#include "core/popup_texts.h"
#include "core/run_timing.h"
#include "curve.h"
#include "figure.h"
#include "run_markers.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

void UsbDemo::create_board_watching()
{
    board_watching = new BoardWatching(settings_, window, this);
    connect(board_watching, &BoardWatching::chosen, this, [this](const WatchTarget &target) {
        QString error;
        if (!watch_board(target, &error))
            error_popup(WATCH_ERROR_TITLE, error);
    });
    connect(board_watching, &BoardWatching::runDescribed, this, &UsbDemo::show_watched_run);
    connect(board_watching, &BoardWatching::rowArrived, this, [this](const SampleRow &row) {
        if (collecting && board_watching->watching())
            run_->add_row(row);
    });
    connect(board_watching, &BoardWatching::statusChanged, this,
            [this](const QString &text, const QString &tooltip) {
                board_status_label->setText(text);
                board_status_label->setToolTip(tooltip);
            });
}

bool UsbDemo::watch_board(const WatchTarget &target, QString *error)
{
    if (collecting || starting_ || opening()) {
        *error = WATCH_ERROR.message;
        return false;
    }
    if (!board_watching->watch(target, error))
        return false;
    // Until the board's description arrives the run's controls wait locked, as for a run.
    collecting = true;
    fig->setLive(true);
    lock_run_controls();
    set_data_status(DataStatus::Kind::Watched, target.board);
    return true;
}

void UsbDemo::show_watched_run(const PublishedRun &published)
{
    if (!collecting || !board_watching->watching())
        return;
    run_->finish();
    const RunPlan plan{published.period, published.celsius, std::nullopt};
    run_ = std::make_unique<Run>(Run::Setup{plan, 0, false, true, {}});
    attach_run();
    run_markers->attach(*run_);
    calibration_vals.reset();
    shown_conversion_.reset();

    // The channels, names and unit are the board's, as published.
    active_pixels_list = published.channels;
    active_pixels = static_cast<int>(published.channels.size());
    const QList<ObservableFlag *> flags = pixel_flags();
    const QList<QLineEdit *> names = name_entries();
    run_names_.clear();
    for (int k = 1; k <= 4; ++k) {
        flags[k - 1]->set(published.channels.contains(k) ? 1 : 0);
        if (!published.names.value(k - 1).isEmpty())
            replace_text(names[k - 1], published.names.value(k - 1));
        run_names_ << names[k - 1]->text();
    }
    last_data = plan.unit_name();
    const bool unit_changed = published.celsius != bool(celsius.get());
    if (published.celsius)
        swap_checkbuttons(celsius, {&ohms});
    else
        swap_checkbuttons(ohms, {&celsius});
    show_unit(published.celsius ? DEGREE : OHM);
    replace_text(rate_entry, QString::number(published.period));
    // The board's calibration is not published: the Y range's fields are not converted but
    // start again in the new unit.
    if (unit_changed)
        y_fields_follow_unit(std::nullopt);

    log_stamp_ = static_cast<double>(published.start_utc_ms) / 1000.0;
    start_time = log_stamp_;
    set_data_status(DataStatus::Kind::Watched, board_watching->target().board);
    max_graph = run_timing(plan.period).max_graph;
    calc_max = true;
    rebuild_summary();
    seed_display_buffer(t, pix_res, active_pixels);
    buffer_seeded_ = true;
    lay_out_axes(active_pixels_list, value_axis_label(), false);
    comparison->draw();
    run_x_choice_ = max_x_range.get()     ? &max_x_range
                    : whole_x_range.get() ? &whole_x_range
                                          : &cont_x_range;
    lock_run_controls();
    fig->replot();
}
