#pragma once

#include <qcustomplot.h>

// The plot figure: 10 x 5 inches at 100 dots per inch is its natural size.
class Figure : public QCustomPlot
{
    Q_OBJECT
public:
    using QCustomPlot::QCustomPlot;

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
