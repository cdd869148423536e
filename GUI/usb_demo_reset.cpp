// Reset to Default and Reset.
#include "usb_demo.h"

#include "bindings.h"
#include "figure.h"
#include "plot_style.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

void UsbDemo::default_config()
{
    // Back to ohms through the board; when that cannot happen the unit stays as it is.
    bool unitSwitched = true;
    if (celsius.get()) {
        ohms.set(1);
        change_units(ohms, celsius);
        unitSwitched = !celsius.get();
    }
    for (ObservableFlag *flag : pixel_flags())
        flag->set(1);
    swap_checkbuttons(grid_solid, {&grid_none, &grid_dashed, &grid_dashdot, &grid_dotted});
    if (unitSwitched)
        swap_checkbuttons(ohms, {&celsius});
    swap_checkbuttons(cont_x_range, {&max_x_range});
    swap_checkbuttons(auto_y_range, {&max_y_range});
    const std::pair<QLineEdit *, const char *> texts[] = {
        {max_x_entry, "60"}, {min_y_entry, "90.0"}, {max_y_entry, "200.0"}};
    for (const auto &[entry, text] : texts) {
        replace_text(entry, QString::fromLatin1(text));
        set_state(entry, ControlState::ReadOnly);
    }
    grid_line = QStringLiteral("solid");
    grid_view = QStringLiteral("both");
    swap_checkbuttons(view_both, {&view_x, &view_y});
    fig->setBackground(Qt::white);

    QCheckBox *swatches[] = {pix1_color_cb, pix2_color_cb, pix3_color_cb, pix4_color_cb};
    const QString defaults[] = {PANTONE541, DARK_GRAY, MAGENTA, YELLOW};
    for (int k = 0; k < 4; ++k)
        swatches[k]->setStyleSheet(swatch_style_sheet(defaults[k]));
    marker_combo->setCurrentIndex(0);
    style_combo->setCurrentIndex(0);
    curve_marker = QStringLiteral("None");
    curve_style = QStringLiteral("solid");
    pix1_color = PANTONE541;
    pix2_color = DARK_GRAY;
    pix3_color = MAGENTA;
    pix4_color = YELLOW;

    split.set(0);
    split_curves();

    auto_save.set(1);
    disable_entries(auto_save, {sav_directory_button});
    replace_text(sav_file_entry, QStringLiteral("PTS_Data"));
    set_state(sav_file_entry, ControlState::ReadOnly);
    _autofill.set(QStringLiteral("True"));
    rate.set(QStringLiteral("0.25"));
    set_state(rate_slider, ControlState::Normal);
    set_state(rate_entry, ControlState::Normal);
    set_state(max_y_range_button, ControlState::Disabled);
}

void UsbDemo::clear()
{
    default_config();

    sub_fig_dict.clear();
    clear_figure();
    sub_fig = add_axes(0, QStringLiteral("Time (s)"), value_axis_label());
    configure_grid(grid_view, grid_line);
    fig->replot();

    for (QLineEdit *readout : readout_entries())
        replace_text(readout, QStringLiteral("0.0"));
    output.clear();
    const QList<QLineEdit *> names = name_entries();
    for (int k = 1; k <= 4; ++k) {
        replace_text(names[k - 1], QStringLiteral("PTS %1").arg(k));
        set_state(names[k - 1], ControlState::ReadOnly);
    }
    edit_names.set(0);
    menu_entry(QStringLiteral("Save Figure As...   Ctrl+Shift+s"))->setEnabled(false);
    menu_entry(QStringLiteral("Save Data As...      Ctrl+s"))->setEnabled(false);
}
