// The menu bar: File, View (with the grid submenus) and Help.
#include "usb_demo.h"

#include "bindings.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

QAction *addEntry(QMenu *menu, const QString &label, QMap<QString, QAction *> &entries)
{
    QAction *action = menu->addAction(label);
    action->setObjectName(label);
    entries.insert(label, action);
    return action;
}

} // namespace

QAction *UsbDemo::menu_entry(const QString &label) const
{
    return menu_entries_.value(label);
}

void UsbDemo::create_menus()
{
    menubar = window->menuBar();

    file_menu = menubar->addMenu(QStringLiteral("File"));
    connect(addEntry(file_menu, QStringLiteral("Reset                      Ctrl+r"), menu_entries_),
            &QAction::triggered, this, &UsbDemo::clear);
    QAction *save_data_entry =
        addEntry(file_menu, QStringLiteral("Save Data As...      Ctrl+s"), menu_entries_);
    save_data_entry->setEnabled(false);
    connect(save_data_entry, &QAction::triggered, this, &UsbDemo::save_data);
    QAction *save_figure_entry =
        addEntry(file_menu, QStringLiteral("Save Figure As...   Ctrl+Shift+s"), menu_entries_);
    save_figure_entry->setEnabled(false);
    connect(save_figure_entry, &QAction::triggered, this, &UsbDemo::save_figure);
    file_menu->addSeparator();
    connect(
        addEntry(file_menu, QStringLiteral("Exit                         Alt+F4"), menu_entries_),
        &QAction::triggered, qApp, &QCoreApplication::quit);

    view_menu = menubar->addMenu(QStringLiteral("View"));
    grid_menu = view_menu->addMenu(QStringLiteral("Show Gridlines..."));
    grid_menu->menuAction()->setObjectName(QStringLiteral("Show Gridlines..."));
    menu_entries_.insert(QStringLiteral("Show Gridlines..."), grid_menu->menuAction());
    connect(addEntry(view_menu, QStringLiteral("Set Plot Background Color..."), menu_entries_),
            &QAction::triggered, this, &UsbDemo::set_background_color);
    view_menu->addSeparator();
    connect(addEntry(view_menu, QStringLiteral("Reset to Default                      Ctrl+d"),
                     menu_entries_),
            &QAction::triggered, this, &UsbDemo::default_config);

    view_grid_menu = grid_menu->addMenu(QStringLiteral("View Axis Grid..."));
    const std::pair<const char *, std::pair<ObservableFlag *, const char *>> axes[] = {
        {"X Axis", {&view_x, "x"}}, {"Y Axis", {&view_y, "y"}}, {"Both", {&view_both, "both"}}};
    for (const auto &[label, mark] : axes) {
        QAction *entry = addEntry(view_grid_menu, QString::fromLatin1(label), menu_entries_);
        bind(entry, *mark.first);
        const QString axis = QString::fromLatin1(mark.second);
        connect(entry, &QAction::triggered, this,
                [this, axis] { configure_grid(axis, grid_line); });
    }

    grid_style_menu = grid_menu->addMenu(QStringLiteral("Grid Styles..."));
    const std::pair<const char *, std::pair<ObservableFlag *, const char *>> styles[] = {
        {"None", {&grid_none, "none"}},
        {"Solid (-)", {&grid_solid, "solid"}},
        {"Dashed (--)", {&grid_dashed, "dashed"}},
        {"Dashdot (-.)", {&grid_dashdot, "dashdot"}},
        {"Dotted ( . )", {&grid_dotted, "dotted"}}};
    for (const auto &[label, mark] : styles) {
        QAction *entry = addEntry(grid_style_menu, QString::fromLatin1(label), menu_entries_);
        bind(entry, *mark.first);
        const QString style = QString::fromLatin1(mark.second);
        connect(entry, &QAction::triggered, this,
                [this, style] { configure_grid(grid_view, style); });
    }

    help_menu = menubar->addMenu(QStringLiteral("Help"));
    connect(addEntry(help_menu, QStringLiteral("Help       Ctrl+h"), menu_entries_),
            &QAction::triggered, this, &UsbDemo::help_popup);
}
