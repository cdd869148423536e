#pragma once

#include <QString>
#include <qcustomplot.h>

// The curve looks the option boxes offer, mapped onto the plotting component.

// Marker codes "None", ".", "o", "s", "^", "+", "x".
QCPScatterStyle::ScatterShape scatter_shape(const QString &curve_marker);
QCPScatterStyle scatter_style(const QString &curve_marker, const QColor &colour);
// The same marker drawn once into a pixmap and stamped at every point: far cheaper on screen
// for long curves. Vector output (PDF) uses scatter_style.
QCPScatterStyle screen_scatter_style(const QString &curve_marker, const QColor &colour);

// Line styles of curves ("solid", "dotted", "dashed", "dashdot") and grids (also "none").
Qt::PenStyle pen_style(const QString &curve_style);

// The Marker and Style box items to their codes: "Triangle" -> "^", "Dashdot" -> "dashdot".
QString marker_code(const QString &item);
QString style_code(const QString &item);

// Style of a colour swatch: its check box filled with the channel's colour, ticked or not.
QString swatch_style_sheet(const QString &colour);
