#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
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
    // A button of another feature, after the navigation tools and in their style.
    void addButton(QToolButton *button);

    void home();
    void back();
    void forward();
    void setPanMode(bool on);
    void setZoomMode(bool on);
    // Where Home goes when the first view of the history is not the figure's home (a whole run
    // moves on as it grows): `home` shows it and answers true, for Home and for every Home
    // entry that Back or Forward reaches.
    void setHome(std::function<bool()> home) { home_ = std::move(home); }

signals:
    void saveRequested();
    // A press in Pan or Zoom mode: the user is about to choose a view.
    void navigationStarted();
    // The press has ended, or Back or Forward has shown a view other than Home: `moved` holds the
    // axes whose view the user chose, none after a click.
    void navigationEnded(const QList<QCPAxisRect *> &moved);
    // A view chosen by a drag, a zoom rectangle, Back or Forward has been drawn.
    void viewChosen();
    // Home has been drawn.
    void homeShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The X and Y ranges of every axes, top to bottom.
    using View = QList<std::pair<double, double>>;
    // A view of the history; a Home entry shows Home again when it is reached, which in a growing
    // whole run is not the view it had when it was recorded.
    struct Entry
    {
        View view;
        bool home = false;
    };
    static View viewOf(const QCPAxisRect *rect);
    View currentView() const;
    void applyView(const View &view);
    void showHome();
    void showViewAt(int position);
    bool historyFitsAxes() const;
    void startHistoryIfStale();
    void remember(const Entry &entry);
    // Back and Forward respond only where there is a view to go to.
    void updateHistoryTools();
    void showCoordinates(QPoint at);
    void updateMessage();

    Figure *canvas_;
    QList<QToolButton *> tools_;
    QLabel *message_;
    QString coordinates_;
    // The views seen by the axes shown now, the first one first; new axes start a new history.
    QList<QPointer<QCPAxisRect>> axes_;
    QList<Entry> history_;
    int position_ = -1;
    // While a press in Pan or Zoom mode lasts: each axes with its view when it began.
    std::optional<QList<std::pair<QPointer<QCPAxisRect>, View>>> pressed_;
    std::function<bool()> home_;
};
