// Exclusive check-box groups, control states that follow a check box, and grid lines.
#include "usb_demo.h"

#include "figure.h"

#include "bindings.h"
#include "plot_style.h"
#include "usb_d/utils.h"

#include <QLineEdit>
#include <QPushButton>

#include <qcustomplot.h>

#include <cmath>

namespace {

// Grid lines on the time axis ("x"), the value axis ("y") or both, in one line style.
void styleGrid(QCPAxisRect *rect, const QString &axis, const QString &grid_line)
{
    const QPen pen(QColor(0xb0, 0xb0, 0xb0), 0, pen_style(grid_line));
    const std::pair<QCPAxis::AxisType, const char *> axes[] = {{QCPAxis::atBottom, "x"},
                                                               {QCPAxis::atLeft, "y"}};
    for (const auto &[type, name] : axes) {
        QCPGrid *grid = rect->axis(type)->grid();
        grid->setPen(pen);
        grid->setZeroLinePen(Qt::NoPen); // the line at zero looks like every other line
        grid->setVisible(axis == QLatin1String("both") || axis == QLatin1String(name));
    }
}

} // namespace

bool UsbDemo::swap_checkbuttons(ObservableFlag &button,
                                std::initializer_list<ObservableFlag *> rest)
{
    bool result = true;
    if (!button.get()) {
        button.set(1);
        result = false;
    }
    for (ObservableFlag *other : rest)
        other->set(0);
    return result;
}

void UsbDemo::disable_entries(ObservableFlag &button, std::initializer_list<QWidget *> entries,
                              ObservableFlag *partner)
{
    if (partner)
        swap_checkbuttons(button, {partner});
    for (QWidget *entry : entries)
        set_state(entry, button.get() ? ControlState::Normal : ControlState::ReadOnly);
}

void UsbDemo::apply_grid(QCPAxisRect *rect)
{
    styleGrid(rect, grid_view, grid_line);
}

void UsbDemo::configure_grid(const QString &axis, const QString &type)
{
    const QMap<QString, ObservableFlag *> styleMarks{{"none", &grid_none},
                                                     {"solid", &grid_solid},
                                                     {"dashed", &grid_dashed},
                                                     {"dashdot", &grid_dashdot},
                                                     {"dotted", &grid_dotted}};
    const QMap<QString, ObservableFlag *> axisMarks{
        {"x", &view_x}, {"y", &view_y}, {"both", &view_both}};
    const auto setMark = [](const QMap<QString, ObservableFlag *> &marks, const QString &chosen,
                            const QString &current) {
        ObservableFlag *mark = marks.value(chosen);
        if (!mark)
            return;
        if (current == chosen) {
            mark->set(1);
            return;
        }
        mark->set(1);
        for (ObservableFlag *other : marks)
            if (other != mark)
                other->set(0);
    };

    bool changed = false;
    const QList<ObservableFlag *> flags = pixel_flags();
    for (int k = 1; k <= 4; ++k) {
        if (!flags[k - 1]->get())
            continue;
        QCPAxisRect *target =
            split.get() ? sub_fig_dict.value(QString::number(k)).data() : sub_fig.data();
        if (!target)
            continue;
        if (!type.isEmpty()) {
            styleGrid(target, QStringLiteral("both"), type);
            setMark(styleMarks, type, grid_line);
            grid_line = type;
        }
        if (!axis.isEmpty()) {
            styleGrid(target, axis, grid_line);
            setMark(axisMarks, axis, grid_view);
            grid_view = axis;
        }
        changed = true;
    }
    if (changed)
        fig->replot();
}

void UsbDemo::auto_range()
{
    if (!auto_y_range.get())
        auto_y_range.set(1);
    disable_entries(max_y_range, {min_y_entry, max_y_entry, max_y_range_button}, &max_y_range);
    set_state(max_y_range_button, ControlState::Disabled);
    callback();
}

void UsbDemo::custom_range()
{
    disable_entries(max_y_range, {min_y_entry, max_y_entry, max_y_range_button}, &auto_y_range);
    set_state(max_y_range_button, ControlState::Normal);
    update_y();
}

void UsbDemo::cont_range()
{
    if (!cont_x_range.get())
        cont_x_range.set(1);
    disable_entries(max_x_range, {max_x_entry}, &max_x_range);
    leave_whole_run();
}

void UsbDemo::rolling_range()
{
    disable_entries(max_x_range, {max_x_entry}, &cont_x_range);
    leave_whole_run();
}

void UsbDemo::choose_whole_run()
{
    if (!collecting) {
        whole_range();
        return;
    }
    // The other two choices stay locked: the box alone goes to Whole Run and back to the
    // choice the run started with (a run started in Whole Run stays in it).
    if (whole_x_range.get()) {
        cont_x_range.set(0);
        max_x_range.set(0);
        chosen_views_.clear();
    } else {
        run_x_choice_->set(1);
    }
    // Drawn now, not at the next reading, which may be minutes away.
    draw_curves(false);
    fig->replot(QCustomPlot::rpQueuedReplot);
    update_statistics();
}

void UsbDemo::leave_whole_run()
{
    if (!whole_x_range.get())
        return;
    // The last run was drawn whole: it is drawn from the display buffer again.
    whole_x_range.set(0);
    callback();
}

bool UsbDemo::update_y()
{
    if (error)
        return false;
    // A limit that is not a finite number falls back to its default in ohms; in degrees the
    // field is emptied and nothing is applied.
    const auto readLimit = [this](QLineEdit *entry,
                                  const QString &fallback) -> std::optional<double> {
        const std::optional<double> value = usb_d::parse_float(entry->text());
        if (value && std::isfinite(*value))
            return value;
        replace_text(entry, QString());
        if (!ohms.get())
            return std::nullopt;
        replace_text(entry, fallback);
        return usb_d::parse_float(fallback);
    };
    const std::optional<double> low = readLimit(min_y_entry, DEFAULT_MIN_Y);
    if (!low)
        return false;
    const std::optional<double> high = readLimit(max_y_entry, DEFAULT_MAX_Y);
    if (!high)
        return false;
    if (*low == *high) {
        error_popup(Y_RANGE_EQUAL);
        return false;
    }
    if (*low > *high) {
        error_popup(Y_RANGE_REVERSED);
        return false;
    }
    min_y = *low;
    max_y = *high;
    callback();
    return true;
}
