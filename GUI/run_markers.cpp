// A run's markers: made, listed, drawn and kept beside the run's file.
#include "run_markers.h"

#include "board/run.h"
#include "core/csv_text.h"
#include "core/time_axis.h"
#include "dialogs.h"
#include "marker_lines.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// The markers as the tab lists them: time of day, elapsed time and note, in time order.
class MarkersModel : public QAbstractTableModel
{
public:
    // The vector is shared with RunMarkers, which changes it directly; the model notices nothing
    // until reset() is called.
    MarkersModel(std::shared_ptr<const std::vector<Marker>> markers, QObject *parent)
        : QAbstractTableModel(parent)
        , markers_(std::move(markers))
    {}

    // To be called after each change of the shared vector, so that views read the row count and
    // the cells afresh.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        // The list is flat: a valid parent is a marker, and a marker has no rows below it.
        return parent.isValid() ? 0 : int(markers_->size());
    }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 3; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(markers_->size()))
            return {};
        const Marker &marker = (*markers_)[std::size_t(index.row())];
        // The list shows the time of day; its tip, the date and time as the file has them.
        const QString stamp = QString::fromStdString(format_timestamp(marker.local_time_us));
        // The tip of the other columns is the note with its line breaks, which the cell itself
        // shows as spaces.
        if (role == Qt::ToolTipRole)
            return index.column() == 0 ? stamp : marker.note;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            // Skips 11 characters, a ten-character date and its separator, and takes the next
            // eight, hh:mm:ss.
            return stamp.mid(11, 8);
        case 1:
            return time_text(marker.elapsed, time_form(0.0, marker.elapsed), 0.1);
        default:
            return note_line(marker.note);
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const QStringList titles{QStringLiteral("Time"), QStringLiteral("Elapsed"),
                                        QStringLiteral("Note")};
        return titles.value(section);
    }

private:
    std::shared_ptr<const std::vector<Marker>> markers_;
};

// The model, and later the marker lines, hold a share of markers_. The vector must therefore be
// changed in place; pointing markers_ at a new one would leave them showing the old markers.
RunMarkers::RunMarkers(QCustomPlot *plot, std::shared_ptr<Dialogs> dialogs, QWidget *window,
                       QObject *parent)
    : QObject(parent)
    , plot_(plot)
    , dialogs_(std::move(dialogs))
    , window_(window)
    , add_action_(new QAction(ADD_MARKER_ENTRY, this))
    , status_(new QLabel)
    , model_(new MarkersModel(markers_, this))
{
    add_action_->setObjectName(ADD_MARKER_ENTRY);
    add_action_->setShortcut(QKeySequence(Qt::Key_M));
    add_action_->setToolTip(
        QStringLiteral("Add Marker (M): a line at the latest row, with a note"));
    connect(add_action_, &QAction::triggered, this, [this] { add_marker(); });

    status_->setAccessibleDescription(QStringLiteral("Markers"));
    status_->hide();

    // A right click on an axes offers a marker at the time under the cursor.
    plot_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QCPAxisRect *rect = plot_->axisRectAt(at);
        if (!rect || !run_ || run_->rows().empty())
            return;
        // The time is worked out before the menu opens, because the axis may move on with new rows
        // while the menu is up.
        const double elapsed = rect->axis(QCPAxis::atBottom)->pixelToCoord(at.x());
        QMenu menu(plot_);
        const QAction *here = menu.addAction(ADD_MARKER_HERE_ENTRY);
        // exec() returns null when the menu is dismissed, which never equals `here`. It also runs
        // an event loop, so the run may be gone by then; add_marker_at() checks again.
        if (menu.exec(plot_->mapToGlobal(at)) == here)
            add_marker_at(elapsed);
    });
}

RunMarkers::~RunMarkers()
{
    // The label was made without a parent. If a window took it over and has already destroyed it,
    // the pointer is null and the delete does nothing.
    delete status_.data();
}

