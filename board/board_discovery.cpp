// Finding the board: "LED ON" to each port in turn, and the report of each.
#include "board_discovery.h"

#include "core/constants.h"
#include "usb_d/usb_demo_api.h"

BoardSearch::BoardSearch() = default;
BoardSearch::BoardSearch(BoardSearch &&) noexcept = default;
BoardSearch &BoardSearch::operator=(BoardSearch &&) noexcept = default;
BoardSearch::~BoardSearch() = default;

BoardSearch find_board(const QStringList &ports, const usb_d::DeviceFactory &factory,
                       const std::atomic<bool> *abort, std::unique_ptr<usb_d::UsbDemoBoard> held)
{
    BoardSearch search;
    for (const QString &name : ports) {
        if (search.board)
            search.board->usbd.letGo();
        if (held && held->device() == name) {
            search.board = std::move(held);
        } else {
            try {
                search.board = std::make_unique<usb_d::UsbDemoBoard>(name, 0.25, factory);
            } catch (const usb_d::PortBusyError &) {
                search.report << name + QStringLiteral(": ") + usb_d::IN_USE_ELSEWHERE;
                continue;
            } catch (const std::exception &e) {
                search.report << QStringLiteral("%1: could not open: %2")
                                     .arg(name, QString::fromLocal8Bit(e.what()));
                continue;
            }
        }
        usb_d::UsbDemoBoard &board = *search.board;
        board.usbd.setAbortFlag(abort);
        board.usbd.hold();
        const std::optional<QString> reply = board.led_on();
        if (reply && *reply == LED_ON_RET) {
            search.report << name + QStringLiteral(": board found");
            search.port = name;
            return search;
        }
        search.not_board << name;
        search.report << (reply && reply->isEmpty() ? QStringLiteral("%1: no answer in %2 s")
                                                          .arg(name)
                                                          .arg(board.usbd.readTimeoutMs() / 1000.0)
                                                    : name + QStringLiteral(": unexpected reply"));
        if (abort && abort->load())
            break;
    }
    if (search.board)
        search.board->usbd.letGo();
    if (held)
        held->usbd.letGo();
    return search;
}

QString discovery_report_text(const QStringList &report)
{
    QString text = QStringLiteral("Looking for the board:");
    if (report.isEmpty())
        text += QStringLiteral(" no serial ports");
    text += QLatin1Char('\n');
    for (const QString &line : report)
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    return text;
}
