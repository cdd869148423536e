// Finding the board: "LED ON" to each port in turn, and the report of each.
#include "board_discovery.h"

#include "core/constants.h"
#include "usb_d/usb_demo_api.h"

#include <QFileInfo>

// Tries the ports in the order given, opening each, sending the LED command and comparing the
// reply with the acknowledgement. The first match ends the search with that board still held.
// Every other outcome adds a report line, and a port that opened is let go before the next is
// tried. A caller reads the outcome from the BoardSearch, whose port stays empty unless a board
// acknowledged.
BoardSearch::BoardSearch() = default;
BoardSearch::BoardSearch(BoardSearch &&) noexcept = default;
BoardSearch &BoardSearch::operator=(BoardSearch &&) noexcept = default;
BoardSearch::~BoardSearch() = default;

PopupText BoardSearch::not_found() const
{
    // A port in use elsewhere may be the board's own, so naming it takes precedence over the plain
    // message.
    return busy.isEmpty() ? DEVICE_NOT_DETECTED : port_in_use(busy);
}

BoardSearch find_board(const QStringList &ports, const usb_d::DeviceFactory &factory,
                       const std::atomic<bool> *abort, std::unique_ptr<usb_d::UsbDemoBoard> held)
{
    BoardSearch search;
    for (const QString &name : ports) {
        const QString shown = port_location(name);
        if (search.board)
            search.board->usbd.letGo();
        // The move leaves `held` null, so the release after the loop applies only to a board whose
        // port was never reached.
        if (held && held->device() == name) {
            search.board = std::move(held);
        } else {
            try {
                search.board = std::make_unique<usb_d::UsbDemoBoard>(name, 0.25, factory);
            } catch (const usb_d::PortBusyError &) {
                search.report << shown + QStringLiteral(": ") + usb_d::IN_USE_ELSEWHERE;
                search.busy << shown;
                continue;
            } catch (const std::exception &e) {
                // The failure names the port already; the line names it once.
                QString reason = QString::fromLocal8Bit(e.what());
                // Built with an empty reason, this is just the prefix that names the port; cutting
                // it off leaves the bare reason to follow `shown`.
                const QString named = usb_d::cannot_open(name, {});
                if (reason.startsWith(named))
                    reason = reason.mid(named.size());
                search.report << QStringLiteral("%1: cannot open: %2").arg(shown, reason);
                continue;
            }
        }
        usb_d::UsbDemoBoard &board = *search.board;
        board.usbd.setAbortFlag(abort);
        board.usbd.hold();
        const std::optional<QString> reply = board.led_on();
        if (reply && *reply == LED_ON_RET) {
            search.report << shown + QStringLiteral(": board found");
            search.port = name;
            return search;
        }
        // An empty reply is reported as silence, with the timeout turned from milliseconds to
        // seconds: 250 gives "no answer in 0.25 s".
        search.not_board << name;
        search.report << (reply && reply->isEmpty() ? QStringLiteral("%1: no answer in %2 s")
                                                          .arg(shown)
                                                          .arg(board.usbd.readTimeoutMs() / 1000.0)
                                                    : shown + QStringLiteral(": unexpected reply"));
        // Checked after the reply is judged, so a board that has acknowledged is returned even if
        // the flag was set meanwhile.
        if (abort && abort->load())
            break;
    }
    if (search.board)
        search.board->usbd.letGo();
    if (held)
        held->usbd.letGo();
    return search;
}

QString port_location(const QString &name)
{
#ifdef Q_OS_UNIX
    // The platform lists its ports by bare name, a user gives paths: one report, one form.
    const QString device = QStringLiteral("/dev/") + name;
    // With such a device present, "ttyACM0" becomes "/dev/ttyACM0"; a name that already holds a
    // slash stays as it is.
    if (!name.contains(QLatin1Char('/')) && QFileInfo::exists(device))
        return device;
#endif
    return name;
}

QString discovery_report_text(const QStringList &report, bool heading)
{
    QString text;
    if (heading)
        text += QStringLiteral("Looking for the board:\n");
    if (report.isEmpty())
        text += QStringLiteral("  no serial ports\n");
    for (const QString &line : report)
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}
