// A run: the start sequence, the sampling tick and the stop sequence.
#include "usb_demo.h"

#include "board_watching.h"
#include "broker_publishing.h"
#include "comparison.h"
#include "figure.h"
#include "limit_alarms.h"
#include "run_markers.h"

#include "bindings.h"
#include "board/board_return.h"
#include "board/board_sampler.h"
#include "board/board_thread.h"
#include "board/port_order.h"
#include "board/tick_reading.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "core/run_timing.h"
#include "usb_d/usb_demo_api.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

QList<int> tickedChannels(const QList<ObservableFlag *> &flags)
{
    QList<int> channels;
    for (int k = 1; k <= 4; ++k) {
        if (flags[k - 1]->get())
            channels << k;
    }
    return channels;
}

} // namespace

double UsbDemo::steady_now() const
{
    return options_.steady_clock ? options_.steady_clock() : steady_seconds();
}

qint64 UsbDemo::wall_now_us() const
{
    return options_.wall_clock_us ? options_.wall_clock_us() : utc_now_us();
}

void UsbDemo::beg_dat_col()
{
    // One run at a time; an open error popup holds every start back, and so does a start that
    // waits for the board.
    if (error || collecting || starting_)
        return;

    set_starting(true);
    auto answer = std::make_shared<StartAnswer>();
    ask_board(
        [this, answer, ports = discovery_ports()] {
            try {
                answer->found = connect_com(ports, &answer->not_found);
                // The calibration's search starts where the board has just answered.
                if (answer->found)
                    answer->calibration =
                        get_calibration(discovery_order(usb->device(), ports, {}, {}, {}), true);
            } catch (const std::exception &) {
                answer->failed = true;
            }
        },
        [this, answer] {
            set_starting(false);
            start_answered(*answer);
        });
}

