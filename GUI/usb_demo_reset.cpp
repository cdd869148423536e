// Reset to Default and Reset.
#include "usb_demo.h"

#include "bindings.h"
#include "comparison.h"
#include "figure.h"
#include "plot_style.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

// Puts the controls back to their start values and, for a full reset, empties the figure, the
// read-outs and the run as well. While degrees are shown, default_config first goes through
// change_units, whose answer from the board may come after the call has returned; reset_defaults
// then sets flags, fields and boxes, and the caller's callback runs last. clear hands over its own
// work as that callback, so it follows the defaults on either path.
void UsbDemo::default_config(const std::function<void()> &then)
{
    // Back to ohms through the board; when that cannot happen the unit stays as it is.
    if (celsius.get()) {
        ohms.set(1);
        // celsius is read once the answer is in: a failed switch has turned it on again by then,
        // so reset_defaults gets false and leaves the unit boxes alone.
        change_units(ohms, celsius, [this, then] {
            reset_defaults(!celsius.get());
            if (then)
                then();
        });
        // The callback does the rest; going on here would reset before the switch has ended.
        return;
    }
    reset_defaults(true);
    if (then)
        then();
}

void UsbDemo::reset_defaults(bool unit_switched)
{
    for (ObservableFlag *flag : pixel_flags())
        flag->set(1);
    swap_checkbuttons(grid_solid, {&grid_none, &grid_dashed, &grid_dashdot, &grid_dotted});
    if (unit_switched)
        swap_checkbuttons(ohms, {&celsius});
    swap_checkbuttons(cont_x_range, {&max_x_range, &whole_x_range});
    swap_checkbuttons(auto_y_range, {&max_y_range});
    const std::pair<QLineEdit *, QString> texts[] = {
        {max_x_entry, DEFAULT_MAX_X}, {min_y_entry, DEFAULT_MIN_Y}, {max_y_entry, DEFAULT_MAX_Y}};
    for (const auto &[entry, text] : texts) {
        replace_text(entry, text);
        set_state(entry, ControlState::ReadOnly);
    }
    grid_line = DEFAULT_GRID_LINE;
    grid_view = DEFAULT_GRID_VIEW;
    swap_checkbuttons(view_both, {&view_x, &view_y});
    fig->setBackground(Qt::white);

    QCheckBox *swatches[] = {pix1_color_cb, pix2_color_cb, pix3_color_cb, pix4_color_cb};
    QString *colors[] = {&pix1_color, &pix2_color, &pix3_color, &pix4_color};
    for (int k = 0; k < 4; ++k) {
        *colors[k] = DEFAULT_COLORS[k];
        swatches[k]->setStyleSheet(swatch_style_sheet(DEFAULT_COLORS[k]));
    }
    marker_combo->setCurrentIndex(0);
    style_combo->setCurrentIndex(0);
    curve_marker = DEFAULT_MARKER;
    curve_style = DEFAULT_STYLE;

    split.set(0);
    split_curves();

    auto_save.set(1);
    disable_entries(auto_save, {sav_directory_button});
    replace_text(sav_file_entry, DEFAULT_FILE_NAME);
    set_state(sav_file_entry, ControlState::ReadOnly);
    _autofill.set(QStringLiteral("True"));
    rate.set(DEFAULT_RATE);
    set_state(rate_slider, ControlState::Normal);
    set_state(rate_entry, ControlState::Normal);
    set_state(max_y_range_button, ControlState::Disabled);
}

void UsbDemo::clear()
{
    default_config([this] {
        comparison->remove();
        sub_fig_dict.clear();
        clear_figure();
        sub_fig = add_axes(0, true, value_axis_label());
        configure_grid(grid_view, grid_line);
        fig->replot();

        // "0.0" is the text that finish_unit_switch takes for no reading and leaves unconverted.
        for (QLineEdit *readout : readout_entries())
            replace_text(readout, QStringLiteral("0.0"));
        // An empty Run takes the last one's place, not a null pointer, because methods such as
        // show_watched_run go through run_ without testing it.
        run_ = std::make_unique<Run>(RunPlan{}, std::deque<SampleRow>{}, RunSummary{});
        rebuild_summary();
        update_statistics();
        // None is neither Log nor Unlogged, so the simulated mark and the missed periods are
        // cleared too.
        set_data_status(DataStatus::Kind::None, {});
        const QList<QLineEdit *> names = name_entries();
        for (int k = 1; k <= 4; ++k) {
            replace_text(names[k - 1], DEFAULT_NAMES[k - 1]);
            set_state(names[k - 1], ControlState::ReadOnly);
        }
        edit_names.set(0);
        menu_entry(SAVE_FIGURE_ENTRY)->setEnabled(false);
        menu_entry(SAVE_DATA_ENTRY)->setEnabled(false);
    });
}
