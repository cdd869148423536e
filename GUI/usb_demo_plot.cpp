// The plot view: single and split layouts, the curves of a run, legends and axis limits.
#include "usb_demo.h"

#include "comparison.h"
#include "curve.h"
#include "figure.h"

#include "limit_alarms.h"
#include "plot_style.h"
#include "run_markers.h"
#include "time_ticker.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Limits around [lo, hi] with 5 % of the span added on each side, as automatic limits do.
QCPRange withMargins(double lo, double hi)
{
    // Infinite or NaN bounds, as can arise when no value was measured, would not give a usable
    // axis, so the range falls back to 0 to 1.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return QCPRange(0, 1);
    double span = hi - lo;
    // A single value or a constant curve has no span, and an axis needs one. A constant 10 gives
    // 9.5 to 10.5, a constant -20 gives -21 to -19 thanks to the absolute value, and a constant 0
    // gives -0.5 to 0.5, as 5 % of zero would still be empty.
    if (span == 0) {
        const double half = lo == 0 ? 0.5 : std::abs(lo) * 0.05;
        return QCPRange(lo - half, hi + half);
    }
    return QCPRange(lo - 0.05 * span, hi + 0.05 * span);
}

} // namespace

QString UsbDemo::value_axis_label() const
{
    return ohms.get() ? QStringLiteral("Resistance (") + OHM + QStringLiteral(")")
                      : QStringLiteral("Temperature (") + DEGREE + QStringLiteral(")");
}

// Empties the plot and forgets what pointed into it. Curves and items go first, while the axes
// they refer to still exist. Clearing the layout deletes the shared legend, so its pointer is
// reset for legend_for to build a new one. The outline maps are keyed by addresses that new
// objects may receive again, so stale entries must not survive.
void UsbDemo::clear_figure()
{
    fig->clearPlottables();
    fig->clearItems();
    fig->plotLayout()->clear();
    // Removes the emptied rows and columns, so that add_axes can count its rows from 0 again.
    fig->plotLayout()->simplify();
    single_legend_ = nullptr;
    curves_.clear();
    outlines_.clear();
    outlined_.clear();
    // New axes show the whole run and follow it.
    choosing_view_ = false;
    chosen_views_.clear();
}

