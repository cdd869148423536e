// Error popups and the error flag that pauses Start and the custom Y range while one shows.
#include "usb_demo.h"

#include "error_popup_window.h"

#include <QMainWindow>
#include <QPushButton>

void UsbDemo::error_popup(const QString &title, const QString &message)
{
    error = true;
    // A fault that lasts says so in one window, not in a new one at every tick.
    for (ErrorPopupWindow *open : window->findChildren<ErrorPopupWindow *>()) {
        if (open->isVisible() && open->windowTitle() == title && open->message() == message) {
            open->raise();
            configure_grid(grid_view, grid_line);
            return;
        }
    }
    // Long messages wrap, so the popup is never wider than two thirds of the screen.
    auto *popup = new ErrorPopupWindow(title, message, {scale_padx(10), scale_pady(10)},
                                       scale.window_x * 2 / 3, window);
    // Dismiss and the close control both end here.
    connect(popup->dismissButton(), &QPushButton::clicked, this,
            [this, popup] { destroy_error(popup); });
    connect(popup, &ErrorPopupWindow::closed, this, [this] { error = false; });
    popup->adjustSize();
    popup->move(window->geometry().center() - popup->rect().center());
    popup->show();
    configure_grid(grid_view, grid_line);
}

void UsbDemo::destroy_error(QWidget *popup)
{
    popup->close();
    error = false;
}
