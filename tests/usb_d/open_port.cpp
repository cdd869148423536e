// Test helper: opens a serial port through the board link once, as the user it runs as.
// Prints what the board link printed, then "opened" or the failure's text.
#include "usb_d/utils.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    usb_d::PortHandler port(QString::fromLocal8Bit(argv[1]), 0.25);
    try {
        port.open();
        std::puts("opened");
    } catch (const usb_d::SerialError &failure) {
        std::puts(failure.what());
    }
    return 0;
}
