// The menu bar: File, View (with the grid submenus) and Help.
#include "usb_demo.h"

#include "bindings.h"
#include "board_watching.h"
#include "broker_publishing.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// The label does three jobs: visible text, object name and key in the map. Labels therefore have
// to be distinct across the menus, because inserting a second action under the same key would
// replace the first one in the map while both stayed in their menus.
QAction *addEntry(QMenu *menu, const QString &label, QMap<QString, QAction *> &entries)
{
    QAction *action = menu->addAction(label);
    action->setObjectName(label);
    entries.insert(label, action);
    return action;
}

} // namespace

// Needs the exact label that was registered in create_menus; for an unknown label QMap::value
// yields a null pointer, so the result must be tested unless the label is known to be registered.
QAction *UsbDemo::menu_entry(const QString &label) const
{
    return menu_entries_.value(label);
}

void UsbDemo::create_menus()
{
    menubar = window->menuBar();

    file_menu = menubar->addMenu(QStringLiteral("File"));
    connect(addEntry(file_menu, OPEN_DATA_ENTRY, menu_entries_), &QAction::triggered, this,
            &UsbDemo::load_data);
    connect(addEntry(file_menu, RESET_ENTRY, menu_entries_), &QAction::triggered, this,
            &UsbDemo::clear);
    QAction *save_data_entry = addEntry(file_menu, SAVE_DATA_ENTRY, menu_entries_);
    save_data_entry->setEnabled(false);
    connect(save_data_entry, &QAction::triggered, this, &UsbDemo::save_data);
    QAction *save_figure_entry = addEntry(file_menu, SAVE_FIGURE_ENTRY, menu_entries_);
    save_figure_entry->setEnabled(false);
    connect(save_figure_entry, &QAction::triggered, this, &UsbDemo::save_figure);
    file_menu->addSeparator();
    // The receiver here is a helper object, not this window class, so it has to exist before the
    // menus are built: Qt refuses a connection to a null receiver and the entry would do nothing.
    connect(addEntry(file_menu, PUBLISH_ENTRY, menu_entries_), &QAction::triggered,
            broker_publishing, &BrokerPublishing::edit);
    connect(addEntry(file_menu, WATCH_ENTRY, menu_entries_), &QAction::triggered, board_watching,
            &BoardWatching::choose);
    file_menu->addSeparator();
    connect(addEntry(file_menu, EXIT_ENTRY, menu_entries_), &QAction::triggered, qApp,
            &QCoreApplication::quit);

    view_menu = menubar->addMenu(QStringLiteral("View"));
    grid_menu = view_menu->addMenu(GRIDLINES_ENTRY);
    grid_menu->menuAction()->setObjectName(GRIDLINES_ENTRY);
    // A submenu is represented in its parent by its menuAction, so that action is registered by
    // hand to make menu_entry find it like the entries made by addEntry.
    menu_entries_.insert(GRIDLINES_ENTRY, grid_menu->menuAction());
    connect(addEntry(view_menu, BACKGROUND_ENTRY, menu_entries_), &QAction::triggered, this,
            &UsbDemo::set_background_color);
    addEntry(view_menu, STATISTICS_ENTRY, menu_entries_); // a check entry, bound with its table
    QAction *clock_entry = addEntry(view_menu, CLOCK_TIME_ENTRY, menu_entries_);
    clock_entry->setCheckable(true);
    // Unlike triggered, toggled also fires when code changes the check state, so the axes follow a
    // programmatic setChecked as well as a click.
    connect(clock_entry, &QAction::toggled, this, &UsbDemo::show_clock_time);
    view_menu->addSeparator();
    connect(addEntry(view_menu, DEFAULT_ENTRY, menu_entries_), &QAction::triggered, this,
            [this] { default_config(); });

    // Check entries bound to their marks; each calls configure_grid with its own value.
    struct GridEntry
    {
        const char *label;
        ObservableFlag *mark;
        const char *value;
    };
    // With axis true the value replaces the grid's direction, so "x" leads to configure_grid("x",
    // grid_line); with axis false it replaces the line style, so "dashed" leads to
    // configure_grid(grid_view, "dashed"). The other half is read from the member when the entry
    // is triggered, not when the menu is built.
    const auto addGridEntries = [this](QMenu *menu, std::initializer_list<GridEntry> entries,
                                       bool axis) {
        for (const GridEntry &e : entries) {
            QAction *entry = addEntry(menu, QString::fromLatin1(e.label), menu_entries_);
            bind(entry, *e.mark);
            // The lambda keeps its own QString, since the GridEntry it comes from is gone once
            // this call has returned.
            const QString value = QString::fromLatin1(e.value);
            connect(entry, &QAction::triggered, this, [this, value, axis] {
                axis ? configure_grid(value, grid_line) : configure_grid(grid_view, value);
            });
        }
    };
    view_grid_menu = grid_menu->addMenu(QStringLiteral("View Axis Grid..."));
    addGridEntries(
        view_grid_menu,
        {{"X Axis", &view_x, "x"}, {"Y Axis", &view_y, "y"}, {"Both", &view_both, "both"}}, true);
    grid_style_menu = grid_menu->addMenu(QStringLiteral("Grid Styles..."));
    addGridEntries(grid_style_menu,
                   {{"None", &grid_none, "none"},
                    {"Solid (-)", &grid_solid, "solid"},
                    {"Dashed (--)", &grid_dashed, "dashed"},
                    {"Dashdot (-.)", &grid_dashdot, "dashdot"},
                    {"Dotted ( . )", &grid_dotted, "dotted"}},
                   false);

    help_menu = menubar->addMenu(QStringLiteral("Help"));
    connect(addEntry(help_menu, HELP_ENTRY, menu_entries_), &QAction::triggered, this,
            &UsbDemo::help_popup);
}
