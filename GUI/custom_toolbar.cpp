// The navigation toolbar under the plot: view history, pan, zoom and save.
#include "custom_toolbar.h"

#include "core/constants.h"
#include "figure.h"
#include "time_ticker.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

// The desktop theme's icon where there is one, our own drawing otherwise.
QIcon toolIcon(const char *themeName, const char *fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(fallback))));
}

// The coordinate of an axis at a pixel, to what one pixel resolves; a time axis writes it as
// its ticks do.
QString coordinateText(const QCPAxis *axis, double pixel)
{
    const double value = axis->pixelToCoord(pixel);
    const double step = std::abs(axis->pixelToCoord(pixel + 1) - value);
    if (const auto *ticker = dynamic_cast<const TimeTicker *>(axis->ticker().data()))
        return ticker->text(value, axis->range(), step);
    return QString::number(value, 'f', resolution_decimals(step));
}

} // namespace

CustomToolbar::CustomToolbar(Figure *canvas, QWidget *parent)
    : QWidget(parent)
    , canvas_(canvas)
{
    Q_INIT_RESOURCE(icons);
    setObjectName(QStringLiteral("toolbar"));
    setAccessibleName(QStringLiteral("Plot navigation"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#toolbar { background: %1; }"
                                 "QToolButton { background: #ffffff; border: 1px solid #c0c8d2;"
                                 " padding: 3px; margin: 2px; }"
                                 "QToolButton:checked { background: #dde6f0; }"
                                 "QLabel#message { background: #ffffff; color: black;"
                                 " border: 1px solid #c0c8d2; padding: 3px 6px; margin: 2px; }")
                      .arg(LIGHT_BLUE));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);

    struct Tool
    {
        const char *name, *tip, *theme, *icon;
        bool checkable;
    };
    const Tool table[] = {{"Home", "Home", "go-home", "home", false},
                          {"Back", "Back", "go-previous", "back", false},
                          {"Forward", "Forward", "go-next", "forward", false},
                          {"Pan", "Pan", "transform-move", "move", true},
                          {"Zoom", "Zoom", "zoom-select", "zoom_to_rect", true},
                          {"Save", "Save Figure As", "document-save", "filesave", false}};
    for (const Tool &t : table) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(t.name));
        button->setText(QString::fromLatin1(t.name));
        button->setToolTip(QString::fromLatin1(t.tip));
        button->setAccessibleName(QString::fromLatin1(t.tip));
        button->setIcon(toolIcon(t.theme, t.icon));
        button->setIconSize(QSize(22, 22));
        button->setCheckable(t.checkable);
        row->addWidget(button);
        tools_ << button;
    }
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setAccessibleName(QStringLiteral("Plot coordinates"));
    // Wide enough for a mode and two coordinates, so that the row keeps its width as they change.
    message_->setMinimumWidth(message_->fontMetrics().horizontalAdvance(
                                  QStringLiteral("Zoom   x=-0000.000  y=-0000.000")) +
                              16);
    row->addWidget(message_, 1);

    connect(tool("Home"), &QToolButton::clicked, this, &CustomToolbar::home);
    connect(tool("Back"), &QToolButton::clicked, this, &CustomToolbar::back);
    connect(tool("Forward"), &QToolButton::clicked, this, &CustomToolbar::forward);
    connect(tool("Pan"), &QToolButton::toggled, this, &CustomToolbar::setPanMode);
    connect(tool("Zoom"), &QToolButton::toggled, this, &CustomToolbar::setZoomMode);
    connect(tool("Save"), &QToolButton::clicked, this, &CustomToolbar::saveRequested);

    // A drag or a zoom rectangle starts from the view shown and ends in a new one, which is
    // recorded once the plot has applied it.
    const auto navigating = [this] {
        return tool("Pan")->isChecked() || tool("Zoom")->isChecked();
    };
    connect(canvas_, &QCustomPlot::mousePress, this, [this, navigating] {
        if (!navigating())
            return;
        startHistoryIfStale();
        pressed_.emplace();
        for (QCPAxisRect *rect : canvas_->axisRects())
            pressed_->append({rect, viewOf(rect)});
        emit navigationStarted();
    });
    // Every press that started a navigation ends it, whatever the modes are by then.
    connect(canvas_, &Figure::releaseHandled, this, [this] {
        if (!pressed_)
            return;
        startHistoryIfStale();
        // Compared with the press, not with the history: a view that follows a run has moved
        // on since it was recorded.
        QList<QCPAxisRect *> moved;
        for (const auto &[rect, view] : std::as_const(*pressed_))
            if (rect && viewOf(rect) != view)
                moved << rect;
        pressed_.reset();
        emit navigationEnded(moved);
        if (!moved.isEmpty()) {
            remember({currentView()});
            emit viewChosen();
        }
    });
    // New axes start without a history.
    connect(canvas_, &QCustomPlot::afterReplot, this, &CustomToolbar::updateHistoryTools);
    updateHistoryTools();

    canvas_->setMouseTracking(true);
    canvas_->installEventFilter(this);
    connect(canvas_, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent *event) { showCoordinates(event->pos()); });
}

