#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <utility>

class Figure;
class QCPAxisRect;
class QLabel;
class QToolButton;

// The navigation toolbar under the plot: Home, Back, Forward (a history of the views of the
// axes), Pan and Zoom (drag modes), Save, and a message area with the active mode and the
// coordinates under the cursor.
class CustomToolbar : public QWidget
{
    Q_OBJECT
public:
    CustomToolbar(Figure *canvas, QWidget *parent);

    QToolButton *tool(const QString &name) const;
    QList<QToolButton *> tools() const { return tools_; }

    void home();
    void back();
    void forward();
    void setPanMode(bool on);
    void setZoomMode(bool on);
    // Where Home goes when the first view of the history is not the figure's home (a whole run
    // moves on as it grows): `home` shows it and answers true, and the history starts there.
    void setHome(std::function<bool()> home) { home_ = std::move(home); }

signals:
    void saveRequested();
    // A press in Pan or Zoom mode: the user is about to choose a view.
    void navigationStarted();
    // A view chosen by a drag, a zoom rectangle, Back or Forward has been drawn.
    void viewChosen();
    // The press ended without moving the view (a click in Pan or Zoom mode).
    void viewKept();
    // Home has been drawn.
    void homeShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The X and Y ranges of every axes, top to bottom.
    using View = QList<std::pair<double, double>>;
    View currentView() const;
    void showViewAt(int position);
    bool historyFitsAxes() const;
    void startHistoryIfStale();
    void rememberView();
    void showCoordinates(QPoint at);
    void updateMessage();

    Figure *canvas_;
    QList<QToolButton *> tools_;
    QLabel *message_;
    QString coordinates_;
    // The views seen by the axes shown now, the first one first; new axes start a new history.
    QList<QPointer<QCPAxisRect>> axes_;
    QList<View> history_;
    int position_ = -1;
    std::function<bool()> home_;
};
