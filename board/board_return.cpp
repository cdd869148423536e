// Finding a lost run's board again, and only that board.
#include "board_return.h"

#include "core/constants.h"
#include "port_order.h"
#include "usb_d/usb_demo_api.h"

#include <QSerialPortInfo>

// Recovers a lost run's board by remembering, at construction, the run port's serial number and
// the ports then listed, and by comparing against both in each look(). A candidate must open,
// acknowledge the LED command and give the run's calibration values before it is handed back. What
// a look learns about other ports carries over to the next, so one object serves one loss, and
// look_for_board() makes and drops it accordingly.
BoardReturn::BoardReturn(Setup setup)
    : setup_(std::move(setup))
    , serial_(setup_.serial_number ? setup_.serial_number(setup_.port) : QString())
{
    if (setup_.list_ports)
        for (const QString &entry : setup_.list_ports())
            listed_at_loss_.insert(port_name(entry));
}

BoardReturn::~BoardReturn() = default;

BoardReturn::Found BoardReturn::look()
{
    QStringList candidates{setup_.port};
    for (const QString &entry : setup_.given)
        candidates << port_name(entry);
    if (setup_.list_ports)
        for (const QString &entry : setup_.list_ports())
            if (!listed_at_loss_.contains(port_name(entry)))
                candidates << port_name(entry);
    // Keeps the first occurrence, so the run's own port stays in front even when the user gave it
    // too.
    candidates.removeDuplicates();

    Found found;
    for (const QString &port : candidates) {
        if (setup_.abort && setup_.abort->load())
            break;
        // The run's own port is exempt: it is asked in every look, whatever the set holds.
        if (port != setup_.port && setup_.not_board.contains(port))
            continue;
        const QString serial = setup_.serial_number ? setup_.serial_number(port) : QString();
        // An empty serial number on either side proves nothing, so the port is still asked and the
        // calibration decides.
        if (!serial_.isEmpty() && !serial.isEmpty() && serial != serial_)
            continue; // the platform already says it is another device
        std::unique_ptr<usb_d::UsbDemoBoard> board;
        try {
            board = std::make_unique<usb_d::UsbDemoBoard>(port, 0.25, setup_.factory);
        } catch (const std::exception &) {
            different_.remove(port); // gone: whatever comes back there is asked again
            continue;
        }
        // Tested only after opening, because a failed open is what shows that the device went away
        // and lifts this mark.
        if (different_.contains(port))
            continue;
        board->usbd.setAbortFlag(setup_.abort);
        board->usbd.hold();
        const std::optional<QString> reply = board->led_on();
        if (!reply || *reply != LED_ON_RET) {
            board->usbd.letGo();
            // Any reply other than the acknowledgement, even an empty one, bars the port from
            // later looks; a missing reply value does not.
            if (port != setup_.port && reply)
                setup_.not_board.insert(port);
            continue;
        }
        const std::optional<QStringList> calibration = board->get_calibration();
        if (calibration && *calibration == setup_.calibration) {
            found.board = std::move(board);
            found.port = port;
            return found;
        }
        board->usbd.letGo();
        // Only calibration that was read and differs marks another board; a failed read leaves the
        // port to be asked again in the next look.
        if (calibration) {
            different_.insert(port);
            found.different << port;
        }
    }
    return found;
}

std::function<BoardSampler::Look()> look_for_board(std::unique_ptr<usb_d::UsbDemoBoard> &board,
                                                   std::function<BoardReturn::Setup()> setup)
{
    // The search sits in a shared_ptr because std::function needs a copyable callable, and
    // BoardReturn cannot be copied.
    return [&board, setup = std::move(setup), search = std::shared_ptr<BoardReturn>()]() mutable {
        if (!search) {
            // A board lost to silence still holds its port open: the search asks it afresh.
            if (board)
                board->usbd.letGo();
            search = std::make_shared<BoardReturn>(setup());
        }
        BoardReturn::Found found = search->look();
        if (found.board) {
            board = std::move(found.board);
            // Dropping the search makes the next loss call setup() again and take a fresh list of
            // ports.
            search.reset();
        }
        return BoardSampler::Look{found.port, found.different};
    };
}

QString usb_serial_number(const QString &port)
{
    const QString name = port_name(port);
    // Matches either form of the name, the bare one or the full device path.
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (info.portName() == name || info.systemLocation() == name)
            return info.serialNumber();
    return {};
}