bool CustomToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == canvas_ && event->type() == QEvent::Leave) {
        coordinates_.clear();
        updateMessage();
    }
    return QWidget::eventFilter(watched, event);
}

void CustomToolbar::showCoordinates(QPoint at)
{
    coordinates_.clear();
    // In the split layout, the coordinates of the axes under the cursor.
    for (const QCPAxisRect *rect : canvas_->axisRects()) {
        if (rect->rect().contains(at)) {
            coordinates_ = QStringLiteral("x=%1  y=%2")
                               .arg(coordinateText(rect->axis(QCPAxis::atBottom), at.x()),
                                    coordinateText(rect->axis(QCPAxis::atLeft), at.y()));
            break;
        }
    }
    updateMessage();
}

void CustomToolbar::updateMessage()
{
    QStringList parts;
    for (const char *mode : {"Pan", "Zoom"})
        if (tool(QString::fromLatin1(mode))->isChecked())
            parts << QString::fromLatin1(mode);
    if (!coordinates_.isEmpty())
        parts << coordinates_;
    message_->setText(parts.join(QStringLiteral("   ")));
}

void CustomToolbar::addButton(QToolButton *button)
{
    button->setParent(this);
    button->setIconSize(QSize(22, 22));
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->insertWidget(row->indexOf(message_), button);
}

QToolButton *CustomToolbar::tool(const QString &name) const
{
    for (QToolButton *button : tools_)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

CustomToolbar::View CustomToolbar::viewOf(const QCPAxisRect *rect)
{
    const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
    const QCPRange y = rect->axis(QCPAxis::atLeft)->range();
    return {std::make_pair(x.lower, x.upper), std::make_pair(y.lower, y.upper)};
}

CustomToolbar::View CustomToolbar::currentView() const
{
    View view;
    for (const QCPAxisRect *rect : canvas_->axisRects())
        view << viewOf(rect);
    return view;
}

bool CustomToolbar::historyFitsAxes() const
{
    const QList<QCPAxisRect *> rects = canvas_->axisRects();
    if (rects.size() != axes_.size())
        return false;
    for (qsizetype i = 0; i < rects.size(); ++i)
        if (axes_[i] != rects[i]) // a removed axes reads null
            return false;
    return true;
}

void CustomToolbar::startHistoryIfStale()
{
    if (!history_.isEmpty() && historyFitsAxes())
        return;
    axes_.clear();
    for (QCPAxisRect *rect : canvas_->axisRects())
        axes_ << rect;
    // The axes' first view is what Home shows.
    history_ = {{currentView(), true}};
    position_ = 0;
}

void CustomToolbar::remember(const Entry &entry)
{
    history_ = history_.mid(0, position_ + 1);
    history_ << entry;
    position_ = static_cast<int>(history_.size()) - 1;
    updateHistoryTools();
}

void CustomToolbar::updateHistoryTools()
{
    const bool fits = !history_.isEmpty() && historyFitsAxes();
    tool("Back")->setEnabled(fits && position_ > 0);
    tool("Forward")->setEnabled(fits && position_ + 1 < history_.size());
}

void CustomToolbar::applyView(const View &view)
{
    const QList<QCPAxisRect *> rects = canvas_->axisRects();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        rects[i]->axis(QCPAxis::atBottom)->setRange(view[2 * i].first, view[2 * i].second);
        rects[i]->axis(QCPAxis::atLeft)->setRange(view[2 * i + 1].first, view[2 * i + 1].second);
    }
    canvas_->replot();
}

void CustomToolbar::showHome()
{
    if (!home_ || !home_())
        applyView(history_.first().view);
    emit homeShown();
}

void CustomToolbar::showViewAt(int position)
{
    // Views recorded on axes that the figure no longer shows do not apply.
    if (position < 0 || position >= history_.size() || !historyFitsAxes())
        return;
    position_ = position;
    updateHistoryTools();
    if (history_[position].home) {
        showHome();
        return;
    }
    // Back or Forward to a view the user chose chooses it again, for every axes.
    applyView(history_[position].view);
    emit navigationEnded(canvas_->axisRects());
    emit viewChosen();
}

void CustomToolbar::home()
{
    startHistoryIfStale();
    showHome();
    // Home is a view of the history of its own: Back returns to the view before it.
    if (!history_[position_].home)
        remember({currentView(), true});
}

void CustomToolbar::back()
{
    showViewAt(position_ - 1);
}

void CustomToolbar::forward()
{
    showViewAt(position_ + 1);
}

void CustomToolbar::setPanMode(bool on)
{
    if (on)
        tool("Zoom")->setChecked(false);
    canvas_->setInteraction(QCP::iRangeDrag, on);
    updateMessage();
}

void CustomToolbar::setZoomMode(bool on)
{
    if (on)
        tool("Pan")->setChecked(false);
    canvas_->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
    updateMessage();
}
