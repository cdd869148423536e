// From the board's return after a USB glitch to the first reading of the resumed run.
#include "board_return.h"

#include "app_bench.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>

#include <chrono>

namespace {

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

BoardReturnResult measure_board_return(int reply_delay_ms, int returns)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("velmara-board"));
    sim::BoardConfig config;
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    config.faults.reply_delay_ms = reply_delay_ms;
    AppBench app(config, [&](UsbDemo::Options &options) {
        // The launch finds the board by its link already; the board then keeps the link.
        QFile::link(options.port_list().first(), link);
        options.port_list = [link] { return QStringList{link}; };
    });
    BoardReturnResult result;
    if (!app.board.makeLink(link))
        return result;
    UsbDemo &d = *app.demo;
    d.sav_directory.set(dir.path());
    d.auto_save.set(1);
    d.rate.set(QStringLiteral("0.1"));
    d.resume_when_back.set(1);
    app.start();

    for (int i = 0; i < returns; ++i) {
        const std::size_t before = d.output().size();
        if (!wait_until([&] { return d.output().size() >= before + 10; }, 15000))
            break;
        app.board.unplug();
        // Away for two looks or more, each time at another point between two looks.
        wait_until([] { return false; }, 2000 + 1000 * i / returns);
        const double plugged = nowSeconds();
        if (!app.board.plugIn())
            break;
        const auto firstRead = [&]() -> double {
            for (const sim::ReceivedCommand &command : app.board.receivedCommands())
                if (command.time_s > plugged &&
                    command.text == QLatin1String("GET ALL TEMPERATURE MEASUREMENT"))
                    return command.time_s;
            return -1;
        };
        if (!wait_until([&] { return firstRead() > 0; }, 15000))
            break;
        result.latency_ms.push_back((firstRead() - plugged) * 1e3);
    }
    wait_until([&] { return false; }, 1000);
    app.stop();

    result.rows = qint64(d.output().size());
    result.good_reads = app.board.goodTemperatureReads();
    QFile log(d.file);
    if (log.open(QIODevice::ReadOnly))
        result.log_rows = log.readAll().count('\n') - 1; // less the header
    return result;
}
