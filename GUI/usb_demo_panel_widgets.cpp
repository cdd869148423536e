// The control panel: "Data Export", "PTS Parameters" and "Graph Options".
#include "usb_demo.h"

#include "bindings.h"
#include "grid_place.h"
#include "plot_style.h"
#include "usb_d/utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

namespace {

// Rate slider positions are hundredths of a second.
constexpr int rate_slider_min = 10;
// The two ends stand for 0.10 s and 300.00 s.
constexpr int rate_slider_max = 30000;

QGroupBox *labelledFrame(const QString &title, QWidget *parent)
{
    auto *frame = new QGroupBox(title, parent);
    frame->setAccessibleName(title);
    return frame;
}

// The width is set from the finished widget, because width_in_chars takes the entry itself to
// measure chars characters.
QLineEdit *entry(const QString &text, const QString &name, int chars, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setAccessibleName(name);
    e->setFixedWidth(width_in_chars(e, chars));
    return e;
}

QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    return l;
}

// Pixels between a caption's text and a control beside it in the same cell.
constexpr int CAPTION_GAP = 6;

// The width a caption takes in the application's theme.
int caption_width(QLabel *caption)
{
    // Polishing applies the style and its font before the label is first shown; without it the
    // size hint could be measured with a different font from the one finally drawn.
    caption->ensurePolished();
    return caption->sizeHint().width();
}

// Passing the frame to the constructor installs the grid as the frame's layout, so this may be
// called once per frame. The panels count rows and columns from 1, which leaves row 0 and column 0
// empty and, with zero spacing, without width.
QGridLayout *gridOf(QWidget *frame)
{
    auto *grid = new QGridLayout(frame);
    grid->setSpacing(0);
    grid->setContentsMargins(4, 4, 4, 4);
    return grid;
}

} // namespace

