// The statistics table of the plot's view, and its copy as text.
#include "statistics_table.h"

#include "core/csv_text.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>

namespace {

// Column order is fixed by position: the first is the channel name, the last the row count, and
// those between line up with `values` in show_rows, one place to the left. A statistic added here
// needs its value at the matching place there.
const char *const headings[] = {"Channel", "Min", "Max", "Mean", "Std Dev", "Peak-to-Peak", "Rows"};
constexpr int column_count = int(std::size(headings));
// Two decimals more than the read-outs' one: spreads that read alike there differ here.
constexpr int decimals = 1 + 2;
// Where a cell keeps its number in full, for the copy.
constexpr int full_role = Qt::UserRole;

} // namespace

StatisticsTable::StatisticsTable(QWidget *parent)
    : QTableWidget(0, column_count, parent)
{
    setObjectName(QStringLiteral("statistics"));
    setAccessibleName(QStringLiteral("Statistics of the view"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // every row shows
    verticalHeader()->setVisible(false);
    verticalHeader()->setMinimumSectionSize(1); // the hidden row numbers need no room
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Called with no rows so that the headings and the fixed height are set before the first
    // statistics arrive.
    show_rows(QString(), {});
}

// Refills the table in place: cells already there are reused, and only rows new to the table get
// fresh ones. Headings are rebuilt on each call, since the unit sign may have changed.
void StatisticsTable::show_rows(const QString &unit_sign, const QList<StatisticsRow> &rows)
{
    QStringList labels;
    for (int c = 0; c < column_count; ++c) {
        const QString heading = QString::fromLatin1(headings[c]);
        // The name and the count have no unit.
        labels << (c == 0 || c == column_count - 1 || unit_sign.isEmpty()
                       ? heading
                       : QStringLiteral("%1 (%2)").arg(heading, unit_sign));
    }
    setHorizontalHeaderLabels(labels);
    setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const ChannelStats &stats = rows[r].stats;
        // In the order of headings 1 to 5, read as `values[c - 1]`: column 3, Mean, takes
        // `values[2]`.
        const double values[] = {stats.min, stats.max, stats.mean, stats.stddev(),
                                 stats.peak_to_peak()};
        for (int c = 0; c < column_count; ++c) {
            QTableWidgetItem *cell = item(r, c);
            if (!cell) {
                cell = new QTableWidgetItem;
                cell->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter
                                              : Qt::AlignRight | Qt::AlignVCenter);
                setItem(r, c, cell);
            }
            QString text, full;
            if (c == 0) {
                text = rows[r].channel;
            } else if (c == column_count - 1) {
                text = QString::number(stats.count);
            } else if (stats.count > 0) {
                text = QString::number(values[c - 1], 'f', decimals);
                full = QString::fromStdString(format_number(values[c - 1]));
            }
            if (cell->text() != text)
                cell->setText(text);
            // Stored even when empty: a reused cell whose channel now has no rows would otherwise
            // still copy its former number.
            cell->setData(full_role, full);
        }
    }
    // No taller than the headings and the rows' text need: the plot above keeps the rest.
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, sizeHintForRow(r));
    // The vertical header's length is the sum of the row heights, so this has to follow the loop
    // that sets them. The frame counts twice, for top and bottom.
    setFixedHeight(horizontalHeader()->sizeHint().height() + verticalHeader()->length() +
                   2 * frameWidth());
}

// Copies one rectangle that encloses the whole selection, so unselected cells inside it are copied
// too. Selecting row 0, column 1 and row 2, column 3 gives a heading line and three rows, each of
// columns 1 to 3.
QString StatisticsTable::selected_text() const
{
    int top = 0, bottom = rowCount() - 1, left = 0, right = column_count - 1;
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (!ranges.isEmpty()) {
        // The bounds start inside out, so the first range replaces all four.
        top = rowCount();
        bottom = -1;
        left = column_count;
        right = -1;
        for (const QTableWidgetSelectionRange &range : ranges) {
            top = std::min(top, range.topRow());
            bottom = std::max(bottom, range.bottomRow());
            left = std::min(left, range.leftColumn());
            right = std::max(right, range.rightColumn());
        }
    }
    QStringList lines;
    QStringList cells;
    for (int c = left; c <= right; ++c)
        cells << horizontalHeaderItem(c)->text();
    lines << cells.join(QLatin1Char('\t'));
    for (int r = top; r <= bottom; ++r) {
        cells.clear();
        for (int c = left; c <= right; ++c) {
            const QTableWidgetItem *cell = item(r, c);
            const QString full = cell ? cell->data(full_role).toString() : QString();
            // Names, counts and the blanks of a channel without rows have no full value, so their
            // shown text is used.
            cells << (!full.isEmpty() ? full : cell ? cell->text() : QString());
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Takes the copy key before the base class, which would copy just the current cell; other keys
// keep their usual table behaviour.
void StatisticsTable::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selected_text());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}
