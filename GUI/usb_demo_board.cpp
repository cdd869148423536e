// Finding the board, releasing it, its calibration, the start-up probe and the exit sequence.
// Every exchange runs on the board thread; the window asks and is answered.
#include "usb_demo.h"

#include "board/board_discovery.h"
#include "board/board_return.h"
#include "board/board_thread.h"
#include "board/port_order.h"
#include "board/thread_jobs.h"
#include "usb_d/usb_demo_api.h"

#include <QLabel>
#include <QSettings>
#include <QTextStream>
#include <QThread>

void UsbDemo::ask_board(std::function<void()> job, std::function<void()> answered)
{
    ++board_requests_;
    board_->post([this, job = std::move(job), answered = std::move(answered)] {
        job();
        // Answers arrive in the order asked; one for a window already gone is dropped with it.
        answers_->post([this, answered] {
            --board_requests_;
            answered();
        });
    });
}

QStringList UsbDemo::discovery_ports() const
{
    const QSet<QString> usb = usb_port_names();
    return discovery_order(answered_port_, options_.given_ports, remembered_port(*settings_, usb),
                           platform_ports(), usb);
}

QStringList UsbDemo::platform_ports() const
{
    return options_.port_list ? options_.port_list() : usb_d::list_serial_ports();
}

std::function<BoardSampler::Look()> UsbDemo::resume_search(const RunPlan &plan)
{
    // The lost board's own port: after a return elsewhere, that one.
    return look_for_board(usb, [this, calibration = *plan.calibration] {
        return BoardReturn::Setup{usb->device(),
                                  options_.given_ports,
                                  calibration,
                                  not_board_ports_,
                                  [this] { return platform_ports(); },
                                  usb_serial_number,
                                  options_.device_factory,
                                  &board_->abort};
    });
}

bool UsbDemo::connect_com(const QStringList &ports, PopupText *not_found)
{
    // A board held a moment ago (the start's first search) is asked through its open port.
    std::unique_ptr<usb_d::UsbDemoBoard> held;
    if (usb && usb->usbd.held())
        held = std::move(usb);
    BoardSearch search =
        find_board(ports, options_.device_factory, &board_->abort, std::move(held));
    // A port that opened stays the board object even when it did not answer as the board:
    // release still speaks to it.
    if (search.board)
        usb = std::move(search.board);
    for (const QString &port : search.not_board)
        not_board_ports_.insert(port);
    not_board_ports_.remove(search.port);
    if (not_found)
        *not_found = search.not_found();
    answers_->post(
        [this, report = search.report, port = search.port] { tell_discovery(report, port); });
    return search.found();
}

void UsbDemo::disconnect_com()
{
    if (!usb)
        throw BoardLinkError("No board to release");
    usb->disconnect();
}

void UsbDemo::let_go_of_board()
{
    if (usb)
        usb->usbd.letGo();
}

std::optional<QStringList> UsbDemo::get_calibration(const QStringList &ports, bool for_a_run)
{
    if (!connect_com(ports))
        throw BoardLinkError("");
    std::optional<QStringList> vector = usb->get_calibration();
    // A run's board is released by its LED OFF but stays held until the run ends.
    if (for_a_run)
        usb->led_off();
    else
        disconnect_com();
    return vector;
}

void UsbDemo::tell_discovery(const QStringList &report, const QString &port)
{
    // Which ports were tried and why the others were not the board, for whoever looks.
    QTextStream(stdout) << discovery_report_text(report, !report_heading_said_);
    report_heading_said_ = true;
    QString status = port.isEmpty() ? QStringLiteral("No board found") : board_on_text(port);
    // A board that another program holds is the likeliest reason of all: it is named.
    const QStringList busy = report.filter(QStringLiteral(": ") + usb_d::IN_USE_ELSEWHERE);
    if (port.isEmpty() && !busy.isEmpty())
        status += QStringLiteral(" (") + busy.join(QStringLiteral("; ")) + QLatin1Char(')');
    board_status_label->setText(status);
    if (!port.isEmpty()) {
        answered_port_ = port;
        remember_port(*settings_, port);
    }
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
    auto probe = std::make_shared<StartAnswer>();
    ask_board(
        [this, probe, ports = discovery_ports()] {
            try {
                probe->found = connect_com(ports, &probe->not_found);
                disconnect_com();
            } catch (const std::exception &) {
                // The probe never stops start-up; a missing board gets its popup.
            }
        },
        [this, probe] {
            if (!probe->found && !options_.opening_file)
                error_popup(probe->not_found);
        });
}

void UsbDemo::exit_sequence()
{
    // A run still going when the window closed just stops sampling and ends, so that what watches
    // it closes what it holds open (an alarm's end); the blink and release follow.
    const bool running = collecting;
    collecting = false;
    board_->abort = true;
    stop_sampling();
    // A discovery or read still under way is cut short before the blink.
    board_->call([] {});
    board_->abort = false;
    if (running)
        run_->finish();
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