// Builds the widgets and ties them to the observable members, which hold the actual settings. The
// panel is returned without a parent, so the caller has to put it in a layout or otherwise take
// ownership. The shared validator vcmd must already exist, as a null one would leave the rate
// entry unchecked.
QGroupBox *UsbDemo::create_data_export_panel()
{
    QGroupBox *panel = labelledFrame(QStringLiteral("Data Export"), nullptr);
    QGridLayout *grid = gridOf(panel);

    auto_save_cb = new QCheckBox(QStringLiteral("Auto Save Data"));
    bind(auto_save_cb, auto_save);
    // The clicked signal comes from user action and not from setChecked, so changing the flag in
    // code does not run auto_save_swap. That method reads the flag rather than the box, so the
    // binding has to bring the flag up to date before the click is delivered.
    connect(auto_save_cb, &QCheckBox::clicked, this, &UsbDemo::auto_save_swap);
    grid_place(grid, auto_save_cb, {1, 1, 1, 2, "w"});

    sav_directory_button = new QPushButton(QStringLiteral("  Select Directory  "));
    connect(sav_directory_button, &QPushButton::clicked, this, &UsbDemo::get_directory);
    grid_place(grid, sav_directory_button, {2, 1, 1, 2, "w"});

    sav_directory_entry = entry(QString(), QStringLiteral("Save directory"), 31, panel);
    bind(sav_directory_entry, sav_directory);
    // The path is not typed here: get_directory writes sav_directory, and the entry is bound to
    // that text.
    set_state(sav_directory_entry, ControlState::ReadOnly);
    grid_place(grid, sav_directory_entry, {3, 1, 1, 4, "w"});

    grid_place(grid, label(QStringLiteral("File name:"), panel), {4, 1, 1, 1, "w"});
    sav_file_entry = entry(DEFAULT_FILE_NAME, QStringLiteral("File name"), 20, panel);
    set_state(sav_file_entry, ControlState::ReadOnly);
    grid_place(grid, sav_file_entry, {4, 2, 1, 3, "w", {0, 0}, scale_pady(2, 0)});

    custom_rb = new QRadioButton(QStringLiteral("Custom"));
    autofill_rb = new QRadioButton(QStringLiteral("Autofill Filename"));
    // Both buttons share one text member, each standing for its own value. auto_save_swap compares
    // that text with "False" to decide whether the file name is editable, so the spelling must
    // stay the same in both places.
    bind(custom_rb, _autofill, QStringLiteral("False"));
    bind(autofill_rb, _autofill, QStringLiteral("True"));
    // These two handlers give the name entry the same states that auto_save_swap derives from
    // _autofill; a change to one rule needs the same change in the other.
    connect(custom_rb, &QRadioButton::clicked, this,
            [this] { set_state(sav_file_entry, ControlState::Normal); });
    connect(autofill_rb, &QRadioButton::clicked, this,
            [this] { set_state(sav_file_entry, ControlState::ReadOnly); });
    grid_place(grid, custom_rb, {5, 1, 1, 1, "w"});
    grid_place(grid, autofill_rb, {5, 2, 1, 1, "w"});

    grid_place(grid, label(QStringLiteral("Data Rate:"), panel), {6, 1, 1, 1, "w"});
    rate_slider = new QSlider(Qt::Horizontal);
    rate_slider->setAccessibleName(QStringLiteral("Data rate"));
    rate_slider->setRange(rate_slider_min, rate_slider_max);
    rate_slider->setFixedWidth(120);
    // Carries the rate text over to the slider. Text that is not a finite number, such as a
    // half-typed entry, leaves the slider where it was.
    const auto followRate = [this](const QString &text) {
        const std::optional<double> value = usb_d::parse_float(text);
        if (!value || !std::isfinite(*value))
            return;
        // Without the blocker, setValue would emit valueChanged and the handler below would
        // rewrite the text while the user is still typing it, turning "1" into "1.00".
        const QSignalBlocker quiet(rate_slider);
        // Clamping comes before rounding, so a huge number cannot overflow the integer: "500"
        // becomes 300.0 and then position 30000, while the text itself stays "500". Rounding
        // matters because 0.29 * 100.0 falls just below 29 and a plain cast would give 28.
        rate_slider->setValue(static_cast<int>(std::lround(
            std::clamp(*value, rate_slider_min / 100.0, rate_slider_max / 100.0) * 100.0)));
    };
    // The changed signal reports later changes, so the slider takes the present rate from one
    // direct call.
    followRate(rate.get());
    // The slider is the context object, so the connection ends with it and the lambda cannot run
    // on a deleted slider.
    connect(&rate, &ObservableText::changed, rate_slider, followRate);
    // The opposite direction: position 250 sets the text "2.50". The change that comes back
    // through followRate finds the slider already there and is silenced by the blocker, so the two
    // do not chase each other.
    connect(rate_slider, &QSlider::valueChanged, this,
            [this](int hundredths) { rate.set(QString::number(hundredths / 100.0, 'f', 2)); });
    grid_place(grid, rate_slider, {6, 2, 1, 1, "w", {0, 0}, scale_pady(2, 0)});

    rate_entry = entry(QString(), QStringLiteral("Data rate in seconds"), 6, panel);
    rate_entry->setAlignment(Qt::AlignCenter);
    // The line edit does not take ownership of the validator, which is also used by the axis limit
    // entries; it has to outlive its use in them.
    rate_entry->setValidator(vcmd);
    bind(rate_entry, rate);
    grid_place(grid, rate_entry, {6, 3, 1, 1, "w", {0, 0}, scale_pady(2, 0)});
    grid_place(grid, label(QStringLiteral("s"), panel), {6, 4, 1, 1, "w"});

    sav_start_button = new QPushButton(QStringLiteral("  Start Collecting Data  "));
    connect(sav_start_button, &QPushButton::clicked, this, &UsbDemo::beg_dat_col);
    grid_place(grid, sav_start_button, {7, 1, 1, 2, "w", {0, 0}, scale_pady(2, 0)});
    sav_stop_button = new QPushButton(QStringLiteral("  Stop Collecting Data  "));
    sav_stop_button->setEnabled(false);
    connect(sav_stop_button, &QPushButton::clicked, this, &UsbDemo::stop_data);
    grid_place(grid, sav_stop_button, {8, 1, 1, 2, "w"});

    // A row of its own: beside Auto Save its label would widen the panel and narrow the plot.
    resume_cb = new QCheckBox(QStringLiteral("Resume When the Board Returns"));
    bind(resume_cb, resume_when_back);
    grid_place(grid, resume_cb, {9, 1, 1, 4, "w"});
    return panel;
}

