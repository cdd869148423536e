// The help images: pictures of the window's own panels and menus.
#include "help_images.h"

#include "core/constants.h"
#include "usb_demo.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Searches the whole tree below the window and returns the first group box with this exact title.
// Without a match it returns null, which picture() turns into a null image.
QWidget *panel(QMainWindow &window, const QString &title)
{
    for (QGroupBox *box : window.findChildren<QGroupBox *>())
        if (box->title() == title)
            return box;
    return nullptr;
}

QImage picture(QWidget *widget)
{
    // Pending layout and resize events are handled first, so that the widget is grabbed at its
    // final size.
    QApplication::processEvents();
    return widget ? widget->grab().toImage() : QImage();
}

// Menus as they drop down, one above the other on the window's background.
QImage menus(const QList<QMenu *> &dropped)
{
    const int gap = 12;
    QList<QImage> pictures;
    // The height starts with the top gap, and each menu adds its own height and the gap below it.
    // Menus of 100 x 50 and 140 x 80 give a column 140 + 24 = 164 wide and 12 + 62 + 92 = 166
    // high.
    QSize size(0, gap);
    for (QMenu *menu : dropped) {
        // A menu that has not been popped up has not been sized to its entries yet.
        menu->adjustSize();
        pictures << picture(menu);
        size = {std::max(size.width(), pictures.last().width() + 2 * gap),
                size.height() + pictures.last().height() + gap};
    }
    QImage column(size, QImage::Format_ARGB32);
    column.fill(QColor(LIGHT_BLUE));
    QPainter painter(&column);
    int y = gap;
    for (const QImage &menu : pictures) {
        painter.drawImage(gap, y, menu);
        y += menu.height() + gap;
    }
    return column;
}

} // namespace

QList<HelpImage> render_help_images()
{
    // Declared first and so destroyed last: the folder with the settings file outlives the window
    // and the demo that use it.
    const QTemporaryDir fresh; // nothing remembered from an earlier start
    UsbDemo::Options options;
    options.screen_size = QSize(1920, 1080);
    options.port_list = [] { return QStringList(); };
    options.settings = std::make_shared<QSettings>(fresh.filePath(QStringLiteral("settings.ini")),
                                                   QSettings::IniFormat);
    QMainWindow window;
    UsbDemo demo(&window, options);
    // The start-up probe finds no board; its answer is in before the pictures are taken.
    const QDeadlineTimer deadline(10'000);
    // Waits in slices of up to 10 ms, for 10 seconds at most; after that the pictures are taken
    // even if the board is still busy.
    while (demo.board_busy() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    demo.sav_directory.set(QStringLiteral("/home/bench/Documents/Velmara")); // an example
    window.showNormal();
    window.resize(1536, 860);

    QList<HelpImage> images;
    images.append({QStringLiteral("data_exp_help.png"),
                   picture(panel(window, QStringLiteral("Data Export")))});
    images.append({QStringLiteral("pts_params_help.png"),
                   picture(panel(window, QStringLiteral("PTS Parameters")))});
    // Each page is made the current one before it is grabbed, since a notebook hides the others.
    demo.options_notebook->setCurrentIndex(0);
    images.append(
        {QStringLiteral("grap_axis_opt_help.png"), picture(demo.options_notebook->widget(0))});
    demo.options_notebook->setCurrentIndex(1);
    images.append(
        {QStringLiteral("grap_curve_opt_help.png"), picture(demo.options_notebook->widget(1))});
    images.append({QStringLiteral("long_runs_help.png"), menus({demo.file_menu, demo.view_menu})});
    return images;
}
