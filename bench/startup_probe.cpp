// Starts the application as the program does, without serial ports, prints the milliseconds
// from process start to the first painted frame of the main window, and quits.
#include "usb_demo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>

#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Milliseconds since this process was started by the kernel.
double msSinceProcessStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string field;
    for (int i = 0; i < 22 && stat >> field; ++i) {
    }
    const double startSeconds = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - startSeconds) * 1000.0;
}

class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            QTextStream(stdout) << msSinceProcessStart() << Qt::endl;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    UsbDemo::Options options;
    options.port_list = [] { return QStringList(); };
    // No remembered port either: the start-up measured is the one without any serial port.
    const QTemporaryDir settingsDir;
    options.settings = std::make_shared<QSettings>(
        settingsDir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QMainWindow window;
    FirstPaint probe;
    window.installEventFilter(&probe);
    UsbDemo demo(&window, options);
    window.show();
    return QApplication::exec();
}
