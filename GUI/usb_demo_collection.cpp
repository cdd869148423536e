// A run: the start sequence, the sampling tick and the stop sequence.
#include "usb_demo.h"

#include "figure.h"

#include "bindings.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/display_buffer.h"
#include "usb_d/usb_demo_api.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <qcustomplot.h>

#include <chrono>
#include <cmath>

namespace {

double wall_clock_now()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double steady_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const QString reset_label = QStringLiteral("Reset                      Ctrl+r");
const QString save_data_label = QStringLiteral("Save Data As...      Ctrl+s");
const QString save_figure_label = QStringLiteral("Save Figure As...   Ctrl+Shift+s");
const QString default_label = QStringLiteral("Reset to Default                      Ctrl+d");
const QString gridlines_label = QStringLiteral("Show Gridlines...");

} // namespace

void UsbDemo::beg_dat_col()
{
    // One run at a time; an open error popup holds every start back.
    if (error || collecting)
        return;

    try {
        if (!connect_com())
            return;
        calibration_vals = get_calibration();
        active_pixels = 0;
        active_pixels_list.clear();
        const QList<ObservableFlag *> flags = pixel_flags();
        for (int k = 1; k <= 4; ++k) {
            if (flags[k - 1]->get()) {
                ++active_pixels;
                active_pixels_list << k;
            }
        }
        if (active_pixels == 0) {
            connect_com(false);
            error_popup(QStringLiteral("Active PTS Error"),
                        QStringLiteral("Please select a PTS to evaluate."));
            return;
        }
        // A temperature run needs a calibration the conversion can use.
        if (celsius.get())
            usb_d::convert_res({0.0, 0.0, 0.0, 0.0}, calibration_vals);
    } catch (const std::exception &) {
        error_popup(QStringLiteral("Error"), QStringLiteral("Error communicating with device."));
        return;
    }

    if (max_y_range.get()) {
        if (!update_y() || error)
            return;
    }

    QString rewritten;
    const std::optional<double> period = sampling_period(rate_entry->text(), &rewritten);
    if (!period)
        return;
    if (!rewritten.isEmpty())
        rate.set(rewritten);
    max_graph = run_timing(*period).max_graph;

    lay_out_axes(active_pixels_list, QStringLiteral("Resistance (") + OHM + QStringLiteral(")"),
                 false);
    fig->replot();

    start_time = wall_clock_now();
    log_stamp_ = *start_time;

    QStringList names;
    const QList<QLineEdit *> entries = name_entries();
    for (int k = 1; k <= 4; ++k) {
        QLineEdit *name = entries[k - 1];
        if (name->text().isEmpty())
            replace_text(name, QStringLiteral("PTS %1").arg(k));
        names << name->text();
        set_state(name, ControlState::ReadOnly);
    }
    run_names_ = names;
    last_data = celsius.get() ? QStringLiteral("celsius") : QStringLiteral("ohms");

    run_has_log_ = false;
    log_failure_reported_ = false;
    if (auto_save.get() && !create_run_log())
        return;

    calc_max = true;
    output.clear();
    seed_display_buffer(t, pix_res, active_pixels);
    start_time = wall_clock_now();
    collecting = true;
    schedule_ = {steady_now(), *period, 0};

    if (max_x_range.get()) {
        // A maximum that gives no number counts as an empty field: the default window.
        const std::optional<double> window = usb_d::parse_float(max_x_entry->text());
        if (!window || std::isnan(*window)) {
            max_time = 60;
            replace_text(max_x_entry, QStringLiteral("60"));
        } else {
            max_time = *window;
        }
        if (max_time < usb_d::parse_float(rate.get()).value_or(*period)) {
            error_popup(
                QStringLiteral("Value Error"),
                QStringLiteral("Max rolling window time must be greater than the data rate."));
            stop_data();
            return;
        }
    }

    lock_run_controls();

    ani = new QTimer(this);
    ani->setSingleShot(true);
    ani->setTimerType(Qt::PreciseTimer);
    connect(ani, &QTimer::timeout, this, &UsbDemo::run_tick);
    tick_index_ = 0;
    collectdata(0);
    if (!collecting)
        return; // the first reading already ended the run
    usb->led_toggle(true);
    arm_next_tick();
}

