// The main window's widgets: menus, the control panel and the plot area.
#include "usb_demo.h"

#include "figure.h"

#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

void UsbDemo::create_widgets() {
    auto *central = new QWidget(window);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    window->setCentralWidget(central);

    create_plot_area();
    grid->addWidget(dat_frame, 0, 1, 6, 1);

    window_logo_label = new QLabel(central);
    window_logo_label->setPixmap(window_logo);
    window_logo_label->setAccessibleName(QStringLiteral("Logo"));
    grid->addWidget(window_logo_label, 3, 0, Qt::AlignBottom | Qt::AlignHCenter);

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
    grid->setRowStretch(5, 1);
}

void UsbDemo::create_plot_area() {
    dat_frame = new QWidget(window);
    dat_frame->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(dat_frame);
    column->setContentsMargins(0, 0, 0, 0);

    fig = new Figure(dat_frame);
    fig->setBackground(Qt::white);
    fig->setAccessibleName(QStringLiteral("Plot"));
    column->addWidget(fig, 1);

    sub_fig = fig->axisRect();
    fig->xAxis->setLabel(QStringLiteral("Time (s)"));
    fig->yAxis->setLabel(QStringLiteral("Resistance (") + OHM + QStringLiteral(")"));
    fig->replot();
}
