// The help window: a notebook with its tabs on the left and the help images.
#include "help_window.h"

#include "core/constants.h"
#include "core/resource_path.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabWidget>

namespace {

// One row of text in a tab. Pads are left and right, then top and bottom, in unscaled pixels;
// HelpWindow scales them when it builds the labels.
struct Line
{
    bool heading;
    bool bullet;
    QString text;
    std::pair<double, double> padx{5, 5};
    std::pair<double, double> pady{0, 0};
};

// The title and image point to string literals, so they stay valid after the list that held them
// is gone.
struct Tab
{
    const char *title;
    const char *image;
    QList<Line> lines;
};

// Builds the table afresh at every call. The window and help_image_files() both read it, so the
// tabs and the list of images cannot get out of step.
QList<Tab> helpTabs()
{
    // Left pads for a line that continues the bullet above it: it has no bullet of its own and
    // starts further in than the usual 5, roughly below the bullet's text.
    const std::pair<double, double> cont17{17, 5}, cont15{15, 5};
    // Put together here because the unit signs are constants and not part of a literal.
    const QString unitsLine = QStringLiteral("Select measurements to be in ") + OHM +
                              QStringLiteral(" or ") + DEGREE + QStringLiteral(".");
    // The order here is the order of the tabs. A row that names no pads takes the defaults of
    // Line, 5 at the sides and 0 above and below; the rows ending in {0, 5} leave some room under
    // the last text.
    return {
        {"Data Export       ",
         "data_exp_help.png",
         {{true, false, "Auto Save Data Checkbox"},
          {false, true, "Check to log data every measurement."},
          {false, true, "Un-check to save data using file menu."},
          {true, false, "Select Directory Button"},
          {false, true, "Changes the directory of where data"},
          {false, false, "will be saved to.", cont17},
          {false, true, "Cannot select Read-Only directories."},
          {true, false, "File Name Buttons"},
          {false, true, "Autofills file name or allows for custom    "},
          {false, false, "file names.", cont17},
          {false, true, "Adds timestamp prefix to avoid"},
          {false, false, "overwriting files.", cont17},
          {true, false, "Data Rate Slider"},
          {false, true, "Delay between measurements ranging"},
          {false, false, "from 100 milliseconds to 5 minutes.", cont17},
          {false, true, "Entry to allow for custom data rate."},
          {true, false, "Data Collection Buttons"},
          {false, true, "Starts measuring selected sensors."},
          {false, true, "Stops data collection.", {5, 5}, {0, 5}}}},
        {"PTS Parameters",
         "pts_params_help.png",
         {{true, false, "Activate Checkboxes"},
          {false, true, "Check select sensor to measure."},
          {false, true, "Cannot be changed after starting"},
          {false, false, "measurement.", cont17},
          {true, false, "Edit Checkbox"},
          {false, true, "Allows for custom sensor names."},
          {false, true, "Affects plot legend and data output"},
          {false, false, " labels.", {13, 5}}}},
        {"Graph Axis        ",
         "grap_axis_opt_help.png",
         {{true, false, "Configure X Axis"},
          {false, true, "Allows for continous time window that"},
          {false, false, "rolls after max amount of data", cont15},
          {false, false, "points have been reached.", cont15},
          {false, true, "Rolling window based on given time range"},
          {false, false, "measurement.", cont17},
          {true, false, "Configure Y Axis"},
          {false, true, "Allows for limits to be automatically"},
          {false, false, "set based off of measurements or allow", cont15},
          {false, false, "for custom range.", cont15},
          {false, true, "Button used to update Y Axis Range."},
          {true, false, "Units"},
          {false, true, unitsLine},
          {false, true, "Unit may only be set before data collection."}}},
        {"Graph Curves    ",
         "grap_curve_opt_help.png",
         {{true, false, "Configure Curves"},
          {false, true, "Curves may be split into subplots."},
          {false, true, "Curve colors may be customized by"},
          {false, false, "clicking boxes.", cont15},
          {false, true, "Line markers and line styles may be"},
          {false, false, "customized.", cont15}}},
        // What the window offers beyond the four areas above, for long runs and their logs.
        {"Long Runs",
         "long_runs_help.png",
         {{true, false, "Whole Run"},
          {false, true, "Graph Axis: shows the run since Start;"},
          {false, false, "may be chosen and left during a run.", cont15},
          {true, false, "Resume When the Board Returns"},
          {false, true, "Data Export: waits for a lost board"},
          {false, false, "instead of stopping the run.", cont15},
          {true, false, "Open Data"},
          {false, true, "File menu: opens a saved log or export"},
          {false, false, "as the last run; needs no board.", cont15},
          {true, false, "Clock Time"},
          {false, true, "View menu: the time axis reads the time"},
          {false, false, "of day of the run's rows.", cont15},
          {true, false, "Statistics"},
          {false, true, "View menu: min, max, mean, deviation"},
          {false, false, "and peak-to-peak of the rows in view.", cont15},
          {false, true, "Ctrl+C copies the selected cells.", {5, 5}, {0, 5}}}},
    };
}

} // namespace