// Builds one row per channel: name, reading and activation box. The readings and names start
// read-only, and name_config switches the names according to edit_names. Like the export panel,
// this one is returned without a parent.
QGroupBox *UsbDemo::create_pts_panel()
{
    QGroupBox *panel = labelledFrame(QStringLiteral("PTS Parameters"), nullptr);
    QGridLayout *grid = gridOf(panel);

    edit_names_cb = new QCheckBox(QStringLiteral("Edit"));
    edit_names_cb->setAccessibleName(QStringLiteral("Edit channel names"));
    bind(edit_names_cb, edit_names);
    connect(edit_names_cb, &QCheckBox::clicked, this, &UsbDemo::name_config);
    grid_place(grid, edit_names_cb, {1, 1, 1, 1, "w", scale_padx(10, 10)});

    auto *actual = new QLabel;
    bind(actual, actual_text);
    grid_place(grid, actual, {1, 2, 1, 1, ""});
    grid_place(grid, label(QStringLiteral("Activate"), panel),
               {1, 3, 1, 1, "", scale_padx(15, 15)});

    // The arrays hold the addresses of the member pointers, so the loop can store each new widget
    // in its own member. Channel numbers run from 1 and array indexes from 0, and row 1 holds the
    // headings: channel 3 uses index 2 and row 4.
    QLineEdit **names[] = {&pix_1_label, &pix_2_label, &pix_3_label, &pix_4_label};
    QLineEdit **readouts[] = {&pix_1_actual, &pix_2_actual, &pix_3_actual, &pix_4_actual};
    QCheckBox **activates[] = {&pix_1_set, &pix_2_set, &pix_3_set, &pix_4_set};
    // Indexed below without a size check, so pixel_flags must return at least four flags, in
    // channel order.
    const QList<ObservableFlag *> flags = pixel_flags();
    for (int k = 1; k <= 4; ++k) {
        const QString &channel = DEFAULT_NAMES[k - 1];
        QLineEdit *name = entry(channel, QStringLiteral("PTS %1 name").arg(k), 7, panel);
        name->setAlignment(Qt::AlignCenter);
        set_state(name, ControlState::ReadOnly);
        grid_place(grid, name, {k + 1, 1, 1, 1, "w", scale_padx(10, 10)});
        *names[k - 1] = name;

        QLineEdit *readout =
            entry(QStringLiteral("0.0"), QStringLiteral("PTS %1 reading").arg(k), 7, panel);
        readout->setAlignment(Qt::AlignCenter);
        set_state(readout, ControlState::ReadOnly);
        grid_place(grid, readout, {k + 1, 2, 1, 1, ""});
        *readouts[k - 1] = readout;

        auto *activate = new QCheckBox;
        activate->setAccessibleName(QStringLiteral("Activate PTS %1").arg(k));
        bind(activate, *flags[k - 1]);
        // Activating or deactivating a channel goes through split_curves, which recounts the
        // channels and lays out the axes again, so a stacked layout gains or loses a row.
        connect(activate, &QCheckBox::clicked, this, &UsbDemo::split_curves);
        grid_place(grid, activate, {k + 1, 3, 1, 1, "", {scale_padx(15), 0}});
        *activates[k - 1] = activate;
    }
    return panel;
}

