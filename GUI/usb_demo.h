#pragma once

#include "core/constants.h"
#include "core/observable.h"
#include "core/sample_row.h"
#include "core/screen_scale.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

class QCPAxisRect;
class QCustomPlot;
class QLabel;
class QMainWindow;
class QShortcut;
class QTimer;
class QWidget;

// The application: owns every widget of the main window, the figure, the board object and
// all state. Its methods are grouped by subsystem into the usb_demo_*.cpp files.
class UsbDemo : public QObject {
    Q_OBJECT
public:
    // Screen size to scale the shell for; by default the primary screen's.
    struct Options {
        std::optional<QSize> screen_size;
    };

    explicit UsbDemo(QMainWindow *window, const Options &options = {});
    ~UsbDemo() override;

    // --- shell -----------------------------------------------------------------------------
    QString sys;
    QMainWindow *window = nullptr;
    ScreenScale scale;
    Qt::WindowStates new_state = Qt::WindowNoState;
    Qt::WindowStates old_state = Qt::WindowNoState;
    QImage image;
    QPixmap window_logo;

    int scale_padx(double a) const { return scale.scale_padx(a); }
    std::pair<int, int> scale_padx(double a, double b) const { return scale.scale_padx(a, b); }
    int scale_pady(double a) const { return scale.scale_pady(a); }
    std::pair<int, int> scale_pady(double a, double b) const { return scale.scale_pady(a, b); }

    void _resize_handler();
    void ctrl_s();
    void ctrl_r();
    void ctrl_d();
    void ctrl_h();
    void ctrl_shift_s();

    // --- channel selection and names -------------------------------------------------------
    ObservableFlag pix1{1}, pix2{1}, pix3{1}, pix4{1};
    int active_pixels = 0;
    QList<int> active_pixels_list;
    QStringList labels;
    ObservableFlag edit_names{0};

    // --- units -----------------------------------------------------------------------------
    ObservableFlag ohms{1};
    ObservableFlag celsius{0};
    QString unit = OHM;
    ObservableText actual_text{QStringLiteral("Actual (") + OHM + QStringLiteral(") ")};
    ObservableText min_y_unit{QStringLiteral("  ") + OHM};
    ObservableText max_y_unit{QStringLiteral("  ") + OHM};
    QString last_data; // "ohms" or "celsius"; empty until the first run start

    // --- X window --------------------------------------------------------------------------
    ObservableFlag cont_x_range{1};
    ObservableFlag max_x_range{0};
    double max_time = 0.0;
    int max_graph = 1000;
    bool calc_max = false;

    // --- Y range ---------------------------------------------------------------------------
    ObservableFlag auto_y_range{1};
    ObservableFlag max_y_range{0};
    double min_y = 0.0;
    double max_y = 500.0;

    // --- grid ------------------------------------------------------------------------------
    ObservableFlag view_x{0}, view_y{0}, view_both{1};
    QString grid_view = QStringLiteral("both");
    ObservableFlag grid_none{0}, grid_solid{1}, grid_dashed{0}, grid_dashdot{0}, grid_dotted{0};
    QString grid_line = QStringLiteral("solid");

    // --- curve style -----------------------------------------------------------------------
    ObservableFlag split{0};
    QString pix1_color = PANTONE541;
    QString pix2_color = DARK_GRAY;
    QString pix3_color = MAGENTA;
    QString pix4_color = YELLOW;
    ObservableFlag pix1_cb{0}, pix2_cb{0}, pix3_cb{0}, pix4_cb{0};
    QString curve_marker = QStringLiteral("None");
    QString curve_style = QStringLiteral("solid");

    // --- save settings ---------------------------------------------------------------------
    ObservableFlag auto_save{1};
    ObservableText _autofill{QStringLiteral("True")};
    QString initial_dir;
    ObservableText sav_directory;
    ObservableText rate{QStringLiteral("0.25")};
    QString file;

    // --- run state and plot handles --------------------------------------------------------
    bool collecting = false;
    // Chunked storage: no reallocation of all rows as a long run grows.
    std::deque<SampleRow> output;
    std::optional<double> start_time;
    double elap_time = 0.0;
    // Display buffer: times, and one value column per channel of the run (stored by column).
    QList<double> t{0.0};
    QList<QList<double>> pix_res{{0.0}, {0.0}, {0.0}, {0.0}};
    QList<double> disp_time;
    QList<QList<double>> disp_data;
    QCustomPlot *fig = nullptr; // the figure is its own on-screen canvas
    QCPAxisRect *sub_fig = nullptr;
    QMap<QString, QCPAxisRect *> sub_fig_dict;
    QTimer *ani = nullptr;
    bool error = false;
    bool help = false;

    // --- board and calibration -------------------------------------------------------------
    std::optional<QStringList> calibration_vals; // unset until the first run start

    // --- widgets ---------------------------------------------------------------------------
    QWidget *dat_frame = nullptr;
    QLabel *window_logo_label = nullptr;

    void create_widgets();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void apply_theme();
    void bind_shortcuts();
    void load_logo();
    void hide_figure_texts();
    void create_plot_area();

    QList<QShortcut *> shortcuts_;
};
