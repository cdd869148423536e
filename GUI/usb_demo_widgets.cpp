// The main window's layout: control column, plot area and logo.
#include "usb_demo.h"

#include "bindings.h"
#include "custom_toolbar.h"
#include "figure.h"
#include "grid_place.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QVBoxLayout>

// Lays out the main window as a grid, with the control panels and logo in the left column and the
// plot area beside them. create_plot_area has to run before dat_frame is added to the grid,
// because it creates that widget along with the figure and toolbar inside it. The list methods at
// the end gather the per-channel widgets and flags in channel order, so index 0 is channel 1 in
// each.
void UsbDemo::create_widgets()
{
    create_menus();

    auto *central = new QWidget(window);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    window->setCentralWidget(central);

    const auto padx = scale_padx(5, 0);
    grid_place(grid, create_data_export_panel(), {1, 1, 1, 1, "nsew", padx, scale_pady(10, 10)});
    grid_place(grid, create_pts_panel(), {2, 1, 1, 1, "nsew", padx});
    grid_place(grid, create_graph_options_panel(), {3, 1, 1, 1, "ew", padx, scale_pady(10, 0)});

    create_plot_area();
    // QGridLayout counts from 0 here: the plot takes the second column and spans rows 0 to 5, the
    // full height of the controls.
    grid->addWidget(dat_frame, 0, 1, 6, 1);

    window_logo_label = new QLabel;
    window_logo_label->setPixmap(window_logo);
    window_logo_label->setAccessibleName(QStringLiteral("Velmara logo"));
    grid_place(grid, window_logo_label, {4, 1, 1, 1, "s"});

    grid->setColumnStretch(1, 1);
    // Rows 3 and 5 share the spare height equally; row 5 holds no control, so half of it stays
    // below the logo.
    grid->setRowStretch(3, 1);
    grid->setRowStretch(5, 1);
}

void UsbDemo::create_plot_area()
{
    dat_frame = new QWidget(window);
    dat_frame->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(dat_frame);
    column->setContentsMargins(0, 0, 0, 0);

    fig = new Figure(dat_frame);
    fig->setBackground(Qt::white);
    // Each curve as one polyline: much cheaper for long curves, and dashes run on unbroken.
    fig->setPlottingHint(QCP::phFastPolylines, true);
    fig->setAccessibleName(QStringLiteral("Plot"));
    column->addWidget(fig, 1);
    auto *toolbar_row = new QHBoxLayout;
    column->addLayout(toolbar_row);
    toolbar = new CustomToolbar(fig, dat_frame);
    connect(toolbar, &CustomToolbar::saveRequested, this, &UsbDemo::save_figure);
    toolbar_row->addWidget(toolbar, 0, Qt::AlignHCenter);

    // The figure's default axes serve as the single layout's axes; the labels and grid are in
    // place before the first replot.
    sub_fig = fig->axisRect();
    fig->xAxis->setLabel(QStringLiteral("Time (s)"));
    fig->yAxis->setLabel(QStringLiteral("Resistance (") + OHM + QStringLiteral(")"));
    apply_grid(sub_fig);
    fig->replot();
}

QList<QLineEdit *> UsbDemo::name_entries() const
{
    return {pix_1_label, pix_2_label, pix_3_label, pix_4_label};
}

QList<QLineEdit *> UsbDemo::readout_entries() const
{
    return {pix_1_actual, pix_2_actual, pix_3_actual, pix_4_actual};
}

QList<QCheckBox *> UsbDemo::activate_buttons() const
{
    return {pix_1_set, pix_2_set, pix_3_set, pix_4_set};
}

QList<ObservableFlag *> UsbDemo::pixel_flags()
{
    return {&pix1, &pix2, &pix3, &pix4};
}