// Returns bare file names; HelpWindow passes the same names through resource_path() before it
// loads them.
QStringList help_image_files()
{
    QStringList files;
    for (const Tab &tab : helpTabs())
        files << QString::fromLatin1(tab.image);
    return files;
}

// QTabBar's own hint for tabs on the left is turned by a quarter, tall and narrow. This one keeps
// the text's width as the tab's width: a text of 90 x 16 gives a tab of 114 x 30.
QSize SideTabBar::tabSizeHint(int index) const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, tabText(index));
    return {text.width() + 24, text.height() + 14};
}

// Replaces the base painting altogether, because that would turn the texts along the side. The
// style still draws each tab's shape, and the text is then written level over it.
void SideTabBar::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    for (int i = 0; i < count(); ++i) {
        QStyleOptionTab option;
        // Fills in the tab's rectangle, text and state, from which the style knows the selected
        // tab.
        initStyleOption(&option, i);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        // The text is inset by 10 pixels at both ends. Of the 24 that tabSizeHint() adds, 4 are
        // left over, so the two numbers must change together or texts may be cut.
        painter.drawItemText(option.rect.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             option.palette, true, option.text, QPalette::WindowText);
    }
}

SideTabWidget::SideTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    // QTabWidget wants its bar replaced before the first page is added, so this belongs in the
    // constructor.
    setTabBar(new SideTabBar(this));
    setTabPosition(QTabWidget::West);
}

// Qt::Window makes this a window of its own even when it has a parent, which still owns it.
HelpWindow::HelpWindow(const ScreenScale &scale, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // The window deletes itself once closed, so whoever keeps a pointer to it must drop it on
    // closed().
    setAttribute(Qt::WA_DeleteOnClose);
    // An open help window does not keep the application running after its main windows have
    // closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    // A subclass of QWidget does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("helpWindow"));
    // The selector names this object, so the colour is not applied directly to the widgets inside
    // it.
    setStyleSheet(QStringLiteral("#helpWindow { background: %1; }").arg(LIGHT_BLUE));
    setWindowTitle(QStringLiteral("Velmara") + TM +
                   QStringLiteral(" Sensor USB Interface Help Window"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("Corvane-Logo.ico"))));

    notebook_ = new SideTabWidget(this);
    notebook_->setAccessibleName(QStringLiteral("Help topics"));

    for (const Tab &tab : helpTabs()) {
        // The page is made without a parent; addTab() below hands it to the notebook.
        auto *page = new QWidget;
        auto *grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        // A missing or unreadable image leaves its place empty.
        auto *image = new QLabel(page);
        image->setObjectName(QStringLiteral("image"));
        image->setPixmap(QPixmap(resource_path(QString::fromLatin1(tab.image))));
        image->setContentsMargins(scale.scale_padx(30), 0, scale.scale_padx(30), 0);
        grid->addWidget(image, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
        // Row 0 holds the image, so the texts start at 1.
        int row = 1;
        for (const Line &line : tab.lines) {
            const QString &text = line.text;
            // The bullet becomes part of the label's text, which is why continued lines need a
            // wider left pad to line up.
            auto *label = new QLabel(line.bullet ? BULLET + QLatin1Char(' ') + text : text, page);
            label->setStyleSheet(line.heading ? QStringLiteral("font: bold 12pt \"Calibri\";")
                                              : QStringLiteral("font: 10pt \"Calibri\";"));
            label->setObjectName(line.heading ? QStringLiteral("heading") : QStringLiteral("body"));
            // The margins go left, top, right, bottom, so the two pairs are interleaved. They are
            // the only space between the rows, as the grid's own spacing is 0.
            label->setContentsMargins(
                scale.scale_padx(line.padx.first), scale.scale_pady(line.pady.first),
                scale.scale_padx(line.padx.second), scale.scale_pady(line.pady.second));
            grid->addWidget(label, row++, 0, Qt::AlignLeft);
        }
        // After the loop `row` is the first free row, and it takes all the spare height, so a
        // short tab keeps its texts together at the top. The 8 lines of "PTS Parameters" fill rows
        // 1 to 8, and row 9 stretches.
        grid->setRowStretch(row, 1);
        notebook_->addTab(page, QString::fromLatin1(tab.title));
    }

    auto *layout = new QGridLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // not resizable
    layout->addWidget(notebook_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
}

void HelpWindow::closeEvent(QCloseEvent *event)
{
    // Emitted before the close is accepted, while the window is still whole; its deletion comes
    // later.
    emit closed(this);
    event->accept();
}
