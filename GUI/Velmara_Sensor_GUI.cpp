// Program entry: the command line, a recording with no window, or the main window, the one
// controller, the event loop, the exit sequence.
#include "board/recorder.h"
#include "usb_demo.h"

#include "board/port_listing.h"
#include "board/port_order.h"
#include "core/command_line.h"
#include "core/exit_codes.h"
#include "core/popup_texts.h"
#include "core/resource_path.h"
#include "usb_d/diagnostics.h"
#include "usb_d/utils.h"

#ifdef VELMARA_WITH_SIMULATOR
#include "sim/simulated_board.h"
#endif

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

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
    QObject::connect(&check, &QTimer::timeout, [&board] {
        if (!replugRequested)
            return;
        replugRequested = 0;
        QString error;
        if (!board.unplugged()) {
            board.unplug();
            QTextStream(stderr) << "Simulated board unplugged.\n";
        } else if (board.plugIn(std::nullopt, &error)) {
            QTextStream(stderr) << "Simulated board plugged in again on " << board.devicePath()
                                << ".\n";
        } else {
            QTextStream(stderr) << error << "\n";
        }
    });
    check.start(50);
}

} // namespace
#endif

namespace {

// A message of the toolkit's start, kept until the start is known to have worked.
struct HeldMessage
{
    QtMsgType type;
    const char *file;
    int line;
    const char *function;
    const char *category;
    QString text;
};
QList<HeldMessage> heldMessages;

// While the toolkit starts: a display that is named but cannot be reached ends the program
// with one line instead of an abort; the toolkit's other messages are passed on afterwards.
void startingToolkit(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "%s: no display can be reached to show the window on (DISPLAY=%s); "
                     "'%s --record' measures and logs without a window.\n",
                     qPrintable(PROGRAM_NAME), qgetenv("DISPLAY").constData(),
                     qPrintable(PROGRAM_NAME));
        std::fflush(stderr);
        std::_Exit(USAGE_ERROR);
    }
    heldMessages.append(
        {type, context.file, context.line, context.function, context.category, message});
}

std::unique_ptr<QApplication> start_toolkit(int &argc, char **argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(startingToolkit);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage &held : heldMessages) {
        const QMessageLogContext context(held.file, held.line, held.function, held.category);
        if (previous)
            previous(held.type, context, held.text);
    }
    heldMessages.clear();
    return app;
}

// Writes `text` to standard output. A write that fails (a full disk, say) is no success: it is
// said on standard error, and the exit status tells it.
int print(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout) ==
            std::size_t(bytes.size()) &&
        std::fflush(stdout) == 0)
        return 0;
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", qPrintable(PROGRAM_NAME),
                 std::strerror(error));
    return WRITE_FAILED;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the GUI starts, so that --help, --version and a wrong option need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine command = parse_command_line(arguments);
    if (command.exit_code && command.output_is_error) {
        QTextStream(stderr) << command.output;
        return *command.exit_code;
    }
    if (command.exit_code) {
        const int written = print(command.output);
        return written != 0 ? written : *command.exit_code;
    }
    for (const QString &note : command.notes)
        QTextStream(stderr) << note << "\n";
    if (!command.resource_queries.isEmpty()) {
        const QCoreApplication core(argc, argv);
        QString paths;
        for (const QString &name : command.resource_queries)
            paths += resource_path(name) + QLatin1Char('\n');
        return print(paths);
    }

    // Without a display the toolkit would abort with advice about reinstalling.
    const QString noDisplay =
        command.record || command.list_ports
            ? QString()
            : missing_display(arguments, QProcessEnvironment::systemEnvironment());
    if (!noDisplay.isEmpty()) {
        QTextStream(stderr) << noDisplay << "\n";
        return USAGE_ERROR;
    }

    QStringList givenPorts;
#ifdef VELMARA_WITH_SIMULATOR
    // The board is reached through a link in a folder of the session's own: a name that stays
    // when the board is plugged in again.
    std::optional<QTemporaryDir> simulatedDir;
    std::unique_ptr<sim::SimulatedBoard> simulated;
    QTimer replugCheck;
    QString link;
    if (command.simulate) {
        simulatedDir.emplace(QDir::tempPath() + QLatin1Char('/') + PROGRAM_NAME +
                             QStringLiteral("-XXXXXX"));
        link = simulatedDir->filePath(QStringLiteral("simulated-board"));
        simulated = std::make_unique<sim::SimulatedBoard>();
        QString error;
        if (!simulated->start(&error) || !simulated->makeLink(link, &error)) {
            QTextStream(stderr) << error << "\n";
            return SIMULATOR_FAILED;
        }
        // Caught from before the line that names it: a signal that comes early is not the end.
        std::signal(SIGUSR1, requestReplug);
        QTextStream(stderr) << QStringLiteral("Simulated board on %1, reached as %2.\n"
                                              "kill -USR1 %3 pulls its cable; the same again "
                                              "plugs it back in.\n")
                                   .arg(simulated->devicePath(), link)
                                   .arg(QCoreApplication::applicationPid());
        givenPorts << link + QStringLiteral(" - simulated Velmara demo board");
    }
#endif
    for (const QString &device : command.ports)
        givenPorts << device + QStringLiteral(" - given on the command line");
    const std::shared_ptr<QSettings> settings =
        program_settings(command.simulate ? RememberedPort::LeftAlone : RememberedPort::Used);

    if (command.list_ports) {
        const QCoreApplication core(argc, argv);
        usb_d::set_diagnostics(stderr); // standard output is the list's
        QList<ListedPort> ports = list_ports(givenPorts, platform_serial_ports(), stable_port_name);
        if (command.probe)
            probe_ports(ports);
        return print(port_listing_text(ports));
    }

    // A recording needs no display: it runs before any window or GUI toolkit exists.
    if (command.record) {
        const QCoreApplication core(argc, argv);
#ifdef VELMARA_WITH_SIMULATOR
        if (simulated)
            followReplugRequests(*simulated, replugCheck);
#endif
        usb_d::set_diagnostics(stderr);
        return record(*command.record, givenPorts, *settings);
    }

    const std::unique_ptr<QApplication> app = start_toolkit(argc, argv);
#ifdef VELMARA_WITH_SIMULATOR
    if (simulated)
        followReplugRequests(*simulated, replugCheck);
#endif
    QApplication::setApplicationName(PROGRAM_NAME);
    QApplication::setApplicationVersion(program_version());

    UsbDemo::Options options;
    options.given_ports = givenPorts;
#ifdef VELMARA_WITH_SIMULATOR
    if (simulated)
        options.simulated_port = link;
#endif
    options.settings = settings;
    options.opening_file = !command.file.isEmpty();
    options.watching = command.watch.has_value();

    QMainWindow window;
    UsbDemo demo(&window, options);
    window.show();
    if (!command.file.isEmpty())
        demo.open_data(command.file);
    if (command.watch) {
        QString error;
        if (!demo.watch_board(*command.watch, &error))
            demo.error_popup(WATCH_ERROR_TITLE, error);
    }
    return demo.run_until_closed();
}
