// The help window, opened from the Help menu and with Ctrl+h.
#include "usb_demo.h"

#include "help_window.h"

#include <QMainWindow>

void UsbDemo::help_popup()
{
    help = true;
    auto *opened = new HelpWindow(scale, window);
    help_window = opened;
    help_windows_ << opened;
    connect(opened, &HelpWindow::closed, this, &UsbDemo::on_closing);
    configure_grid(grid_view, grid_line);
    opened->show();
}

void UsbDemo::on_closing(HelpWindow *closing)
{
    // Each window closes itself; help stays set while any is open.
    help_windows_.removeAll(closing);
    help_windows_.removeAll(nullptr);
    help = !help_windows_.isEmpty();
}
