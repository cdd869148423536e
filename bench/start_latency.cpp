// From a Start press to the board's first temperature read, past silent ports.
#include "start_latency.h"

#include "app_bench.h"
#include "usb_d/serial_device.h"

#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// A legacy serial port with nothing behind it: it opens, takes every byte and never answers.
class SilentDevice : public usb_d::ByteDevice
{
public:
    explicit SilentDevice(std::shared_ptr<std::atomic<qint64>> received)
        : received_(std::move(received))
    {}

    OpenResult open(QString &) override
    {
        open_ = true;
        return OpenResult::Opened;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool clear() override { return true; }
    bool write(const QByteArray &bytes, int) override
    {
        *received_ += bytes.size();
        return true;
    }
    Input waitForInput(int timeout_ms) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return Input::TimedOut;
    }
    qint64 bytesAvailable() const override { return 0; }
    QByteArray read(qint64) override { return {}; }
    QByteArray readAll() override { return {}; }
    QString errorString() const override { return {}; }
    qint64 clockMs() const override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

private:
    std::shared_ptr<std::atomic<qint64>> received_;
    bool open_ = false;
};

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

StartLatencyResult measure_start_latency(int reply_delay_ms)
{
    const QStringList silent{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    auto silentBytes = std::make_shared<std::atomic<qint64>>(0);
    sim::BoardConfig config;
    config.counts = std::array<int, 4>{512, 500, 520, 530};
    config.faults.reply_delay_ms = reply_delay_ms;
    AppBench app(config, [&](UsbDemo::Options &options) {
        const QStringList listed = options.port_list();
        options.port_list = [silent, listed] { return silent + listed; };
        options.device_factory =
            [silent, silentBytes](const QString &port) -> std::unique_ptr<usb_d::ByteDevice> {
            if (silent.contains(port))
                return std::make_unique<SilentDevice>(silentBytes);
            return std::make_unique<usb_d::SerialDevice>(port);
        };
    });
    UsbDemo &d = *app.demo;
    d.auto_save.set(0);
    // The launch looks for the board once; the first Start then has nothing remembered.
    wait_until([&] { return !d.board_status_label->text().isEmpty(); }, 15000);
    app.settings->clear();

    // When the board received its first temperature read since the last clear.
    const auto firstRead = [&]() -> std::optional<double> {
        for (const sim::ReceivedCommand &command : app.board.receivedCommands())
            if (command.text == QLatin1String("GET ALL TEMPERATURE MEASUREMENT"))
                return command.time_s;
        return std::nullopt;
    };
    // One Start: press to the first temperature read, and the bytes the silent ports received.
    const auto start = [&](double &latency_ms, qint64 &bytes) {
        app.board.clearReceived();
        *silentBytes = 0;
        const double pressed = nowSeconds();
        d.sav_start_button->click();
        if (wait_until([&] { return firstRead().has_value(); }, 15000))
            latency_ms = (*firstRead() - pressed) * 1e3;
        bytes = *silentBytes;
        d.sav_stop_button->click();
        // The release ("LED OFF") reaches the board before the next press.
        wait_until([] { return false; }, 300);
    };
    StartLatencyResult result;
    start(result.first_ms, result.silent_bytes_first);
    start(result.second_ms, result.silent_bytes_second);
    return result;
}
