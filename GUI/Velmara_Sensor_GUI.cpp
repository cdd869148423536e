// Program entry: the command line, a recording with no window, or the main window, the one
// controller, the event loop, the exit sequence.
#include "board/recorder.h"
#include "usb_demo.h"

#include "board/port_order.h"
#include "core/command_line.h"
#include "core/resource_path.h"
#include "usb_d/utils.h"

#ifdef VELMARA_WITH_SIMULATOR
#include "sim/simulated_board.h"
#endif

#include <QApplication>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <memory>

#ifdef VELMARA_WITH_SIMULATOR
#include <csignal>

namespace {

// SIGUSR1 pulls the simulated board's cable; the next one plugs it in again, so that a user can
// try what a run does when the board goes away and comes back.
volatile std::sig_atomic_t replugRequested = 0;

void requestReplug(int)
{
    replugRequested = 1;
}

void followReplugRequests(sim::SimulatedBoard &board, QTimer &check)
{
    std::signal(SIGUSR1, requestReplug);
    QObject::connect(&check, &QTimer::timeout, [&board] {
        if (!replugRequested)
            return;
        replugRequested = 0;
        if (!board.unplugged()) {
            board.unplug();
        } else if (QString error; !board.plugIn(std::nullopt, &error)) {
            QTextStream(stderr) << error << "\n";
        }
    });
    check.start(50);
}

} // namespace
#endif

int main(int argc, char *argv[])
{
    // Before the GUI starts, so that --help, --version and a wrong option need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = parse_command_line(arguments);
    if (command.exit_code) {
        QTextStream(command.output_is_error ? stderr : stdout) << command.output;
        return *command.exit_code;
    }
    if (!command.resource_queries.isEmpty()) {
        const QCoreApplication core(argc, argv);
        QTextStream out(stdout);
        for (const QString &name : command.resource_queries)
            out << resource_path(name) << "\n";
        return 0;
    }

    // A simulated board's pseudo-terminal is gone after this session, and its name may later
    // belong to someone's terminal: such a session remembers its port in a file of its own.
    QTemporaryDir sessionDir;
    QStringList givenPorts;
#ifdef VELMARA_WITH_SIMULATOR
    std::unique_ptr<sim::SimulatedBoard> simulated;
    QTimer replugCheck;
    if (command.simulate) {
        simulated = std::make_unique<sim::SimulatedBoard>();
        QString error;
        // The board is reached through a link that stays its name when it is plugged in again.
        const QString link = sessionDir.filePath(QStringLiteral("simulated-board"));
        if (!simulated->start(&error) || !simulated->makeLink(link, &error)) {
            QTextStream(stderr) << error << "\n";
            return 1;
        }
        givenPorts << link + QStringLiteral(" - simulated Velmara demo board");
    }
#endif
    for (const QString &device : command.ports)
        givenPorts << device + QStringLiteral(" - given on the command line");
    const std::shared_ptr<QSettings> settings =
        command.simulate
            ? std::make_shared<QSettings>(sessionDir.filePath(QStringLiteral("settings.ini")),
                                          QSettings::IniFormat)
            : program_settings();

    // A recording needs no display: it runs before any window or GUI toolkit exists.
    if (command.record) {
        const QCoreApplication core(argc, argv);
#ifdef VELMARA_WITH_SIMULATOR
        if (simulated)
            followReplugRequests(*simulated, replugCheck);
#endif
        return record(*command.record, givenPorts, *settings);
    }

    QApplication app(argc, argv);
#ifdef VELMARA_WITH_SIMULATOR
    if (simulated)
        followReplugRequests(*simulated, replugCheck);
#endif
    QApplication::setApplicationName(PROGRAM_NAME);
    QApplication::setApplicationVersion(program_version());

    UsbDemo::Options options;
    options.given_ports = givenPorts;
    options.settings = settings;
    options.opening_file = !command.file.isEmpty();

    QMainWindow window;
    UsbDemo demo(&window, options);
    window.show();
    if (!command.file.isEmpty())
        demo.open_data(command.file);
    return demo.run_until_closed();
}
