#pragma once

#include "core/screen_scale.h"

#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

// The images the help window shows, one per tab, in the order of the tabs.
QStringList help_image_files();

// Tabs on the left side, stacked from the top, with their texts written across.
class SideTabBar : public QTabBar
{
    Q_OBJECT
public:
    using QTabBar::QTabBar;

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent *event) override;
};

// A notebook whose tabs stand on its left side.
class SideTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit SideTabWidget(QWidget *parent);
};

// The help window: one tab per area of the control panel, each an image above its texts.
// Closing it in any way reports closed().
class HelpWindow : public QWidget
{
    Q_OBJECT
public:
    HelpWindow(const ScreenScale &scale, QWidget *parent);

    QTabWidget *notebook() const { return notebook_; }

signals:
    void closed(HelpWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QTabWidget *notebook_;
};
