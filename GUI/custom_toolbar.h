#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

#include <utility>

class QCustomPlot;
class QToolButton;
class QCPRange;

// The navigation toolbar under the plot: Home, Back, Forward (a history of the views of the
// axes), Pan and Zoom (drag modes) and Save.
class CustomToolbar : public QWidget
{
    Q_OBJECT
public:
    CustomToolbar(QCustomPlot *canvas, QWidget *parent);

    QToolButton *tool(const QString &name) const;
    QList<QToolButton *> tools() const { return tools_; }

    void home();
    void back();
    void forward();
    void setPanMode(bool on);
    void setZoomMode(bool on);

signals:
    void saveRequested();

private:
    // The X and Y ranges of every axes, top to bottom.
    using View = QList<std::pair<double, double>>;
    View currentView() const;
    void showView(const View &view);
    void rememberView();

    QCustomPlot *canvas_;
    QList<QToolButton *> tools_;
    QList<View> history_;
    int position_ = -1;
};
