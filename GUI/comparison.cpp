// File › "Compare With...": a saved run beside the shown one, its alignment and its removal.
#include "comparison.h"

#include "board/data_file_loader.h"
#include "curve.h"
#include "dialogs.h"
#include "figure.h"
#include "usb_demo.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMouseEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Limits around [lo, hi] with 5 % of the span on each side, as the window's automatic ones.
QCPRange padded(double lo, double hi)
{
    // Equal limits still need a range with some width: 0 to 0 becomes -0.5 to 0.5, and 20 to 20
    // becomes 19 to 21. An ordinary span of 0 to 100 becomes -5 to 105.
    const double pad = hi > lo ? 0.05 * (hi - lo) : (lo == 0 ? 0.5 : std::abs(lo) * 0.05);
    return QCPRange(lo - pad, hi + pad);
}

} // namespace

Comparison::Comparison(UsbDemo &demo, std::shared_ptr<Dialogs> dialogs,
                       std::function<QCPLegend *(QCPAxisRect *)> legend_for, QObject *parent)
    : QObject(parent)
    , demo_(demo)
    , dialogs_(std::move(dialogs))
    , legend_for_(std::move(legend_for))
{
    // The label doubles as the action's object name, so an entry can be found by the same constant
    // that names it in the menu.
    const auto entry = [this](const QString &label, void (Comparison::*command)()) {
        auto *action = new QAction(label, this);
        action->setObjectName(label);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    compare_ = entry(COMPARE_ENTRY, &Comparison::choose);
    align_ = entry(ALIGN_ENTRY, &Comparison::align);
    reset_alignment_ = entry(RESET_ALIGNMENT_ENTRY, &Comparison::reset_alignment);
    remove_ = entry(REMOVE_ENTRY, &Comparison::remove);
    label_ = new QLabel;
    label_->setAccessibleDescription(QStringLiteral("Comparison"));
    label_->hide();
    connect(demo_.fig, &QCustomPlot::mousePress, this, &Comparison::clicked);
    // A curve's points depend on the width of its axes in pixels, so they are filled in after each
    // layout and not when draw() creates the curve.
    connect(demo_.fig, &QCustomPlot::afterLayout, this, &Comparison::outline);
    enable_entries();
}

Comparison::~Comparison() = default;

void Comparison::choose()
{
    const QString path = dialogs_->chooseOpenFile(
        demo_.window, QStringLiteral("Compare With"), demo_.initial_dir,
        {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("All Files (*.*)")});
    // An empty path means no file was chosen: a comparison already shown stays as it is.
    if (!path.isEmpty())
        compare_with(path);
}

bool Comparison::compare_with(const QString &path)
{
    // One loader, made at the first comparison, serves all later ones. Connecting here, and not at
    // each call, keeps loaded() from running several times for one read.
    if (!loader_) {
        loader_ = new DataFileLoader(this);
        connect(loader_, &DataFileLoader::loaded, this, &Comparison::loaded);
    }
    // A refused read returns before reading_ changes, so the status line goes on naming the file
    // already being read.
    if (!loader_->load(path))
        return false;
    reading_ = QFileInfo(path).fileName();
    say();
    return true;
}

void Comparison::loaded(const std::shared_ptr<LoadedRun> &loaded)
{
    // Cleared before any say() below, which would otherwise still announce the read as under way.
    reading_.clear();
    const QString name = QFileInfo(loaded->path).fileName();
    DataFileRead &read = loaded->read;
    // Neither a failed nor a cancelled read touches run_ or the curves, so an earlier comparison
    // survives it. A cancelled one ends without a popup, but compared(false) is still emitted for
    // whoever waits on it.
    if (loaded->cancelled || !read.ok) {
        if (!loaded->cancelled)
            demo_.error_popup(
                COMPARE_ERROR,
                read.line > 0
                    ? QStringLiteral("%1, line %2: %3.")
                          .arg(name, QString::number(read.line), read.error)
                    : QStringLiteral("Cannot read %1: %2.").arg(loaded->path, read.error));
        say();
        emit compared(false);
        return;
    }
    // The absolute path is the key recorded() stores under, so a log made in this launch finds its
    // calibration however its path was given. Without an entry the run gets no calibration from
    // here.
    const QString key = QFileInfo(loaded->path).absoluteFilePath();
    run_ = std::make_unique<ComparedRun>(std::move(read.contents), std::move(loaded->summary),
                                         logs_.contains(key) ? std::optional(logs_.value(key))
                                                             : std::nullopt);
    name_ = name;
    // An alignment under way ends here, because a point already picked belongs to the run just
    // replaced.
    step_ = Step::None;
    draw();
    demo_.fig->replot(QCustomPlot::rpQueuedReplot);
    demo_.update_statistics();
    emit compared(true);
}

void Comparison::align()
{
    if (!run_)
        return;
    // Also restarts an alignment that was waiting for its second click; the point picked before is
    // then overwritten.
    step_ = Step::Compared;
    say();
}

void Comparison::pick(double x)
{
    if (!run_ || step_ == Step::None)
        return;
    if (step_ == Step::Compared) {
        // The offset is taken off again so that the point is held in the run's own time. With an
        // offset of 2 s and the nearest point at 12 s on the axis, picked_ becomes 10 s.
        picked_ = run_->nearest_time(x) - run_->offset();
        step_ = Step::Shown;
        say();
        return;
    }
    // Back to None before shifted(), whose say() would otherwise repeat the prompt for the second
    // click.
    step_ = Step::None;
    run_->set_offset(aligned_offset(picked_, nearest_row_time(ShownRows(demo_.output()), x)));
    shifted();
}

void Comparison::clicked(QMouseEvent *event)
{
    if (step_ == Step::None)
        return;
    // A click outside every axes leaves the step as it is, so the user can simply click again. The
    // pixel position is converted by the bottom axis of the axes clicked, since split axes can
    // have different ranges.
    if (QCPAxisRect *rect = demo_.fig->axisRectAt(event->position()))
        pick(rect->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x()));
}

