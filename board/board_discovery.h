#pragma once

#include "core/popup_texts.h"
#include "usb_d/byte_device.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace usb_d {
class UsbDemoBoard;
}

// What one search for the board found, and for each port tried, what it did.
struct BoardSearch
{
    // The board (its LED on) when one answered; otherwise the last port that opened, which a
    // release still speaks to, or null.
    std::unique_ptr<usb_d::UsbDemoBoard> board;
    QString port;          // the board's port name; empty when no port answered as the board
    QStringList report;    // "PORT: board found", "PORT: no answer in 0.25 s", ...
    QStringList not_board; // ports that opened and did not answer as the board
    QStringList busy;      // ports another program holds, as the report names them

    bool found() const { return !port.isEmpty(); }
    // What a window or a recording says when no board answered.
    PopupText not_found() const;

    BoardSearch();
    BoardSearch(BoardSearch &&) noexcept;
    BoardSearch &operator=(BoardSearch &&) noexcept;
    ~BoardSearch();
};

// Sends "LED ON" to each port in turn until one acknowledges it as the board does; the board
// found stays open and held (no other program can take it) until it is disconnected or let go.
// `held` is a board this program holds already (a search a moment ago found it): its port is
// asked through it rather than opened again, and it is let go when it is not the board. A read
// is cut short, and the search ends, once `abort` is set.
BoardSearch find_board(const QStringList &ports, const usb_d::DeviceFactory &factory = {},
                       const std::atomic<bool> *abort = nullptr,
                       std::unique_ptr<usb_d::UsbDemoBoard> held = nullptr);

// A search's report as printed: a heading (left out when it was said already), then one line
// per port tried.
QString discovery_report_text(const QStringList &report, bool heading = true);

// The name a report gives a port: its device path where the platform lists a bare name.
QString port_location(const QString &name);
