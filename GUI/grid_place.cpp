// Placing a widget in a grid layout as the layout tables give it.
#include "grid_place.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Works out each axis on its own from the letters. For example "ew" sets no horizontal flag, so
// the widget fills the width, and centres it vertically; "nw" puts it in the top left corner.
Qt::Alignment alignmentFor(const QString &sticky)
{
    const bool n = sticky.contains(QLatin1Char('n'));
    const bool s = sticky.contains(QLatin1Char('s'));
    const bool e = sticky.contains(QLatin1Char('e'));
    const bool w = sticky.contains(QLatin1Char('w'));
    Qt::Alignment alignment;
    // No flag on an axis lets the widget fill that axis.
    if (w && !e)
        alignment |= Qt::AlignLeft;
    else if (e && !w)
        alignment |= Qt::AlignRight;
    else if (!e && !w)
        alignment |= Qt::AlignHCenter;
    if (n && !s)
        alignment |= Qt::AlignTop;
    else if (s && !n)
        alignment |= Qt::AlignBottom;
    else if (!n && !s)
        alignment |= Qt::AlignVCenter;
    return alignment;
}

} // namespace

void grid_place(QGridLayout *grid, QWidget *widget, const Cell &cell)
{
    auto *holder = new QWidget(grid->parentWidget());
    auto *box = new QVBoxLayout(holder);
    // The pads are pairs of left and right, and of top and bottom, while the margins go left, top,
    // right, bottom.
    box->setContentsMargins(cell.padx.first, cell.pady.first, cell.padx.second, cell.pady.second);
    box->setSpacing(0);
    widget->setParent(holder);
    box->addWidget(widget, 1, alignmentFor(cell.sticky));
    // The tables count from 1 and QGridLayout from 0, so row 1, column 1 becomes cell 0, 0.
    grid->addWidget(holder, cell.row - 1, cell.column - 1, cell.rowspan, cell.columnspan);
}

// With a zero 7 pixels wide, 20 characters give 7 * 20 + 10 = 150 pixels.
int width_in_chars(const QWidget *widget, int chars)
{
    return widget->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 10;
}