void Comparison::reset_alignment()
{
    if (!run_)
        return;
    step_ = Step::None;
    run_->set_offset(0.0);
    shifted();
}

void Comparison::shifted()
{
    // The X range stays, but moving the run brings other rows into it, so the Y range is fitted
    // again before the replot.
    fit_ranges();
    demo_.fig->layOut();
    demo_.fig->replot(QCustomPlot::rpQueuedReplot);
    demo_.update_statistics();
    say();
}

void Comparison::remove()
{
    // The curves and axes go before the run: outline() uses run_ without a check for each entry in
    // axes_, so axes_ must be empty whenever run_ is null.
    take_away();
    run_.reset();
    step_ = Step::None;
    demo_.fig->replot(QCustomPlot::rpQueuedReplot);
    demo_.update_statistics();
    say();
    enable_entries();
}

void Comparison::take_away()
{
    // The figure takes a removed curve out of its own legend only.
    for (const Drawn &drawn : std::as_const(drawn_)) {
        // The pointer turns null when the figure has already deleted the curve, as can happen when
        // the axes are built anew; there is nothing left to remove then.
        if (!drawn.graph)
            continue;
        if (drawn.legend)
            drawn.graph->removeFromLegend(drawn.legend);
        demo_.fig->removeGraph(drawn.graph);
    }
    drawn_.clear();
    axes_.clear();
}

QList<QCPGraph *> Comparison::curves() const
{
    QList<QCPGraph *> graphs;
    for (const Drawn &drawn : drawn_)
        if (drawn.graph)
            graphs << drawn.graph;
    return graphs;
}

