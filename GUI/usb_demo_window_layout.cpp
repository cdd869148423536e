// The main window's layout: control column, plot area and logo.
#include "usb_demo.h"

#include "bindings.h"
#include "custom_toolbar.h"
#include "figure.h"
#include "grid_place.h"
#include "time_ticker.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The control column: where the window is too low for it (the fonts do not shrink with the
// screen), it scrolls vertically instead of squeezing its controls; where it fits, it takes
// exactly its natural width, and the scroll bar's width only while the bar shows.
class ControlColumn : public QScrollArea
{
public:
    explicit ControlColumn(QWidget *controls)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(controls);
        // The main window's background shows through, as behind a plain column.
        viewport()->setAutoFillBackground(false);
        controls->setAutoFillBackground(false);
        verticalScrollBar()->installEventFilter(this);
    }

    QSize sizeHint() const override
    {
        QSize size = widget()->sizeHint();
        if (verticalScrollBar()->isVisible())
            size.rwidth() += verticalScrollBar()->sizeHint().width();
        return size;
    }
    QSize minimumSizeHint() const override { return {sizeHint().width(), 0}; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == verticalScrollBar() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

void UsbDemo::create_widgets()
{
    create_broker_publishing();
    create_board_watching();
    create_menus();

    auto *central = new QWidget(window);
    auto *row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    window->setCentralWidget(central);

    auto *controls = new QWidget;
    auto *column = new QGridLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const auto padx = scale_padx(5, 0);
    grid_place(column, create_data_export_panel(), {1, 1, 1, 1, "nsew", padx, scale_pady(10, 10)});
    grid_place(column, create_pts_panel(), {2, 1, 1, 1, "nsew", padx});
    grid_place(column, create_graph_options_panel(), {3, 1, 1, 1, "ew", padx, scale_pady(10, 0)});

    window_logo_label = new QLabel;
    window_logo_label->setPixmap(window_logo);
    window_logo_label->setAccessibleName(QStringLiteral("Velmara logo"));
    grid_place(column, window_logo_label, {4, 1, 1, 1, "s"});
    // Rows 4 and 6 (the last one empty) share the height the panels leave.
    column->setRowStretch(3, 1);
    column->setRowStretch(5, 1);
    row->addWidget(new ControlColumn(controls));

    create_plot_area();
    row->addWidget(dat_frame, 1);

    // A screen reader announces a label by its text, which a name of its own would replace.
    board_status_label = new QLabel;
    board_status_label->setAccessibleDescription(QStringLiteral("Board status"));
    window->statusBar()->addWidget(board_status_label);
    alarm_status_label = new QLabel;
    alarm_status_label->setAccessibleDescription(QStringLiteral("Alarms"));
    alarm_status_label->setStyleSheet(QStringLiteral("color: %1;").arg(ALARM_RED));
    alarm_status_label->hide();
    window->statusBar()->addWidget(alarm_status_label);
    broker_status_label = new QLabel;
    broker_status_label->setAccessibleDescription(QStringLiteral("Broker"));
    broker_status_label->hide();
    window->statusBar()->addWidget(broker_status_label);
    data_status_label = new QLabel;
    data_status_label->setAccessibleDescription(QStringLiteral("Data status"));
    window->statusBar()->addPermanentWidget(data_status_label);
    create_run_markers();
    create_comparison();
}

void UsbDemo::create_plot_area()
{
    dat_frame = new QWidget(window);
    dat_frame->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(dat_frame);
    column->setContentsMargins(0, 0, 0, 0);

    fig = new Figure(dat_frame);
    fig->setBackground(Qt::white);
    fig->setAccessibleName(QStringLiteral("Plot"));
    column->addWidget(fig, 1);
    auto *toolbar_row = new QHBoxLayout;
    column->addLayout(toolbar_row);
    toolbar = new CustomToolbar(fig, dat_frame);
    connect(toolbar, &CustomToolbar::saveRequested, this, &UsbDemo::save_figure);
    toolbar_row->addWidget(toolbar, 0, Qt::AlignHCenter);

    sub_fig = fig->axisRect();
    make_time_axis(fig->xAxis, [this] { return shown_clock(); });
    fig->xAxis->setLabel(time_axis_label(fig->xAxis));
    fig->yAxis->setLabel(QStringLiteral("Resistance (") + OHM + QStringLiteral(")"));
    apply_grid(sub_fig);
    create_statistics();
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
