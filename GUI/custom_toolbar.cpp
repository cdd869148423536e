#include "custom_toolbar.h"

#include "core/constants.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <qcustomplot.h>

namespace {

// The desktop theme's icon where there is one, our own drawing otherwise.
QIcon toolIcon(const char *themeName, const char *fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(fallback))));
}

} // namespace

CustomToolbar::CustomToolbar(QCustomPlot *canvas, QWidget *parent)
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
                                 "QToolButton:checked { background: #dde6f0; }")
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
    connect(tool("Home"), &QToolButton::clicked, this, &CustomToolbar::home);
    connect(tool("Back"), &QToolButton::clicked, this, &CustomToolbar::back);
    connect(tool("Forward"), &QToolButton::clicked, this, &CustomToolbar::forward);
    connect(tool("Pan"), &QToolButton::toggled, this, &CustomToolbar::setPanMode);
    connect(tool("Zoom"), &QToolButton::toggled, this, &CustomToolbar::setZoomMode);
    connect(tool("Save"), &QToolButton::clicked, this, &CustomToolbar::saveRequested);

    // A drag or a zoom rectangle starts from the view shown and ends in a new one.
    connect(canvas_, &QCustomPlot::mousePress, this, [this] {
        if (history_.isEmpty())
            rememberView();
    });
    connect(canvas_, &QCustomPlot::mouseRelease, this, [this] {
        if (tool("Pan")->isChecked() || tool("Zoom")->isChecked()) {
            if (history_.isEmpty() || currentView() != history_.value(position_))
                rememberView();
        }
    });
}

QToolButton *CustomToolbar::tool(const QString &name) const
{
    for (QToolButton *button : tools_)
        if (button->objectName() == name)
            return button;
    return nullptr;
}

CustomToolbar::View CustomToolbar::currentView() const
{
    View view;
    for (QCPAxisRect *rect : canvas_->axisRects()) {
        const QCPRange x = rect->axis(QCPAxis::atBottom)->range();
        const QCPRange y = rect->axis(QCPAxis::atLeft)->range();
        view << std::make_pair(x.lower, x.upper) << std::make_pair(y.lower, y.upper);
    }
    return view;
}

void CustomToolbar::showView(const View &view)
{
    const QList<QCPAxisRect *> rects = canvas_->axisRects();
    if (view.size() != rects.size() * 2)
        return; // the layout changed since: that view no longer applies
    for (int i = 0; i < rects.size(); ++i) {
        rects[i]->axis(QCPAxis::atBottom)->setRange(view[2 * i].first, view[2 * i].second);
        rects[i]->axis(QCPAxis::atLeft)->setRange(view[2 * i + 1].first, view[2 * i + 1].second);
    }
    canvas_->replot();
}

void CustomToolbar::rememberView()
{
    history_ = history_.mid(0, position_ + 1);
    history_ << currentView();
    position_ = static_cast<int>(history_.size()) - 1;
}

void CustomToolbar::home()
{
    if (history_.isEmpty())
        return;
    position_ = 0;
    showView(history_.first());
}

void CustomToolbar::back()
{
    if (position_ <= 0)
        return;
    --position_;
    showView(history_[position_]);
}

void CustomToolbar::forward()
{
    if (position_ + 1 >= history_.size())
        return;
    ++position_;
    showView(history_[position_]);
}

void CustomToolbar::setPanMode(bool on)
{
    if (on)
        tool("Zoom")->setChecked(false);
    canvas_->setInteraction(QCP::iRangeDrag, on);
}

void CustomToolbar::setZoomMode(bool on)
{
    if (on)
        tool("Pan")->setChecked(false);
    canvas_->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
}
