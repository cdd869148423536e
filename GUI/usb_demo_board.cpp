// Finding the board, releasing it, its calibration, the start-up probe and the exit sequence.
#include "usb_demo.h"

#include "usb_d/usb_demo_api.h"

#include <QApplication>
#include <QThread>

namespace {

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
        if (!usb)
            throw BoardLinkError("No board to release");
        usb->disconnect();
        return true;
    }

    {
        const BusyCursor busy;
        const QStringList ports =
            options_.port_list ? options_.port_list() : usb_d::list_serial_ports();
        for (const QString &entry : ports) {
            const qsizetype dash = entry.indexOf(QLatin1String(" - "));
            const QString name = dash < 0 ? entry : entry.left(dash);
            try {
                usb = std::make_unique<usb_d::UsbDemoBoard>(name);
            } catch (const std::exception &) {
                continue;
            }
            const std::optional<QString> reply = usb->led_on();
            if (reply && *reply == LED_ON_RET)
                return true;
        }
    }
    if (!calibrate)
        error_popup(QStringLiteral("Device Connection Error"),
                    QStringLiteral("Cannot connect to device. Device not detected."));
    return false;
}

std::optional<QStringList> UsbDemo::get_calibration()
{
    if (!connect_com(true, true))
        throw BoardLinkError("");
    const std::optional<QStringList> vector = usb->get_calibration();
    connect_com(false);
    return vector;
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
    if (!usb)
        return;
    try {
        usb->led_toggle(false);
        QThread::sleep(1);
        connect_com(false);
    } catch (const std::exception &) {
        // Leaving the program: nothing more to do about a board that is gone.
    }
}