void UsbDemo::lock_run_controls()
{
    for (QCheckBox *activate : activate_buttons())
        set_state(activate, ControlState::Disabled);
    const QList<QWidget *> disabled{rate_slider, max_x_range_cb,       cont_x_range_cb,
                                    max_x_entry, sav_directory_button, sav_start_button};
    for (QWidget *control : disabled)
        set_state(control, ControlState::Disabled);
    set_state(sav_stop_button, ControlState::Normal);
    for (QWidget *control :
         std::initializer_list<QWidget *>{ohms_cb, celsius_cb, custom_rb, autofill_rb})
        set_state(control, ControlState::Disabled);
    menu_entry(gridlines_label)->setEnabled(false);
    menu_entry(default_label)->setEnabled(false);
    menu_entry(reset_label)->setEnabled(false);
    menu_entry(save_figure_label)->setEnabled(true);
    menu_entry(save_data_label)->setEnabled(true);
    set_state(edit_names_cb, ControlState::Disabled);
    set_state(rate_entry, ControlState::ReadOnly);
}

void UsbDemo::arm_next_tick()
{
    const auto [index, due] = schedule_.next_after(steady_now());
    schedule_.last_index = index;
    const double wait = due - steady_now();
    ani->start(std::max(0, static_cast<int>(std::lround(wait * 1000.0))));
}

void UsbDemo::run_tick()
{
    collectdata(++tick_index_);
    if (collecting && ani)
        arm_next_tick();
}

void UsbDemo::collectdata(int)
{
    std::optional<QList<qint64>> counts;
    try {
        counts = usb->get_temp();
    } catch (const std::exception &) {
        error_popup(QStringLiteral("Data Collection Error"),
                    QStringLiteral("Unexpected error when taking measurement."));
        counts = QList<qint64>{0, 0, 0, 0};
    }
    if (!counts || counts->isEmpty()) {
        error_popup(QStringLiteral("Device Connection Error"),
                    QStringLiteral("Cannot connect to device. Device not detected."));
        stop_data();
        return;
    }
    if (counts->size() < 4) {
        // A short or garbled reply: nothing of this tick is recorded, the run goes on.
        error_popup(QStringLiteral("Data Collection Error"),
                    QStringLiteral("Unexpected error when taking measurement."));
        return;
    }
    record_reading(*counts);
}

void UsbDemo::record_reading(const QList<qint64> &counts)
{
    elap_time = wall_clock_now() - *start_time;

    QList<double> values = usb_d::convert_adc_count(counts);
    if (celsius.get()) {
        try {
            values = usb_d::convert_res(values, calibration_vals);
        } catch (const std::exception &) {
            error_popup(QStringLiteral("Data Collection Error"),
                        QStringLiteral("Unexpected error when taking measurement."));
            return;
        }
        last_data = QStringLiteral("celsius");
    }

    const SampleRow row{
        local_time_now_us(), elap_time, {values[0], values[1], values[2], values[3]}};
    if (auto_save.get() && run_has_log_)
        append_to_log(row);
    output.push_back(row);

    if (max_x_range.get() && calc_max && elap_time >= max_time) {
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
    push_display_row(t, pix_res, elap_time, plotted, max_graph);
    disp_data = pix_res;
    disp_time = t;

    draw_curves(true);

    const QList<QLineEdit *> readouts = readout_entries();
    for (int k = 1; k <= 4; ++k)
        replace_text(readouts[k - 1], flags[k - 1]->get() ? QString::number(values[k - 1], 'f', 1)
                                                          : QStringLiteral("0"));
    fig->replot(QCustomPlot::rpQueuedReplot);
}

void UsbDemo::stop_data()
{
    collecting = false;
    try {
        connect_com(false);
    } catch (const std::exception &) {
        // No board object yet: nothing to release.
    }

    set_state(rate_entry, ControlState::Normal);
    for (QCheckBox *activate : activate_buttons())
        set_state(activate, ControlState::Normal);
    set_state(rate_slider, ControlState::Normal);
    if (max_x_range.get())
        set_state(max_x_entry, ControlState::Normal);
    set_state(sav_directory_button, ControlState::Normal);
    set_state(sav_start_button, ControlState::Normal);
    set_state(sav_stop_button, ControlState::Disabled);
    for (QWidget *control : std::initializer_list<QWidget *>{
             cont_x_range_cb, max_x_range_cb, ohms_cb, celsius_cb, custom_rb, autofill_rb})
        set_state(control, ControlState::Normal);
    menu_entry(gridlines_label)->setEnabled(true);
    menu_entry(default_label)->setEnabled(true);
    menu_entry(reset_label)->setEnabled(true);
    set_state(edit_names_cb, ControlState::Normal);
    if (edit_names.get()) {
        for (QLineEdit *name : name_entries())
            set_state(name, ControlState::Normal);
    }

    seed_display_buffer(t, pix_res, 4);
    if (ani) {
        ani->stop();
        ani->deleteLater();
        ani = nullptr;
    }
    configure_grid(grid_view, grid_line);
}