void Comparison::draw()
{
    // Everything is rebuilt from nothing, so repeated calls do not pile up curves. When the run
    // cannot be shown in the current unit, the old curves are still gone and say() gives the
    // reason.
    take_away();
    if (run_ && run_->show_in(demo_.celsius.get())) {
        const QList<ObservableFlag *> flags = demo_.pixel_flags();
        const QString colours[] = {demo_.pix1_color, demo_.pix2_color, demo_.pix3_color,
                                   demo_.pix4_color};
        const bool noRows = demo_.output().empty();
        for (int k = 1; k <= 4; ++k) {
            // The channels the window lays out, each on its own channel's axes.
            if (!flags[k - 1]->get() || !(noRows || demo_.active_pixels_list.contains(k)))
                continue;
            // In the split layout each channel has its own axes, kept under its number as text;
            // otherwise all channels share one.
            QCPAxisRect *rect = demo_.split.get()
                                    ? demo_.sub_fig_dict.value(QString::number(k)).data()
                                    : demo_.sub_fig.data();
            if (!rect)
                continue;
            QCPGraph *graph = new Curve(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            graph->setName(run_->names().value(k - 1) + COMPARED);
            // One pixel wide: a wider dashed line is cut into dashes segment by segment, a
            // hundred times slower over a whole run's outline.
            graph->setPen(QPen(QColor(lighter_colour(colours[k - 1])), 1.0, Qt::DashLine));
            // An outline has at most two points per pixel column already.
            graph->setAdaptiveSampling(false);
            // QCustomPlot puts a new curve in its default legend unless told otherwise. That entry
            // is taken out first, so the curve is listed just in the legend the window chose.
            graph->removeFromLegend();
            QCPLegend *legend = legend_for_(rect);
            graph->addToLegend(legend);
            drawn_ << Drawn{graph, k, legend};
            // Curves on the same axes share one entry and its cache, so outline() asks once per
            // axes: one entry for four channels drawn together, four when they are split.
            if (std::none_of(axes_.cbegin(), axes_.cend(),
                             [rect](const auto &axes) { return axes->rect == rect; }))
                axes_ << std::make_shared<Axes>(Axes{rect, {}});
        }
        if (noRows) {
            // Nothing else frames the axes: they show the compared run whole.
            const auto [first, last] = run_->span();
            // A run from 0 to 200 s is framed from -10 to 210 s. This comes before fit_ranges(),
            // which takes its extremes from the X range set here.
            for (const auto &axes : std::as_const(axes_))
                axes->rect->axis(QCPAxis::atBottom)->setRange(padded(first, last));
        }
        fit_ranges();
        if (!drawn_.isEmpty())
            demo_.fig->layOut();
    }
    say();
    enable_entries();
}

void Comparison::outline()
{
    for (const auto &axes : std::as_const(axes_)) {
        QCPAxisRect *rect = axes->rect;
        // Axes that were deleted or have no width yet have no pixel columns to outline for.
        if (!rect || rect->width() <= 0)
            continue;
        const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
        const std::optional<Outline> drawn =
            run_->outline(axes->cache, x.lower, x.upper, rect->width());
        // Without a new outline the curves keep the points they have.
        if (!drawn)
            continue;
        // Channels count from 1 and the arrays from 0. The final true tells QCustomPlot that the
        // keys are already in ascending order, which skips its sort.
        for (const Drawn &curve : std::as_const(drawn_))
            if (curve.graph && curve.graph->keyAxis()->axisRect() == rect)
                curve.graph->setData(drawn->keys[std::size_t(curve.channel - 1)],
                                     drawn->values[std::size_t(curve.channel - 1)], true);
    }
}

void Comparison::fit_ranges()
{
    if (!run_ || !run_->shown() || !demo_.auto_y_range.get())
        return;
    const bool whole = demo_.whole_x_range.get();
    const bool noRows = demo_.output().empty();
    for (const auto &axes : std::as_const(axes_)) {
        QCPAxisRect *rect = axes->rect;
        // A view the user chose in Whole Run stays where it is.
        if (!rect || (whole && !noRows && !demo_.following(rect)))
            continue;
        const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
        // Just the rows within the visible X range count, so a peak outside the view does not
        // stretch the Y axis.
        const RunSummary::Stats stats = run_->extremes(x.lower, x.upper);
        // Starting from inverted infinities lets the first channel with rows set both limits. If
        // no channel has any, both stay infinite and the axes are left alone below.
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (const Drawn &drawn : std::as_const(drawn_)) {
            const ChannelStats &channel = stats[std::size_t(drawn.channel - 1)];
            if (drawn.graph && drawn.graph->keyAxis()->axisRect() == rect && channel.count > 0) {
                low = std::min(low, channel.min);
                high = std::max(high, channel.max);
            }
        }
        if (!std::isfinite(low) || !std::isfinite(high))
            continue;
        QCPAxis *values = rect->axis(QCPAxis::atLeft);
        if (noRows) {
            values->setRange(padded(low, high));
            continue;
        }
        // The shown run's range, widened with a margin on the side the compared curves pass.
        const QCPRange y = values->range();
        // With the shown run at 20 to 30 and the compared one at 18 to 25, both spans 18 to 30 and
        // pad is 0.6. The axis becomes 17.4 to 30: the upper side is not passed and gets no
        // margin. The existing range is never narrowed here.
        const QCPRange both(std::min(y.lower, low), std::max(y.upper, high));
        const double pad = 0.05 * both.size();
        values->setRange(low < y.lower ? both.lower - pad : both.lower,
                         high > y.upper ? both.upper + pad : both.upper);
    }
}

std::optional<StatisticsRow> Comparison::statistics_row(int channel, double lo, double hi) const
{
    // A channel without a drawn curve gets no row, so the table matches what the plot shows.
    if (!run_ || !run_->shown() ||
        std::none_of(drawn_.cbegin(), drawn_.cend(),
                     [channel](const Drawn &drawn) { return drawn.channel == channel; }))
        return std::nullopt;
    return StatisticsRow{run_->names().value(channel - 1) + COMPARED,
                         run_->stats(lo, hi)[std::size_t(channel - 1)]};
}

void Comparison::recorded(const QString &log, const std::optional<QStringList> &calibration)
{
    // A log made without a calibration is not stored. A log recorded again under the same path
    // replaces its earlier entry.
    if (calibration)
        logs_.insert(QFileInfo(log).absoluteFilePath(), *calibration);
}

void Comparison::say()
{
    // The first case that applies wins: a read under way hides the alignment prompts, and a prompt
    // hides the hidden-run notice. The shift carries its sign, as in +1.50 or -0.25.
    QString text;
    if (!reading_.isEmpty())
        text = QStringLiteral("Reading %1 to compare ...").arg(reading_);
    else if (!run_)
        text.clear();
    else if (step_ == Step::Compared)
        text = QStringLiteral("Align at Cursor: click a point of the compared run");
    else if (step_ == Step::Shown)
        text = QStringLiteral("Align at Cursor: click the point of the shown run it is to meet");
    else if (!run_->shown())
        text = QStringLiteral("Cannot convert the compared run %1 to %2 without a calibration of "
                              "its own: hidden until the units match again")
                   .arg(name_, demo_.celsius.get() ? DEGREE : OHM);
    else
        text = QStringLiteral("Compared with %1, shifted by %2 s")
                   .arg(name_, (run_->offset() >= 0 ? QStringLiteral("+") : QString()) +
                                   QString::number(run_->offset(), 'f', 2));
    label_->setText(text);
    // Without text the label is hidden, so it takes no room on the status line.
    label_->setVisible(!text.isEmpty());
}

void Comparison::enable_entries()
{
    // The entry that starts a comparison is left out, because it must work while there is no run.
    for (QAction *entry : {align_, reset_alignment_, remove_})
        entry->setEnabled(bool(run_));
}
