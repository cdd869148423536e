#pragma once

#include "usb_d/usb_demo_api.h"
#include "usb_demo.h"

#include <QCoreApplication>

// Lets the board thread answer every request the window made so far, and the window act on the
// answers (which may ask again).
inline void settle(UsbDemo &demo)
{
    do {
        demo.with_board([](usb_d::UsbDemoBoard &) {});
        QCoreApplication::sendPostedEvents();
    } while (demo.board_busy());
}
