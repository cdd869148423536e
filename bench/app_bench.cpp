#include "app_bench.h"

#include "core/csv_text.h"
#include "figure.h"

#include <QApplication>

AppBench::AppBench(sim::BoardConfig config)
    : board(std::move(config))
{
    board.start();
    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    const QString device = board.devicePath();
    options.port_list = [device] { return QStringList{device}; };
    demo = std::make_unique<UsbDemo>(&window, options);
    window.showNormal();
    window.resize(1920, 1080);
    QApplication::processEvents();
}

void AppBench::start()
{
    demo->beg_dat_col();
    while (demo->board_busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void AppBench::stop()
{
    demo->stop_data();
    while (demo->board_busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void AppBench::fillRun(bool split, const QString &marker)
{
    UsbDemo &d = *demo;
    d.split.set(split);
    d.curve_marker = marker;
    d.auto_save.set(0);
    d.rate.set(QStringLiteral("0.1"));
    start();
    // No more board reads: the benchmark drives the ticks itself.
    d.stop_sampling();
    while (d.t.size() < MAX_GRAPH)
        d.record_reading({512, 500, 520, 530}, d.t.last() + 0.1, utc_now_us());
    QApplication::processEvents();
}

void AppBench::finishRun()
{
    stop();
    QApplication::processEvents();
}
