#pragma once

#include "board_sampler.h"
#include "usb_d/byte_device.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace usb_d {
class UsbDemoBoard;
}

// Looking again for a run's board after it was lost: the run's port, then the ports the user
// gave, then ports the platform lists as new since the loss. A port that answers as a board is
// the run's board only when its eight calibration values are the run's and, where the platform
// reports a USB serial number for both, the numbers match. Nothing is sent to a port that did
// not answer as the board before the loss or since; a different board is let go with no command.
class BoardReturn
{
public:
    struct Setup
    {
        QString port; // the run's
        QStringList given;
        QStringList calibration;                 // as the board gave them at the run's start
        QSet<QString> not_board;                 // ports that did not answer as the board before
        std::function<QStringList()> list_ports; // the platform's, "NAME - DESCRIPTION"
        std::function<QString(const QString &)> serial_number; // empty where none is reported
        usb_d::DeviceFactory factory;
        const std::atomic<bool> *abort = nullptr;
    };
    struct Found
    {
        std::unique_ptr<usb_d::UsbDemoBoard> board; // held, its LED on; null while not back
        QString port;
        QStringList different; // ports where another board answered in this look
    };

    // The ports the platform lists now are not new.
    explicit BoardReturn(Setup setup);
    ~BoardReturn();
    BoardReturn(const BoardReturn &) = delete;
    BoardReturn &operator=(const BoardReturn &) = delete;

    Found look();

private:
    Setup setup_;
    QString serial_; // the run's board's, or empty
    QSet<QString> listed_at_loss_;
    QSet<QString> different_; // not tried again until the device goes away
};

// The sampler's look for a run that reads through `board`: at the first call (the loss) the
// search is made from `setup()`; once the run's board is back it becomes `board`, and the next
// loss makes a search of its own. On the board thread, which owns `board`.
std::function<BoardSampler::Look()> look_for_board(std::unique_ptr<usb_d::UsbDemoBoard> &board,
                                                   std::function<BoardReturn::Setup()> setup);

// The USB serial number the platform reports for a serial port; empty where it reports none.
QString usb_serial_number(const QString &port);
