#pragma once

#include "sim/simulated_board.h"
#include "usb_demo.h"

#include <QMainWindow>

#include <memory>

// A real UsbDemo, shown offscreen at full-HD size, with a simulated board.
struct AppBench
{
    explicit AppBench(sim::BoardConfig config = {});

    // Start and Stop as the buttons do, each returning once the board thread has answered.
    void start();
    void stop();
    // A running run whose display buffer is full (1200 rows) with the given layout and marker;
    // the board is not read: each tick records fixed counts.
    void fillRun(bool split, const QString &marker);
    // The state after such a run: rows kept, buffer full, no run in progress.
    void finishRun();

    sim::SimulatedBoard board;
    QMainWindow window;
    std::unique_ptr<UsbDemo> demo;
};
