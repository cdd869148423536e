// Program entry: the main window, the one controller, the event loop, the exit sequence.
#include "usb_demo.h"

#include "usb_d/utils.h"

#ifdef VELMARA_WITH_SIMULATOR
#include "sim/simulated_board.h"
#endif

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmara-sensor-gui"));
    QApplication::setApplicationVersion(QStringLiteral(VELMARA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(APP_TITLE);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral(
            "Probe DEVICE for the board before the platform's serial ports (repeatable)."),
        QStringLiteral("DEVICE"));
    parser.addOption(portOption);
#ifdef VELMARA_WITH_SIMULATOR
    const QCommandLineOption simulateOption(
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated demo board on a pseudo-terminal and probe it first."));
    parser.addOption(simulateOption);
#endif
    parser.process(app);

    QStringList givenPorts;
#ifdef VELMARA_WITH_SIMULATOR
    std::unique_ptr<sim::SimulatedBoard> simulated;
    if (parser.isSet(simulateOption)) {
        simulated = std::make_unique<sim::SimulatedBoard>();
        QString error;
        if (!simulated->start(&error)) {
            QTextStream(stderr) << error << "\n";
            return 1;
        }
        givenPorts << simulated->devicePath() + QStringLiteral(" - simulated Velmara demo board");
    }
#endif
    for (const QString &device : parser.values(portOption))
        givenPorts << device + QStringLiteral(" - given on the command line");

    UsbDemo::Options options;
    options.port_list = [givenPorts] { return givenPorts + usb_d::list_serial_ports(); };

    QMainWindow window;
    UsbDemo demo(&window, options);
    window.show();
    const int status = QApplication::exec();
    demo.exit_sequence();
    return status;
}
