// Renders the four help images from the application's own panels, offscreen.
// Usage: velmara-render-help-images OUTPUT_DIRECTORY
#include "usb_demo.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QMainWindow>
#include <QTabWidget>
#include <QTextStream>

namespace {

QWidget *panel(QMainWindow &window, const QString &title)
{
    for (QGroupBox *box : window.findChildren<QGroupBox *>())
        if (box->title() == title)
            return box;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: velmara-render-help-images OUTPUT_DIRECTORY\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));

    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    options.port_list = [] { return QStringList(); };
    QMainWindow window;
    UsbDemo demo(&window, options);
    demo.sav_directory.set(QStringLiteral("C:/Users/Bench/Documents/Velmara")); // an example
    window.showNormal();
    window.resize(1536, 860);
    QApplication::processEvents();

    const auto save = [&](QWidget *widget, const char *name) {
        QApplication::processEvents();
        const QString path = out.filePath(QString::fromLatin1(name));
        if (!widget || !widget->grab().save(path)) {
            err << "cannot write " << path << "\n";
            return false;
        }
        return true;
    };
    bool ok = save(panel(window, QStringLiteral("Data Export")), "data_exp_help.png");
    ok = save(panel(window, QStringLiteral("PTS Parameters")), "pts_params_help.png") && ok;
    demo.options_notebook->setCurrentIndex(0);
    ok = save(demo.options_notebook->widget(0), "grap_axis_opt_help.png") && ok;
    demo.options_notebook->setCurrentIndex(1);
    ok = save(demo.options_notebook->widget(1), "grap_curve_opt_help.png") && ok;
    return ok ? 0 : 1;
}