// The notebook takes ownership of the tabs as they are added, and their creation fills the member
// widgets that other methods use. Those members are therefore not usable before this has run.
QGroupBox *UsbDemo::create_graph_options_panel()
{
    options_frame = labelledFrame(QStringLiteral("Graph Options"), nullptr);
    QGridLayout *grid = gridOf(options_frame);
    grid->setColumnStretch(1, 1);

    options_notebook = new QTabWidget;
    options_notebook->setAccessibleName(QStringLiteral("Graph options"));
    options_notebook->addTab(create_axis_tab(), QStringLiteral("   Axis   "));
    options_notebook->addTab(create_curves_tab(), QStringLiteral("   Curves   "));
    options_notebook->addTab(create_limits_tab(), QStringLiteral("   Limits   "));
    grid_place(grid, options_notebook, {1, 1, 1, 1, "ew", {scale_padx(5), 0}});
    return options_frame;
}

// Stacks three frames for the time axis, the value axis and the units. The range boxes are
// ordinary check boxes in no exclusive group, so Qt does not clear one when another is ticked; a
// rule of that kind has to come from their click handlers.
QWidget *UsbDemo::create_axis_tab()
{
    auto *tab = new QWidget;
    QGridLayout *grid = gridOf(tab);
    const auto pady = scale_pady(0, 5);

    xaxis_frame = labelledFrame(QStringLiteral("Configure X Axis"), tab);
    QGridLayout *x = gridOf(xaxis_frame);
    cont_x_range_cb = new QCheckBox(QStringLiteral("Continuous Range"));
    bind(cont_x_range_cb, cont_x_range);
    connect(cont_x_range_cb, &QCheckBox::clicked, this, &UsbDemo::cont_range);
    grid_place(x, cont_x_range_cb, {1, 1, 1, 3, "nw", {0, 0}, pady});
    max_x_range_cb = new QCheckBox(QStringLiteral("Rolling Window"));
    bind(max_x_range_cb, max_x_range);
    connect(max_x_range_cb, &QCheckBox::clicked, this, &UsbDemo::rolling_range);
    grid_place(x, max_x_range_cb, {2, 1, 1, 3, "nw", {0, 0}, pady});
    // The ampersand makes the following letter a keyboard shortcut, which moves the focus to the
    // entry set as the label's buddy further down. Without the buddy the shortcut would lead
    // nowhere.
    max_x_label = new QLabel(QStringLiteral("   Ma&ximum   "));
    grid_place(x, max_x_label, {3, 1, 1, 1, "nw", {0, 0}, pady});
    max_x_entry =
        entry(DEFAULT_MAX_X, QStringLiteral("Rolling window in seconds"), 10, xaxis_frame);
    max_x_entry->setValidator(vcmd);
    set_state(max_x_entry, ControlState::ReadOnly);
    max_x_label->setBuddy(max_x_entry);
    grid_place(x, max_x_entry, {3, 2, 1, 1, "ne", {0, 0}, pady});
    max_x_sec_label = new QLabel(QStringLiteral("s"));
    grid_place(x, max_x_sec_label, {3, 3, 1, 1, "nw", scale_padx(5, 65)});
    whole_x_range_cb = new QCheckBox(QStringLiteral("Whole Run"));
    bind(whole_x_range_cb, whole_x_range);
    connect(whole_x_range_cb, &QCheckBox::clicked, this, &UsbDemo::choose_whole_run);
    grid_place(x, whole_x_range_cb, {4, 1, 1, 3, "nw", {0, 0}, pady});
    grid_place(grid, xaxis_frame, {1, 1, 1, 1, "nsew"});

    yaxis_frame = labelledFrame(QStringLiteral("Configure Y Axis"), tab);
    QGridLayout *y = gridOf(yaxis_frame);
    auto_y_range_cb = new QCheckBox(QStringLiteral("Auto Range"));
    bind(auto_y_range_cb, auto_y_range);
    connect(auto_y_range_cb, &QCheckBox::clicked, this, &UsbDemo::auto_range);
    grid_place(y, auto_y_range_cb, {1, 1, 1, 3, "nw", {0, 0}, pady});
    max_y_range_cb = new QCheckBox(QStringLiteral("Custom Range"));
    bind(max_y_range_cb, max_y_range);
    connect(max_y_range_cb, &QCheckBox::clicked, this, &UsbDemo::custom_range);
    grid_place(y, max_y_range_cb, {2, 1, 1, 1, "nw", {0, 0}, pady});
    max_y_range_button = new QPushButton(QStringLiteral(" Update Range "));
    max_y_range_button->setEnabled(false);
    connect(max_y_range_button, &QPushButton::clicked, this, &UsbDemo::update_y);
    grid_place(y, max_y_range_button, {2, 2, 1, 3, "nw", {0, 0}, pady});
    min_y_label = new QLabel(QStringLiteral("   Mi&nimum   "));
    grid_place(y, min_y_label, {3, 1, 1, 1, "nw", {0, 0}, pady});
    max_y_label = new QLabel(QStringLiteral("   Ma&ximum   "));
    grid_place(y, max_y_label, {4, 1, 1, 1, "nw", {0, 0}, pady});
    min_y_entry = entry(DEFAULT_MIN_Y, QStringLiteral("Y axis minimum"), 10, yaxis_frame);
    max_y_entry = entry(DEFAULT_MAX_Y, QStringLiteral("Y axis maximum"), 10, yaxis_frame);
    // Both limits get the same validator and start read-only, so they can be focused and copied
    // from but not edited until their state is changed.
    for (QLineEdit *limit : {min_y_entry, max_y_entry}) {
        limit->setValidator(vcmd);
        set_state(limit, ControlState::ReadOnly);
    }
    min_y_label->setBuddy(min_y_entry);
    max_y_label->setBuddy(max_y_entry);
    grid_place(y, min_y_entry, {3, 2, 1, 1, "ne", {0, 0}, pady});
    grid_place(y, max_y_entry, {4, 2, 1, 1, "ne", {0, 0}, pady});
    min_y_unit_label = new QLabel;
    // Bound rather than set once, so that the unit shown beside the limit can follow min_y_unit
    // when it changes.
    bind(min_y_unit_label, min_y_unit);
    grid_place(y, min_y_unit_label, {3, 3, 1, 1, "nw"});
    max_y_unit_label = new QLabel;
    bind(max_y_unit_label, max_y_unit);
    grid_place(y, max_y_unit_label, {4, 3, 1, 1, "nw"});
    grid_place(grid, yaxis_frame, {2, 1, 1, 1, "nsew"});

    units_frame = labelledFrame(QStringLiteral("Units"), tab);
    QGridLayout *u = gridOf(units_frame);
    ohms_cb = new QCheckBox(QStringLiteral("Ohms (") + OHM + QStringLiteral(")"));
    bind(ohms_cb, ohms);
    // The flag that was clicked goes first and the other unit second; the Temperature box passes
    // them the other way round. value_axis_label looks at ohms alone and takes false to mean
    // temperature, so the two flags must be kept opposite.
    connect(ohms_cb, &QCheckBox::clicked, this, [this] { change_units(ohms, celsius); });
    grid_place(u, ohms_cb, {1, 1, 1, 1, "nw", {0, 0}, pady});
    celsius_cb = new QCheckBox(QStringLiteral("Temperature (") + DEGREE + QStringLiteral(")"));
    bind(celsius_cb, celsius);
    connect(celsius_cb, &QCheckBox::clicked, this, [this] { change_units(celsius, ohms); });
    grid_place(u, celsius_cb, {1, 2, 1, 1, "nw", scale_padx(7, 7), pady});
    grid_place(grid, units_frame, {3, 1, 1, 1, "nsew"});
    return tab;
}