void UsbDemo::set_starting(bool on)
{
    starting_ = on;
    // The unit the run starts in is the one shown when the board answers.
    for (QWidget *control : std::initializer_list<QWidget *>{sav_start_button, ohms_cb, celsius_cb})
        set_state(control, on ? ControlState::Disabled : ControlState::Normal);
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void UsbDemo::start_answered(const StartAnswer &answer)
{
    // Everything that describes the last run's rows (their unit, channels, names and
    // calibration) changes only once the new run really begins: a refused start leaves the
    // last run exportable, redrawable and convertible exactly as before.
    std::optional<RunStart> start = start_refused(answer) ? std::nullopt : plan_run(answer);
    if (start) {
        begin_run(*start);
        return;
    }
    // The port was held for the run that does not begin.
    ask_board([this] { let_go_of_board(); }, [] {});
}

bool UsbDemo::start_refused(const StartAnswer &answer)
{
    if (error)
        return true; // a popup that opened meanwhile holds the start back, as it holds a press
    if (answer.failed) {
        error_popup(COMMUNICATION_FAILED);
        return true;
    }
    if (!answer.found) {
        error_popup(answer.not_found);
        return true;
    }
    if (tickedChannels(pixel_flags()).isEmpty()) {
        ask_board(
            [this] {
                try {
                    disconnect_com();
                } catch (const std::exception &) {
                    // Released already.
                }
            },
            [] {});
        error_popup(NO_ACTIVE_PTS);
        return true;
    }
    // A temperature run needs a calibration the conversion can use.
    if (RunPlan{0.0, bool(celsius.get()), answer.calibration}.calibration_problem()) {
        error_popup(COMMUNICATION_FAILED);
        return true;
    }
    return false;
}

std::optional<UsbDemo::RunStart> UsbDemo::plan_run(const StartAnswer &answer)
{
    if (max_y_range.get()) {
        if (!update_y() || error)
            return std::nullopt;
    }

    QString rewritten;
    const std::optional<double> period = sampling_period(rate_entry->text(), &rewritten);
    if (!period)
        return std::nullopt;
    if (!rewritten.isEmpty())
        rate.set(rewritten);

    RunStart start{
        tickedChannels(pixel_flags()), {}, static_cast<double>(wall_now_us()) / 1e6, nullptr};
    const RunPlan plan{*period, bool(celsius.get()), answer.calibration};
    // A lost board is waited for only when it can be known again by its calibration values.
    start.run = std::make_unique<Run>(Run::Setup{plan, run_seq_ + 1,
                                                 resume_when_back.get() && plan.calibration, true,
                                                 [this] { return steady_now() - run_origin_; }});
    const QList<QLineEdit *> entries = name_entries();
    for (int k = 1; k <= 4; ++k) {
        QLineEdit *name = entries[k - 1];
        if (name->text().isEmpty())
            replace_text(name, DEFAULT_NAMES[k - 1]);
        start.names << name->text();
        set_state(name, ControlState::ReadOnly);
    }

    if (auto_save.get() && !create_run_log(*start.run, start.stamp, start.names))
        return std::nullopt;

    if (max_x_range.get()) {
        // A maximum that gives no number counts as an empty field: the default window.
        const std::optional<double> window = usb_d::parse_float(max_x_entry->text());
        if (!window || std::isnan(*window)) {
            max_time = DEFAULT_MAX_X.toDouble();
            replace_text(max_x_entry, DEFAULT_MAX_X);
        } else {
            max_time = *window;
        }
        if (max_time < usb_d::parse_float(rate.get()).value_or(*period)) {
            error_popup(ROLLING_WINDOW_TOO_SHORT);
            stop_data();
            return std::nullopt;
        }
    }
    return start;
}

void UsbDemo::begin_run(RunStart &start)
{
    run_ = std::move(start.run);
    attach_run();
    const RunPlan &plan = run_->plan();
    calibration_vals = plan.calibration;
    active_pixels_list = start.channels;
    active_pixels = static_cast<int>(start.channels.size());
    run_names_ = start.names;
    limit_alarms->attach(*run_, run_names_);
    run_markers->attach(*run_);
    broker_publishing->begin(*run_, run_names_, active_pixels_list,
                             usb_serial_number(answered_port_),
                             static_cast<qint64>(start.stamp * 1000));
    last_data = plan.unit_name();
    log_stamp_ = start.stamp;
    set_data_status(run_->has_log() ? DataStatus::Kind::Log : DataStatus::Kind::Unlogged, file);
    if (run_->has_log())
        comparison->recorded(file, calibration_vals);
    max_graph = run_timing(plan.period).max_graph;
    calc_max = true;
    rebuild_summary();
    seed_display_buffer(t, pix_res, active_pixels);
    buffer_seeded_ = true;

    lay_out_axes(active_pixels_list, QStringLiteral("Resistance (") + OHM + QStringLiteral(")"),
                 false);
    comparison->draw();
    fig->replot();

    // Elapsed times count on the steady clock; the wall clock only names and stamps.
    start_time = static_cast<double>(wall_now_us()) / 1e6;
    run_origin_ = steady_now();
    collecting = true;
    run_x_choice_ = max_x_range.get()     ? &max_x_range
                    : whole_x_range.get() ? &whole_x_range
                                          : &cont_x_range;
    fig->setLive(true);
    lock_run_controls();

    // The board thread samples: the first reading now, the slow blinking after it, then one
    // reading per period on a fixed grid, whatever the GUI thread is busy with.
    BoardSampler::Run sampling = plan.sampling(++run_seq_, run_origin_, usb);
    if (run_->resumes())
        sampling.look_again = resume_search(plan);
    ani = sampler_->start(std::move(sampling));
}

void UsbDemo::attach_run()
{
    connect(run_.get(), &Run::rowRecorded, this, &UsbDemo::show_row);
    connect(run_.get(), &Run::readFailed, this, [this] {
        // A short, garbled or late reply, or a read that threw: nothing of this tick is recorded.
        show_data_status();
        error_popup(MEASUREMENT_FAILED);
    });
    connect(run_.get(), &Run::boardLost, this, &UsbDemo::board_lost);
    connect(run_.get(), &Run::stillAway, this, &UsbDemo::show_board_away);
    connect(run_.get(), &Run::boardBack, this, [this](const QString &port, double away) {
        answered_port_ = port;
        board_status_label->setText(
            QStringLiteral("Board back on %1 after %2 s").arg(port).arg(std::llround(away)));
    });
    connect(run_.get(), &Run::logFailed, this, [this](const QString &error) {
        // The row is kept in memory all the same: the log misses rows, Save Data As has them.
        error_popup(AUTO_SAVE_ERROR,
                    QStringLiteral("Cannot append to %1 (%2); the log is incomplete, every row is "
                                   "kept for Save Data As.")
                        .arg(run_->log_path(), error));
    });
}

QList<UsbDemo::RunLock> UsbDemo::run_lock_set() const
{
    using S = ControlState;
    QList<RunLock> set;
    for (QCheckBox *activate : activate_buttons())
        set.append({activate, S::Disabled, S::Normal});
    set.append({rate_slider, S::Disabled, S::Normal});
    set.append({max_x_range_cb, S::Disabled, S::Normal});
    set.append({cont_x_range_cb, S::Disabled, S::Normal});
    // The rolling maximum opens again only with Rolling Window chosen.
    set.append(
        {max_x_entry, S::Disabled, max_x_range.get() ? std::optional<S>(S::Normal) : std::nullopt});
    set.append({sav_directory_button, S::Disabled, S::Normal});
    set.append({resume_cb, S::Disabled, S::Normal});
    set.append({sav_start_button, S::Disabled, S::Normal});
    set.append({sav_stop_button, S::Normal, S::Disabled});
    for (QWidget *control :
         std::initializer_list<QWidget *>{ohms_cb, celsius_cb, custom_rb, autofill_rb})
        set.append({control, S::Disabled, S::Normal});
    set.append({menu_entry(GRIDLINES_ENTRY), S::Disabled, S::Normal});
    set.append({menu_entry(DEFAULT_ENTRY), S::Disabled, S::Normal});
    set.append({menu_entry(RESET_ENTRY), S::Disabled, S::Normal});
    set.append({menu_entry(OPEN_DATA_ENTRY), S::Disabled, S::Normal});
    set.append({menu_entry(WATCH_ENTRY), S::Disabled, S::Normal});
    // The run's rows and figure can be saved from the first tick on, and still after it.
    set.append({menu_entry(SAVE_FIGURE_ENTRY), S::Normal, std::nullopt});
    set.append({menu_entry(SAVE_DATA_ENTRY), S::Normal, std::nullopt});
    set.append({edit_names_cb, S::Disabled, S::Normal});
    set.append({rate_entry, S::ReadOnly, S::Normal});
    return set;
}

namespace {

void applyState(QObject *control, ControlState state)
{
    if (auto *action = qobject_cast<QAction *>(control))
        action->setEnabled(state != ControlState::Disabled);
    else
        set_state(qobject_cast<QWidget *>(control), state);
}

} // namespace

void UsbDemo::lock_run_controls()
{
    for (const RunLock &lock : run_lock_set())
        applyState(lock.control, lock.running);
}

void UsbDemo::collectdata(const BoardSampler::Reading &reading)
{
    run_->take(reading);
}

void UsbDemo::show_display_row(double elapsed, const QList<double> &plotted)
{
    if (push_display_row(t, pix_res, elapsed, plotted, max_graph))
        buffer_seeded_ = false;
    disp_data = pix_res;
    disp_time = t;
    disp_seeded_ = buffer_seeded_;
    draw_curves(true);
}

void UsbDemo::board_lost(double elapsed, qint64, bool waiting)
{
    if (!waiting) {
        board_status_label->setText(board_lost_text(answered_port_));
        error_popup(DEVICE_NOT_DETECTED);
        stop_data();
        return;
    }
    // No row is invented for the time the board is away: the curves get a break, not a point.
    QList<double> gap;
    for (ObservableFlag *flag : pixel_flags())
        if (flag->get())
            gap << std::numeric_limits<double>::quiet_NaN();
    show_display_row(elapsed, gap);
    fig->replot(QCustomPlot::rpQueuedReplot);
    show_data_status();
    board_status_label->setText(lost_text() + QStringLiteral(", waiting for it"));
}

QString UsbDemo::lost_text() const
{
    return QStringLiteral("Board lost at ") +
           QDateTime::fromMSecsSinceEpoch(run_->lost_at_us().value_or(0) / 1000)
               .toString(QStringLiteral("HH:mm:ss"));
}

void UsbDemo::show_board_away(double away)
{
    QString status =
        QStringLiteral("%1, waiting for it (%2 s)").arg(lost_text()).arg(std::llround(away));
    if (!run_->different().isEmpty())
        status += QStringLiteral(". A different board is on ") + run_->different().last();
    board_status_label->setText(status);
    show_data_status();
}

void UsbDemo::show_row(const SampleRow &row)
{
    elap_time = row.elapsed;
    const std::array<double, 4> &values = row.values;

    if (run_x_choice_ == &max_x_range && calc_max && elap_time >= max_time) {
        max_graph = static_cast<int>(t.size());
        calc_max = false;
    }

    QList<double> plotted;
    labels.clear();
    const QList<ObservableFlag *> flags = pixel_flags();
    const QList<QLineEdit *> names = name_entries();
    for (int k = 1; k <= 4; ++k) {
        if (flags[k - 1]->get()) {
            plotted << values[k - 1];
            labels << names[k - 1]->text();
        }
    }
    show_display_row(elap_time, plotted);

    const QList<QLineEdit *> readouts = readout_entries();
    for (int k = 1; k <= 4; ++k)
        replace_text(readouts[k - 1], flags[k - 1]->get() ? QString::number(values[k - 1], 'f', 1)
                                                          : QStringLiteral("0"));
    fig->replot(QCustomPlot::rpQueuedReplot);
    update_statistics();
    show_data_status();
}

void UsbDemo::stop_sampling()
{
    sampler_->stop(ani);
}

void UsbDemo::stop_data()
{
    if (stopping_)
        return; // a reading taken while stopping found the board gone: the stop is under way
    stopping_ = true;
    set_state(sav_stop_button, ControlState::Disabled);
    if (board_watching->watching()) {
        // A watched board is let go of; no board of this window hears a byte.
        board_watching->stop();
        finish_stop();
        return;
    }
    // A unit switch asked from now on waits behind the release, on the board thread.
    set_state(ohms_cb, ControlState::Normal);
    set_state(celsius_cb, ControlState::Normal);
    stop_sampling();
    ask_board(
        [this] {
            try {
                disconnect_com();
            } catch (const std::exception &) {
                // No board object yet: nothing to release.
            }
        },
        [this] { finish_stop(); });
}

void UsbDemo::finish_stop()
{
    // Every reading the board answered before the stop has been recorded by now, the one in
    // flight included: it was handed over before the board thread released the board.
    collecting = false;
    stopping_ = false;
    run_->finish();
    show_data_status();
    // A run that waits for its board speaks of the wait; between runs the status says where the
    // board is, or that the run lost it.
    if (run_->resumes())
        board_status_label->setText(run_->away() ? board_lost_text(answered_port_)
                                                 : board_on_text(answered_port_));
    // The stopped run is shown smooth.
    fig->setLive(false);
    frame_whole_runs();
    fig->replot(QCustomPlot::rpQueuedReplot);

    for (const RunLock &lock : run_lock_set()) {
        // The unit boxes of a switch under way open when its answer comes.
        const bool unitBox = lock.control == ohms_cb || lock.control == celsius_cb;
        if (lock.stopped && !(unitBox && switching_units_))
            applyState(lock.control, *lock.stopped);
    }
    if (edit_names.get()) {
        for (QLineEdit *name : name_entries())
            set_state(name, ControlState::Normal);
    }

    seed_display_buffer(t, pix_res, 4);
    buffer_seeded_ = true;
    configure_grid(grid_view, grid_line);
}
