#pragma once

#include <qcustomplot.h>

// A channel's curve, drawn so that a jittering signal costs little more than a smooth one.
// A real sensor's counts jitter, and one wide polyline that zig-zags over a thousand points
// crosses itself at nearly every point, which makes stroking it with its joins hundreds of
// times slower than a straight line. Smooth (a still figure, a raster file), a solid curve is
// stroked segment by segment; unsmoothed (a live run), as one vertical run per pixel column.
// Other line styles and vector files (PDF) keep the one polyline.
class Curve : public QCPGraph
{
    Q_OBJECT
public:
    using QCPGraph::QCPGraph;

protected:
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;
};

// The pixels of `columns` (rectangles one or two pixels wide, as a live curve is filled) as
// rectangles along the pixel rows, each as tall as the rows above and below it allow: the same
// pixels, each in one rectangle only.
QVector<QRect> along_rows(const QVector<QRect> &columns);