// Offers a colour per channel and one marker and one line style shared by the curves; draw_curves
// applies curve_marker and curve_style to each curve it draws.
QWidget *UsbDemo::create_curves_tab()
{
    auto *tab = new QWidget;
    QGridLayout *grid = gridOf(tab);

    configure_curve_frame = labelledFrame(QStringLiteral("Configure Curves"), tab);
    QGridLayout *c = gridOf(configure_curve_frame);
    split_cb = new QCheckBox(QStringLiteral(" Split Curves"));
    bind(split_cb, split);
    connect(split_cb, &QCheckBox::clicked, this, &UsbDemo::split_curves);
    grid_place(c, split_cb, {1, 1, 1, 1, "nsew", {scale_padx(4), 0}});
    // A label of 26 spaces shows nothing but gives the columns beside the Split Curves box a
    // minimum width.
    grid_place(c, label(QString(26, QLatin1Char(' ')), configure_curve_frame),
               {1, 2, 1, 2, "nsew"});

    QCheckBox **swatches[] = {&pix1_color_cb, &pix2_color_cb, &pix3_color_cb, &pix4_color_cb};
    ObservableFlag *ticks[] = {&pix1_cb, &pix2_cb, &pix3_cb, &pix4_cb};
    // These are copies taken while the tab is built, so a later colour change has to update the
    // swatch's style sheet as well as the member.
    const QString colours[] = {pix1_color, pix2_color, pix3_color, pix4_color};
    for (int k = 1; k <= 4; ++k) {
        auto *swatch = new QCheckBox(QStringLiteral("Pixel %1 Color").arg(k));
        swatch->setStyleSheet(swatch_style_sheet(colours[k - 1]));
        const QString title = QStringLiteral("Set Pixel %1 Curve Color").arg(k);
        // The title and k are captured by value because both change or vanish as the loop goes on;
        // a reference would be dangling by the time of the click.
        connect(swatch, &QCheckBox::clicked, this, [this, title, k] { set_curve_color(title, k); });
        bind(swatch, *ticks[k - 1]);
        grid_place(c, swatch, {k + 1, 1, 1, 2, "nsw"});
        *swatches[k - 1] = swatch;
    }

    // Both captions are made before either combo is placed, since the common shift needs the wider
    // of the two. With captions of 42 and 30 pixels and a scaled pad of 40, the shift is max(40,
    // 42 + 6) = 48, and both combos line up there.
    QLabel *marker_caption = label(QStringLiteral("Marker"), configure_curve_frame);
    QLabel *style_caption = label(QStringLiteral("Style"), configure_curve_frame);
    // Each combo shares its caption's cell, shifted right by a scaled pad; on a small screen the
    // scaled pad alone is narrower than the caption, so the shift never goes below its width.
    const int shift = std::max(
        scale_padx(65),
        std::max(caption_width(marker_caption), caption_width(style_caption)) + CAPTION_GAP);
    grid_place(c, marker_caption, {6, 1, 1, 1, "nsw"});
    marker_combo = new QComboBox;
    marker_combo->setAccessibleName(QStringLiteral("Marker"));
    marker_combo->addItems(markers);
    marker_combo->setFixedWidth(width_in_chars(marker_combo, 8) + 16);
    // The activated signal is sent when the user picks an item, even the current one again, and
    // not when code sets the index, so restoring a choice in code does not run the handler.
    connect(marker_combo, &QComboBox::activated, this, &UsbDemo::set_curve_marker);
    grid_place(c, marker_combo, {6, 1, 1, 1, "nsw", {shift, 0}});

    grid_place(c, style_caption, {7, 1, 1, 1, "nsw", {0, 0}, {scale_pady(7), 0}});
    style_combo = new QComboBox;
    style_combo->setAccessibleName(QStringLiteral("Style"));
    style_combo->addItems(linestyles);
    style_combo->setFixedWidth(width_in_chars(style_combo, 8) + 16);
    connect(style_combo, &QComboBox::activated, this, &UsbDemo::set_curve_style);
    grid_place(c, style_combo, {7, 1, 1, 1, "nsw", {shift, 0}, {scale_pady(7), 0}});

    c->setRowStretch(7, 1); // rows keep their natural height; the rest stays below
    grid_place(grid, configure_curve_frame, {1, 1, 1, 1, "nsew"});
    return tab;
}