QLabel *RunMarkers::status_label() const
{
    return status_;
}

// The first call builds the tab; later calls return the same widget and ignore `parent`.
QWidget *RunMarkers::tab(QWidget *parent)
{
    if (tab_)
        return tab_;
    tab_ = new QWidget(parent);
    auto *column = new QVBoxLayout(tab_);
    list_ = new QTreeView(tab_);
    list_->setAccessibleName(QStringLiteral("Markers"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setModel(model_);
    list_->header()->setStretchLastSection(true);
    list_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    list_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The list takes the height the other tabs give the notebook, and never asks for more.
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    column->addWidget(list_, 1);
    auto *row = new QHBoxLayout;
    auto *add = new QToolButton(tab_);
    add->setDefaultAction(add_action_);
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(add);
    auto *hint = new QLabel(QStringLiteral("or right-click the plot"), tab_);
    row->addWidget(hint, 1);
    column->addLayout(row);

    const auto jump = [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < int(markers_->size()))
            emit jumpRequested((*markers_)[std::size_t(index.row())].elapsed);
    };
    // The view gets its selection model from setModel(), so this connection has to come after it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, jump);
    // Choosing the row that is already current does not change the current row; activating it
    // still jumps, so the user can return to a marker after moving the plot.
    connect(list_, &QTreeView::activated, this, jump);
    return tab_;
}

void RunMarkers::set_run(Run &run)
{
    if (run_)
        disconnect(run_, nullptr, this, nullptr);
    run_ = &run;
    // Reset and every new run or file replace the run: its markers go with it.
    connect(&run, &QObject::destroyed, this, &RunMarkers::forget);
}

void RunMarkers::attach(Run &run)
{
    forget();
    set_run(run);
}

// Shows a saved run with the markers kept beside its file. forget() has to come first, as it
// clears the path and the markers that are set here.
void RunMarkers::open(Run &run, const QString &data_path)
{
    forget();
    set_run(run);
    opened_path_ = data_path;
    MarkersRead read = read_markers(markers_path(data_path));
    // The drawing and add() search by time, so the file's order cannot be relied on. The stable
    // sort leaves markers with equal times in the order the file has them.
    std::stable_sort(read.markers.begin(), read.markers.end(),
                     [](const Marker &a, const Marker &b) { return a.elapsed < b.elapsed; });
    // The text is made while `read` is still whole; the next statement moves its markers out.
    status_->setText(markers_fault_text(QFileInfo(markers_path(data_path)).fileName(), read));
    *markers_ = std::move(read.markers);
    status_->setVisible(!status_->text().isEmpty());
    model_->reset();
    draw();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Back to the state without a run. Markers still waiting to be written are dropped too, so they
// cannot end up in the next run's file. Nothing is redrawn here, but the line items share the
// emptied vector and show no markers at the next replot.
void RunMarkers::forget()
{
    run_ = nullptr;
    opened_path_.clear();
    pending_.clear();
    failure_said_ = false;
    markers_->clear();
    // The window may have destroyed the label before this runs, as a run can end while the window
    // closes.
    if (status_) {
        status_->clear();
        status_->hide();
    }
    model_->reset();
}

// An opened file comes before the run's own log. The result is empty for a run without either, and
// write_pending() then holds the markers back.
QString RunMarkers::file() const
{
    if (!opened_path_.isEmpty())
        return markers_path(opened_path_);
    return run_ && run_->has_log() ? markers_path(run_->log_path()) : QString();
}

// Uses the run's latest row, or the last stored one when there is no latest. Returns false when no
// marker was made, be it for want of rows or because the note was cancelled.
bool RunMarkers::add_marker()
{
    if (!run_)
        return false;
    const std::optional<SampleRow> &latest = run_->latest();
    if (latest)
        return add_marker_at(latest->elapsed);
    return !run_->rows().empty() && add_marker_at(run_->rows().back().elapsed);
}

bool RunMarkers::add_marker_at(double elapsed)
{
    if (!run_ || run_->rows().empty() || !std::isfinite(elapsed))
        return false;
    // The local time of the nearest row, moved on by the difference.
    const std::deque<SampleRow> &rows = run_->rows();
    auto after = std::lower_bound(rows.cbegin(), rows.cend(), elapsed,
                                  [](const SampleRow &row, double t) { return row.elapsed < t; });
    // lower_bound gives the first row at or after the time, or the end when the time lies past the
    // last row. It steps back when there is no such row or the one before is nearer. With rows at
    // 10 and 12 s, 10.5 s gives row 12 first, then row 10, as 0.5 < 1.5; at 11 s the tie stays
    // with 12.
    if (after == rows.cend() ||
        (after != rows.cbegin() && elapsed - (after - 1)->elapsed < after->elapsed - elapsed))
        --after;
    // For 10.5 s and the row at 10 s this adds 500000 µs; a time before the first row gives a
    // negative difference. It is computed before the dialog, since rows may arrive while that is
    // open and would invalidate the iterator.
    const qint64 local = after->local_time_us + std::llround((elapsed - after->elapsed) * 1e6);
    const std::optional<QString> note =
        dialogs_->askText(window_, ADD_MARKER_ENTRY,
                          QStringLiteral("Note for the marker at %1:")
                              .arg(time_text(elapsed, time_form(0.0, elapsed), 0.1)));
    // The run may have been replaced while the note was typed.
    if (!note || !run_)
        return false;
    add({local, elapsed, *note});
    return true;
}

void RunMarkers::add(const Marker &marker)
{
    const auto at =
        std::upper_bound(markers_->begin(), markers_->end(), marker.elapsed,
                         [](double t, const Marker &other) { return t < other.elapsed; });
    // Placed behind markers of the same time, so the vector stays sorted and equal times keep the
    // order in which they were made.
    markers_->insert(at, marker);
    pending_.push_back(marker);
    write_pending();
    model_->reset();
    draw();
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Appends the waiting markers to the file, in the order they were made and not by time. Without a
// path they stay pending, and after a failed write as well, so the next add() or draw() tries
// again.
void RunMarkers::write_pending()
{
    const QString path = file();
    if (path.isEmpty() || pending_.empty())
        return;
    const FileResult appended = append_markers(path, pending_);
    if (appended.ok) {
        pending_.clear();
        return;
    }
    // exchange() returns the former value, so the signal goes out at the first failure alone;
    // forget() rearms it for the next run.
    if (!std::exchange(failure_said_, true))
        emit writeFailed(path, appended.error);
}

// Brings the line items in step with the plot's axes: an item whose axes still exist is kept, axes
// without one get a new item, and the rest are removed. To be called again whenever the axes have
// changed.
void RunMarkers::draw()
{
    // A run given a log since the last marker (Auto Save turned on) takes the markers made before.
    write_pending();
    QList<QPointer<MarkerLines>> kept;
    for (QCPAxisRect *rect : plot_->axisRects()) {
        const auto found = std::find_if(lines_.cbegin(), lines_.cend(),
                                        [rect](const QPointer<MarkerLines> &lines) {
                                            return lines && lines->clipAxisRect() == rect;
                                        });
        // The new item registers itself with the plot, which owns it from then on. lines_ holds
        // guarded pointers because the plot can delete its items on its own.
        kept << (found != lines_.cend() ? found->data() : new MarkerLines(plot_, rect, markers_));
    }
    for (const QPointer<MarkerLines> &lines : std::as_const(lines_))
        if (lines && !kept.contains(lines))
            plot_->removeItem(lines);
    lines_ = kept;
}

// Leaves out items the plot has deleted since the last draw(), so the result holds no null
// pointers.
QList<MarkerLines *> RunMarkers::lines() const
{
    QList<MarkerLines *> shown;
    for (const QPointer<MarkerLines> &lines : lines_)
        if (lines)
            shown << lines;
    return shown;
}