// Appends one framed plot area in column 0 of the given row and leaves its ranges to the caller.
// Grid lines start hidden; lay_out_axes turns them on afterwards through apply_grid when asked to.
QCPAxisRect *UsbDemo::add_axes(int row, bool time_label, const QString &y_label)
{
    auto *rect = new QCPAxisRect(fig);
    fig->plotLayout()->addElement(row, 0, rect);
    // A box around the plot: the top and right axes show as plain lines.
    for (QCPAxis::AxisType side : {QCPAxis::atTop, QCPAxis::atRight}) {
        QCPAxis *axis = rect->axis(side);
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    QCPAxis *time = rect->axis(QCPAxis::atBottom);
    // The clock is handed over as a callback, so it is worked out when the axis asks for it and
    // not fixed at the moment the axes are made.
    make_time_axis(time, [this] { return shown_clock(); });
    time->setLabel(time_label ? time_axis_label(time) : QString());
    rect->axis(QCPAxis::atLeft)->setLabel(y_label);
    for (QCPAxis *axis : rect->axes())
        axis->grid()->setVisible(false);
    rect->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    rect->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    return rect;
}

// The flag is set before the axes are relabelled because shown_clock, which they consult, reads
// it.
void UsbDemo::show_clock_time(bool on)
{
    clock_time_ = on;
    for (QCPAxisRect *rect : fig->axisRects())
        relabel_time_axis(rect->axis(QCPAxis::atBottom));
    fig->replot();
}

// Yields no value while clock time is off or no row exists. Both arguments come from the same
// first row, so its wall-clock time and its elapsed time describe one instant.
std::optional<double> UsbDemo::shown_clock() const
{
    if (!clock_time_ || output().empty())
        return std::nullopt;
    return clock_origin(output().front().local_time_us, output().front().elapsed);
}

// Rebuilds the axes without curves. In split mode the channels are stacked in list order and only
// the lowest one carries the time label: for channels 1 and 3, row 0 is stored under "1" and row 1
// under "3". An empty list then gives no axes. Otherwise one area, sub_fig, serves the channels
// together.
void UsbDemo::lay_out_axes(const QList<int> &channels, const QString &y_label, bool with_grid)
{
    sub_fig_dict.clear();
    clear_figure();
    if (split.get()) {
        // The stacked axes share their left and right edges, so that their times line up.
        auto *column = fig->findChild<QCPMarginGroup *>();
        // The margin group is a child of the figure and outlives clear_figure, so it is found
        // again here; creating one each time would pile up unused groups with every layout.
        if (!column)
            column = new QCPMarginGroup(fig);
        for (qsizetype p = 0; p < channels.size(); ++p) {
            const bool bottom = p == channels.size() - 1;
            QCPAxisRect *rect = add_axes(static_cast<int>(p), bottom, y_label);
            rect->setMarginGroup(QCP::msLeft | QCP::msRight, column);
            sub_fig_dict.insert(QString::number(channels[p]), rect);
        }
    } else {
        sub_fig = add_axes(0, true, y_label);
    }
    for (QCPAxisRect *rect : fig->axisRects()) {
        if (with_grid)
            apply_grid(rect);
        // Fixed limits can be set at once, whereas automatic ones depend on the data and are set
        // when the curves are drawn.
        if (!auto_y_range.get())
            rect->axis(QCPAxis::atLeft)->setRange(min_y, max_y);
    }
}

// Keeps one graph per channel and reuses it as long as it sits on the requested axes; otherwise
// the old graph is removed and a new one made. The reference into curves_ creates the map entry on
// first use and receives the new graph.
QCPGraph *UsbDemo::curve_for(QCPAxisRect *rect, int channel)
{
    QPointer<QCPGraph> &graph = curves_[channel];
    if (graph && graph->keyAxis()->axisRect() == rect)
        return graph;
    if (graph)
        fig->removeGraph(graph);
    graph = new Curve(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    // QCustomPlot can enter a new graph in its default legend on its own; draw_curves puts it in
    // the legend of its axes instead.
    graph->removeFromLegend();
    outlined_.remove(graph); // a new curve may reuse a removed one's address
    return graph;
}

namespace {

// A tick adds one row to the display buffer and may drop the oldest: the curve follows with
// the same two steps instead of copying the whole buffer again. Rows before `first` (the seed
// row) are not drawn.
void followBuffer(QCPGraph *graph, const QList<double> &times, const QList<double> &values,
                  qsizetype first)
{
    QCPGraphDataContainer &data = *graph->data();
    const qsizetype n = times.size() - first;
    // The size test comes before the last point is read, so an empty graph is never dereferenced.
    // Two cases fit: a graph at times 1, 2, 3 with a buffer of 1, 2, 3, 4, and a full one at 1, 2,
    // 3, 4 with a buffer of 2, 3, 4, 5. In both, the graph's last key equals the buffer's last but
    // one.
    const bool oneRowOn = n >= 2 && data.size() >= n - 1 && data.size() <= n &&
                          (data.constEnd() - 1)->key == times[times.size() - 2];
    if (oneRowOn) {
        data.removeBefore(times[first]);
        data.add(QCPGraphData(times.last(), values.last()));
        // If the count or the first key still differs, the graph has drifted from the buffer and
        // the full copy below replaces it.
        if (data.size() == n && data.constBegin()->key == times[first])
            return;
    }
    // The final true promises ascending times, which lets QCustomPlot skip sorting.
    graph->setData(times.mid(first), values.mid(first), true);
}

} // namespace

// In split mode each plot area has a legend of its own in its inset layout, found again or created
// at the top left. Otherwise one legend is built on first use and shared until clear_figure drops
// it.
QCPLegend *UsbDemo::legend_for(QCPAxisRect *rect)
{
    if (split.get()) {
        for (int i = 0; i < rect->insetLayout()->elementCount(); ++i) {
            if (auto *legend = qobject_cast<QCPLegend *>(rect->insetLayout()->elementAt(i)))
                return legend;
        }
        auto *legend = new QCPLegend;
        rect->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignLeft);
        // The layer is looked up by name in the parent plot, which the legend gets by being added
        // to the layout; the order of these two calls matters.
        legend->setLayer(QStringLiteral("legend"));
        return legend;
    }
    if (single_legend_)
        return single_legend_;
    // Above the axes, centred, under the title "Legend", one column per curve.
    QCPLayoutGrid *layout = fig->plotLayout();
    // This pushes the axes down by one row, so it has to happen after add_axes has placed them by
    // row number.
    layout->insertRow(0);
    auto *box = new QCPLayoutGrid;
    layout->addElement(0, 0, box);
    layout->setRowStretchFactor(0, 0.001);
    box->addElement(0, 1, new QCPTextElement(fig, QStringLiteral("Legend")));
    single_legend_ = new QCPLegend;
    box->addElement(1, 1, single_legend_);
    // The box must have its three columns before three stretch factors are accepted. The empty
    // outer columns then take up the spare width equally and keep the legend in the middle.
    box->expandTo(2, 3);
    box->setColumnStretchFactors({1.0, 0.001, 1.0});
    single_legend_->setLayer(QStringLiteral("legend"));
    single_legend_->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    return single_legend_;
}

// Swaps the marker style of the existing curves without touching their data. The marker name comes
// from markers_, filled in draw_curves, and the colour from the pen. It does not replot, so the
// caller decides when the change is drawn.
void UsbDemo::use_vector_markers(bool vector)
{
    for (auto it = curves_.cbegin(); it != curves_.cend(); ++it) {
        QCPGraph *graph = it.value();
        if (!graph)
            continue;
        const QString marker = markers_.value(it.key());
        const QColor colour = graph->pen().color();
        graph->setScatterStyle(vector ? scatter_style(marker, colour)
                                      : screen_scatter_style(marker, colour));
    }
}

// Brings the graphs into line with the flags, the buffer or the run summary: it reuses or creates
// a graph for each channel to be shown, removes the rest, and then sets ranges, alarms, markers
// and legend. The axes must have been laid out and active_pixels counted beforehand. No replot is
// made here.
void UsbDemo::draw_curves(bool from_tick)
{
    const QList<ObservableFlag *> flags = pixel_flags();
    const QString colours[] = {pix1_color, pix2_color, pix3_color, pix4_color};
    const QString y_label = from_tick
                                ? (unit == OHM ? QStringLiteral("Resistance (") + OHM + ")"
                                               : QStringLiteral("Temperature (") + DEGREE + ")")
                                : value_axis_label();
    const Qt::PenStyle line = pen_style(curve_style);

    // The seed row was never measured: curves and automatic limits start at the first reading.
    const qsizetype first = disp_seeded_ ? 1 : 0;
    // A whole run's curves are drawn from the summary once the layout gives them their width.
    const bool whole = whole_x_range.get();
    QSet<QCPGraph *> drawn;
    QMap<QCPAxisRect *, std::pair<double, double>> valueSpan;
    QMap<QCPAxisRect *, QList<int>> wholeRun;
    int shown = 0;
    for (int k = 1; k <= 4; ++k) {
        // Data and labels are ordered by position in active_pixels_list, colours and flags by
        // channel number. With channels 1 and 3 recorded, channel 3 reads disp_data[1] and
        // labels[1] but colours[2].
        const qsizetype c = active_pixels_list.indexOf(k);
        const bool hasRows = whole ? !output().empty()
                                   : c >= 0 && c < disp_data.size() && disp_data[c].size() > first;
        if (!flags[k - 1]->get() || c < 0 || !hasRows)
            continue;
        QCPAxisRect *rect =
            split.get() ? sub_fig_dict.value(QString::number(k)).data() : sub_fig.data();
        if (!rect)
            continue;
        ++shown;
        QCPGraph *graph = curve_for(rect, k);
        // An outline has at most two points per pixel column already: sampling it again would
        // only add points.
        graph->setAdaptiveSampling(!whole);
        if (whole)
            wholeRun[rect] << k;
        else if (from_tick)
            followBuffer(graph, disp_time, disp_data[c], first);
        else
            graph->setData(disp_time.mid(first), disp_data[c].mid(first), true);
        graph->setName(labels.value(c));
        const QColor colour(colours[k - 1]);
        graph->setPen(QPen(colour, 1.5, line));
        graph->setScatterStyle(screen_scatter_style(curve_marker, colour));
        markers_[k] = curve_marker;
        QCPLegend *legend = legend_for(rect);
        if (!legend->hasItemWithPlottable(graph))
            graph->addToLegend(legend);
        drawn.insert(graph);

        if (!whole) {
            // A break where the board was away is not a value.
            std::optional<std::pair<double, double>> own;
            for (auto v = disp_data[c].cbegin() + first; v != disp_data[c].cend(); ++v)
                if (!std::isnan(*v))
                    own = own ? std::pair(std::min(own->first, *v), std::max(own->second, *v))
                              : std::pair(*v, *v);
            if (own) {
                // The first curve on these axes starts the span with its own extremes and later
                // ones widen it: 1 to 4 and 3 to 9 give 1 to 9. Axes whose curves hold only breaks
                // get no entry and keep their ranges.
                auto span = valueSpan.value(rect, *own);
                valueSpan.insert(
                    rect, {std::min(span.first, own->first), std::max(span.second, own->second)});
            }
        }

        if (from_tick) {
            // Each tick draws its axes afresh: labels of the current unit, no grid lines.
            const bool bottom = !split.get() || shown == active_pixels;
            QCPAxis *time = rect->axis(QCPAxis::atBottom);
            time->setLabel(bottom ? time_axis_label(time) : QString());
            rect->axis(QCPAxis::atLeft)->setLabel(y_label);
            for (QCPAxis *axis : rect->axes())
                axis->grid()->setVisible(false);
        }
    }

    // Drops the graphs of channels that were not drawn this time. The outline record is removed
    // before the graph is deleted, while the pointer is still valid, and erase supplies the next
    // iterator.
    for (auto it = curves_.begin(); it != curves_.end();) {
        if (it.value() && drawn.contains(it.value())) {
            ++it;
            continue;
        }
        if (it.value()) {
            outlined_.remove(it.value());
            fig->removeGraph(it.value());
        }
        it = curves_.erase(it);
    }
    if (single_legend_) {
        // With the columns-first fill order, wrapping at the number of active channels keeps the
        // entries in one row; max guards against a wrap of zero.
        single_legend_->setWrap(std::max(1, active_pixels));
        single_legend_->setVisible(active_pixels > 0 && !drawn.isEmpty());
    }
    for (auto it = valueSpan.cbegin(); it != valueSpan.cend(); ++it) {
        QCPAxisRect *rect = it.key();
        rect->axis(QCPAxis::atBottom)->setRange(withMargins(disp_time[first], disp_time.last()));
        QCPAxis *values = rect->axis(QCPAxis::atLeft);
        if (auto_y_range.get())
            values->setRange(withMargins(it.value().first, it.value().second));
        else
            values->setRange(min_y, max_y);
    }
    for (auto it = wholeRun.cbegin(); it != wholeRun.cend(); ++it)
        frame_whole_run(it.key(), it.value());
    limit_alarms->draw(fig, curves_, curve_colours());
    run_markers->draw();
    show_alarm_legend();
    // A tick's replot lays out and outlines; a redraw's curves are there at once.
    if (!wholeRun.isEmpty() && !from_tick)
        fig->layOut();
    if (comparison)
        comparison->fit_ranges();
}

// Fits the axes to the run from its first to its latest row, with the value limits taken over the
// listed channels. The channel list must not be empty when the limits are automatic, because its
// first element starts the search.
void UsbDemo::frame_whole_run(QCPAxisRect *rect, const QList<int> &channels)
{
    if (!following(rect) || output().empty())
        return; // a view the user chose stays where it is while the run goes on
    const double lo = output().front().elapsed;
    const double last = output().back().elapsed;
    // With a single row both ends would coincide, so the range is at least a thousandth of a
    // second wide.
    double hi = std::max(last, lo + 1e-3);
    QCPAxis *time = rect->axis(QCPAxis::atBottom);
    if (collecting && rect->width() > 0) {
        // Live, the right edge keeps one pixel column ahead of the latest row and moves only
        // when the run reaches it: until then the columns stay put and a tick redraws only the
        // last one.
        const double column = (last - lo) / rect->width();
        // For a run from 0 to 100 s on 500 pixels a column is 0.2 s, so the edge goes to 100.2. At
        // 100.1 s it stays; at 100.3 s it has been passed and moves to about 100.5. The upper
        // bound of two columns makes an edge left too far ahead snap back.
        const QCPRange shown = time->range();
        hi = shown.lower == lo && shown.upper >= last && shown.upper <= last + 2 * column
                 ? shown.upper
                 : std::max(last + column, hi);
    }
    time->setRange(lo, hi);
    QCPAxis *values = rect->axis(QCPAxis::atLeft);
    if (!auto_y_range.get()) {
        values->setRange(min_y, max_y);
        return;
    }
    const ShownRows rows = shown_rows();
    const RunSummary::Stats stats = run_summary().extremes(0, rows.size(), rows);
    double low = stats[channels.first() - 1].min;
    double high = stats[channels.first() - 1].max;
    for (const int k : channels) {
        low = std::min(low, stats[k - 1].min);
        high = std::max(high, stats[k - 1].max);
    }
    values->setRange(withMargins(low, high));
}

// Works in two passes: first each plot area gets an up-to-date outline for its visible range and
// pixel width, then each graph copies its channel from it. It needs laid-out axes, since the width
// decides the number of columns.
void UsbDemo::outline_curves()
{
    if (!whole_x_range.get() || output().empty())
        return;
    const ShownRows rows = shown_rows();
    QList<QCPAxisRect *> done;
    for (const QPointer<QCPGraph> &graph : std::as_const(curves_)) {
        QCPAxisRect *rect = graph ? graph->keyAxis()->axisRect() : nullptr;
        if (!rect || done.contains(rect))
            continue;
        const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
        // Areas with the same time range and width need the same columns, so stacked axes normally
        // share one outline and the summary is read once for them.
        const auto twin = std::find_if(done.cbegin(), done.cend(), [&](QCPAxisRect *other) {
            return other->axis(QCPAxis::atBottom)->range() == x && other->width() == rect->width();
        });
        std::shared_ptr<AxesOutline> &outline = outlines_[rect];
        if (twin != done.cend()) {
            outline = outlines_.value(*twin);
        } else {
            // An outline shared until now goes its own way.
            if (!outline || outline.use_count() > 1)
                outline = std::make_shared<AxesOutline>(outline ? *outline : AxesOutline{});
            // The serial moves on only when the cache reports a change, which lets the second pass
            // skip graphs that already hold this outline.
            if (outline->cache.update(run_summary(), rows, x.lower, x.upper, rect->width(),
                                      summary_generation_))
                outline->serial = ++outline_serial_;
        }
        done << rect;
    }
    for (auto it = curves_.cbegin(); it != curves_.cend(); ++it) {
        QCPGraph *graph = it.value();
        if (!graph)
            continue;
        const AxesOutline &outline = *outlines_.value(graph->keyAxis()->axisRect());
        if (outlined_.value(graph) == outline.serial)
            continue;
        const Outline &drawn = outline.cache.outline();
        const std::size_t k = std::size_t(it.key() - 1);
        graph->setData(drawn.keys[k], drawn.values[k], true);
        // Must follow setData, which replaces the points and with them the breaks added earlier.
        break_at_gaps(graph);
        outlined_.insert(graph, outline.serial);
    }
}

// Each break is the index of the first row after a gap. A NaN point halfway between it and the row
// before interrupts the line: rows at 10 s and 40 s get one at 25 s. Index 0 has no row before it
// and is skipped, as is an index past the last row.
void UsbDemo::break_at_gaps(QCPGraph *graph) const
{
    for (const std::size_t first : run_->breaks())
        if (first > 0 && first < output().size())
            graph->addData((output()[first - 1].elapsed + output()[first].elapsed) / 2,
                           std::numeric_limits<double>::quiet_NaN());
}

// Groups the existing curves by the axes they sit on, so that curves sharing axes are framed by
// their common extremes.
void UsbDemo::frame_whole_runs()
{
    if (!whole_x_range.get())
        return;
    QMap<QCPAxisRect *, QList<int>> channels;
    for (auto it = curves_.cbegin(); it != curves_.cend(); ++it)
        if (it.value())
            channels[it.value()->keyAxis()->axisRect()] << it.key();
    for (auto it = channels.cbegin(); it != channels.cend(); ++it)
        frame_whole_run(it.key(), it.value());
    if (comparison)
        comparison->fit_ranges();
}

// Returns false without changing anything when there is no whole run on show, so the caller can
// tell that the view was not reset. The chosen views are forgotten before framing because
// frame_whole_run leaves axes alone that are not following the run.
bool UsbDemo::go_home()
{
    if (!whole_x_range.get() || output().empty() || curves_.isEmpty())
        return false;
    choosing_view_ = false;
    chosen_views_.clear();
    frame_whole_runs();
    fig->replot();
    return true;
}

// Before the first row exists, the ticked flags alone count; afterwards a channel must also have
// been recorded. With 1, 2 and 4 ticked and 1 and 2 recorded, the result is 2, but 3 while there
// are no rows. The count is also stored for draw_curves.
int UsbDemo::count_active_pixels()
{
    const QList<ObservableFlag *> flags = pixel_flags();
    active_pixels = 0;
    for (int k = 1; k <= 4; ++k) {
        if (flags[k - 1]->get() && (active_pixels_list.contains(k) || output().empty()))
            ++active_pixels;
    }
    return active_pixels;
}

void UsbDemo::split_curves()
{
    count_active_pixels();
    QList<int> counting;
    const QList<ObservableFlag *> flags = pixel_flags();
    for (int k = 1; k <= 4; ++k) {
        // This must remain the same test as in count_active_pixels, or the number of stacked axes
        // would disagree with active_pixels, by which draw_curves finds the bottom one.
        if (flags[k - 1]->get() && (active_pixels_list.contains(k) || output().empty()))
            counting << k;
    }
    lay_out_axes(counting, value_axis_label(), true);
    // During a run the new axes are left without curves here; they fill when draw_curves next runs
    // for a tick.
    if (!collecting && !output().empty())
        draw_curves(false);
    if (comparison)
        comparison->draw();
    // One frame shows the new layout with its curves.
    fig->replot(QCustomPlot::rpQueuedReplot);
    update_statistics();
}

// Does nothing while collecting, so a running plot keeps its layout.
void UsbDemo::callback()
{
    if (!collecting)
        split_curves();
}
