#pragma once

#include <qcustomplot.h>

// The plot figure: 10 x 5 inches at 100 dots per inch is its natural size.
class Figure : public QCustomPlot
{
    Q_OBJECT
public:
    explicit Figure(QWidget *parent = nullptr)
        : QCustomPlot(parent)
    {
        // The overlay holds only the zoom rectangle and a saved figure's watermarks: a buffer
        // of its own would be cleared and composed onto the window at every tick for nothing.
        layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
        // A pan or zoom drag redraws at every mouse move: the curves follow it unsmoothed.
        setNoAntialiasingOnDrag(true);
    }

    // While a run is live its ticks draw the curves without antialiasing, as live plotters do
    // while they scroll: several times cheaper on a jittering signal. A still figure, and every
    // file written, is antialiased.
    void setLive(bool live) { setNotAntialiasedElements(live ? QCP::aePlottables : QCP::aeNone); }
    bool live() const { return notAntialiasedElements().testFlag(QCP::aePlottables); }

    // Lays the axes out now, as a replot would first: what depends on their size can be drawn.
    void layOut() { updateLayout(); }

    static constexpr int width_px = 1000;
    static constexpr int height_px = 500;

    QSize sizeHint() const override { return {width_px, height_px}; }
    QColor backgroundColor() const { return mBackgroundBrush.color(); }

signals:
    // A mouse button was released and the plot has handled it: a zoom rectangle or a drag
    // has changed the axes' ranges by now.
    void releaseHandled();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QCustomPlot::mouseReleaseEvent(event);
        emit releaseHandled();
    }
};
