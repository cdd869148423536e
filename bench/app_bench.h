#pragma once

#include "signal_shapes.h"
#include "sim/simulated_board.h"
#include "usb_demo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

// The benchmarks' application: it can time each event the GUI thread handles.
class BenchApplication : public QApplication
{
public:
    BenchApplication(int &argc, char **argv);

    // Called on the GUI thread once an event there is handled, with its span on `clock` in
    // nanoseconds; `depth` 0 for an event the event loop delivered, more for one sent inside it.
    std::function<void(QObject *receiver, QEvent::Type type, int depth, qint64 begin_ns,
                       qint64 end_ns)>
        on_event;
    QElapsedTimer clock;

    bool notify(QObject *receiver, QEvent *event) override;

private:
    int depth_ = 0;
};

// A real UsbDemo, shown offscreen at full-HD size, with a simulated board and settings of its
// own: nothing a run remembers reaches the user's settings or another benchmark.
struct AppBench
{
    explicit AppBench(sim::BoardConfig config = {},
                      const std::function<void(UsbDemo::Options &)> &adjust = {});

    // Start and Stop as the buttons do, each returning once the board thread has answered.
    void start();
    void stop();
    // A running run whose display buffer is full (1200 rows of `shape`) with the given layout
    // and marker, and an auto-save log in a temporary folder when `logged`; the board is not
    // read: each `tick` records the shape's next row.
    void fillRun(bool split, const QString &marker, SignalShape shape, bool logged = false);
    // A running Whole Run that has recorded `counts` (after the run's first reading, with the
    // window looking away) in the given layout, no marker; each `tick` records the shape's next
    // row.
    void fillWholeRun(bool split, SignalShape shape, const std::vector<QList<qint64>> &counts);
    // Everything a tick does after the board read, with the shape's next row 0.1 s on.
    void tick();
    // Four counts handed to the run as the board thread hands over a reading.
    void take(const QList<qint64> &counts, double elapsed);
    // The state after such a run: rows kept, buffer full, no run in progress.
    void finishRun();

    sim::SimulatedBoard board;
    QTemporaryDir settings_dir;
    std::shared_ptr<QSettings> settings;
    QMainWindow window;
    std::unique_ptr<UsbDemo> demo;

private:
    std::vector<QList<qint64>> shape_rows_;
    std::size_t next_row_ = 0;
};

// Runs the event loop until `done` holds or `timeout_ms` pass; whether it holds.
bool wait_until(const std::function<bool()> &done, int timeout_ms);

// The q-quantile (0..1) of `values`, by the nearest rank; 0 for none.
double quantile(std::vector<double> values, double q);
