// Finding the board, releasing it, its calibration, the start-up probe and the exit sequence.
#include "usb_demo.h"

#include "board_thread.h"
#include "core/board_discovery.h"
#include "core/port_order.h"
#include "usb_d/usb_demo_api.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QThread>

namespace {

const QString remembered_port_key = QStringLiteral("board/port");

// A busy cursor while ports are probed.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

bool UsbDemo::connect_com(bool connect, bool calibrate)
{
    if (!connect) {
        bool released = false;
        board_->call([&] {
            if (!usb)
                return;
            usb->disconnect();
            released = true;
        });
        if (!released)
            throw BoardLinkError("No board to release");
        return true;
    }

    BoardSearch search;
    {
        const BusyCursor busy;
        const QStringList ports =
            discovery_order(settings_->value(remembered_port_key).toString(), options_.given_ports,
                            options_.port_list ? options_.port_list() : usb_d::list_serial_ports(),
                            usb_port_names());
        board_->call([&] {
            search = find_board(ports, options_.device_factory, &board_->abort);
            usb = std::move(search.board);
        });
    }
    // Which ports were tried and why the others were not the board, for whoever looks.
    QTextStream(stdout) << discovery_report_text(search);
    const bool found = search.found();
    board_status_label->setText(found ? QStringLiteral("Board on ") + search.port
                                      : QStringLiteral("No board found"));
    if (found)
        settings_->setValue(remembered_port_key, search.port);
    if (!found && !calibrate)
        error_popup(QStringLiteral("Device Connection Error"),
                    QStringLiteral("Cannot connect to device. Device not detected."));
    return found;
}

std::optional<QStringList> UsbDemo::get_calibration()
{
    if (!connect_com(true, true))
        throw BoardLinkError("");
    std::optional<QStringList> vector;
    board_->call([&] { vector = usb->get_calibration(); });
    connect_com(false);
    return vector;
}

void UsbDemo::with_board(const std::function<void(usb_d::UsbDemoBoard &)> &job)
{
    board_->call([&] {
        if (usb)
            job(*usb);
    });
}

void UsbDemo::startup_probe()
{
    try {
        connect_com(true);
        connect_com(false);
    } catch (const std::exception &) {
        // The probe never stops start-up; a missing board has shown its popup.
    }
}

void UsbDemo::exit_sequence()
{
    // A run still going when the window closed just stops sampling: the blink and release follow.
    collecting = false;
    board_->abort = true;
    stop_sampling();
    board_->abort = false;
    try {
        board_->call([this] {
            if (!usb)
                return;
            usb->led_toggle(false);
            QThread::sleep(1);
            usb->disconnect();
        });
    } catch (const std::exception &) {
        // Leaving the program: nothing more to do about a board that is gone.
    }
}
