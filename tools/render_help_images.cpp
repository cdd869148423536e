// Renders the help images from the application's own panels and menus, offscreen.
// Usage: velmara-render-help-images OUTPUT_DIRECTORY
#include "help_images.h"

#include <QApplication>
#include <QDir>
#include <QTextStream>

// Renders the help images and saves each one in the given directory under the file name it
// carries. A null image or a failed save is reported and the loop goes on, so one bad image
// doesn't hold back the rest. The exit status is 0 when all were written, 1 when one or more were
// not, and 2 for a wrong argument count.
int main(int argc, char *argv[])
{
    // Has to come before the QApplication, which picks its platform plugin while it is
    // constructed. A platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream err(stderr);
    if (argc != 2) {
        err << "usage: velmara-render-help-images OUTPUT_DIRECTORY\n";
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;
    for (const HelpImage &help : render_help_images()) {
        const QString path = out.filePath(help.file);
        if (help.image.isNull() || !help.image.save(path)) {
            err << "cannot write " << path << "\n";
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
