// File › "Compare With...": the comparison made and wired into the File menu and the status line.
#include "usb_demo.h"

#include "comparison.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>

void UsbDemo::create_comparison()
{
    comparison = new Comparison(
        *this, dialogs_, [this](QCPAxisRect *rect) { return legend_for(rect); }, this);
    // Right after Open Data.
    QAction *after_open = menu_entry(RESET_ENTRY);
    for (QAction *entry : comparison->entries()) {
        file_menu->insertAction(after_open, entry);
        menu_entries_.insert(entry->objectName(), entry);
    }
    window->statusBar()->addWidget(comparison->status_label());
}
