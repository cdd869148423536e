// Program entry: the main window, the one controller, the event loop.
#include "usb_demo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmara-sensor-gui"));
    QApplication::setApplicationDisplayName(APP_TITLE);
    QApplication::setApplicationVersion(QStringLiteral(VELMARA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(APP_TITLE);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(app);

    QMainWindow window;
    UsbDemo demo(&window);
    window.show();
    return QApplication::exec();
}
