#pragma once

#include <QImage>
#include <qcustomplot.h>

// A curve's ink is what changes in the drawn figure when that curve is hidden: grid lines,
// legends and the other curves are in both pictures.

inline QImage drawn_figure(QCustomPlot *figure)
{
    return figure->toPixmap().toImage();
}

inline QImage drawn_without(QCustomPlot *figure, QCPAbstractPlottable *curve)
{
    curve->setVisible(false);
    const QImage without = drawn_figure(figure);
    curve->setVisible(true);
    return without;
}

// Whether the curve inks a pixel of column x from pixel row top to bottom.
inline bool has_ink(const QImage &with, const QImage &without, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; ++y)
        if (with.valid(x, y) && with.pixel(x, y) != without.pixel(x, y))
            return true;
    return false;
}
