#pragma once

#include <QString>
#include <utility>

class QGridLayout;
class QWidget;

// One placement in a grid: 1-based row and column as the layout tables give them, spans, the
// sides the widget sticks to ("nsew" letters; none centres it) and outer pads in pixels.
struct Cell
{
    int row = 1;
    int column = 1;
    int rowspan = 1;
    int columnspan = 1;
    QString sticky;
    std::pair<int, int> padx{0, 0};
    std::pair<int, int> pady{0, 0};
};

// Puts the widget into the grid cell inside a transparent holder that carries the pads.
void grid_place(QGridLayout *grid, QWidget *widget, const Cell &cell);

// Width of an entry or combo box that shows `chars` characters of its font.
int width_in_chars(const QWidget *widget, int chars);
