// Markers in the window: made and wired, and the view moved to the one chosen in the list.
#include "usb_demo.h"

#include "custom_toolbar.h"
#include "figure.h"
#include "run_markers.h"

#include <QAction>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <qcustomplot.h>

// Puts run markers into the window and moves the plots to a chosen one. A single add action serves
// both the toolbar button and the View menu, and a jump requested by the markers object arrives in
// show_marker, which shifts the time axis of each axis rect that needs it.
void UsbDemo::create_run_markers()
{
    run_markers = new RunMarkers(fig, dialogs_, window, this);
    QAction *add = run_markers->add_action();
    add->setIcon(QIcon::fromTheme(QStringLiteral("bookmark-new"),
                                  QIcon(QStringLiteral(":/icons/marker.svg"))));
    options_notebook->addTab(run_markers->tab(), MARKERS_TAB);
    auto *button = new QToolButton;
    button->setDefaultAction(add);
    toolbar->addButton(button);
    const QList<QAction *> view_entries = view_menu->actions();
    // Inserts after the clock time entry. If that entry is last, value() gives null for the index
    // past the end, and insertAction then appends.
    view_menu->insertAction(
        view_entries.value(view_entries.indexOf(menu_entry(CLOCK_TIME_ENTRY)) + 1), add);
    menu_entries_.insert(ADD_MARKER_ENTRY, add);
    window->statusBar()->addWidget(run_markers->status_label());
    connect(run_markers, &RunMarkers::jumpRequested, this, &UsbDemo::show_marker);
    connect(run_markers, &RunMarkers::writeFailed, this,
            [this](const QString &path, const QString &error) {
                error_popup(AUTO_SAVE_ERROR,
                            QStringLiteral("Cannot append to %1 (%2); the markers stay in the "
                                           "window.")
                                .arg(path, error));
            });
}

void UsbDemo::show_marker(double elapsed)
{
    const bool whole = whole_x_range.get();
    for (QCPAxisRect *rect : fig->axisRects()) {
        QCPAxis *time = rect->axis(QCPAxis::atBottom);
        QCPRange shown = time->range();
        // A whole run that follows shows every marker: the view closes in on the one chosen.
        if (whole && following(rect))
            shown.upper = shown.lower + shown.size() / 10;
        else if (shown.contains(elapsed))
            continue;
        // Centres the marker and keeps the width. For a followed whole run from 0 to 600 and a
        // marker at 500, the width shrinks to 60 and the view becomes 470 to 530. Near the start
        // the lower end can fall below zero.
        time->setRange(elapsed - shown.size() / 2, elapsed + shown.size() / 2);
        if (whole && !chosen_views_.contains(rect))
            chosen_views_ << rect; // until Home
    }
    fig->replot();
    update_statistics();
}
