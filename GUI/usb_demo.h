#pragma once

#include "bindings.h"
#include "board/run.h"
#include "board/run_outline.h"
#include "board/run_plan.h"
#include "board/run_summary.h"
#include "board/tick_reading.h"
#include "core/constants.h"
#include "core/observable.h"
#include "core/popup_texts.h"
#include "core/sample_row.h"
#include "core/screen_scale.h"
#include "core/status_line.h"
#include "usb_d/byte_device.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QAction;
class QCPAxisRect;
class QCPGraph;
class QCPLegend;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;
class QValidator;
class QSettings;
class QWidget;
class CustomToolbar;
class Dialogs;
class Figure;
class HelpWindow;
class BoardSampler;
class BoardThread;
class ThreadJobs;
class DataFileLoader;
class QProgressDialog;
struct LoadedRun;
class StatisticsTable;
class BrokerPublishing;
class BoardWatching;
struct PublishedRun;
struct WatchTarget;
class Comparison;
class LimitAlarms;
class RunMarkers;
struct DataFileContents;

namespace usb_d {
class UsbDemoBoard;
struct CalibrationPairs;
} // namespace usb_d

// The application: owns every widget of the main window, the figure, the board object and
// all state. Its methods are grouped by subsystem into the usb_demo_*.cpp files.
class UsbDemo : public QObject
{
    Q_OBJECT
signals:
    // An Open Data read has ended: opened, or failed, cancelled or refused.
    void dataOpened(bool opened);

public:
    struct Options
    {
        // Screen size to scale the shell for; by default the primary screen's.
        std::optional<QSize> screen_size;
        // The platform's serial ports as "NAME - DESCRIPTION" entries; by default the real list.
        std::function<QStringList()> port_list;
        // Makes the device behind a port name; by default the platform's serial port.
        usb_d::DeviceFactory device_factory;
        // Devices given on the command line, tried (in this order) before the platform's ports.
        QStringList given_ports;
        // The simulated board's device, when --simulate started one: the status line says so.
        QString simulated_port;
        // Where the port that answered last is remembered from one launch to the next; by
        // default the program's own settings.
        std::shared_ptr<QSettings> settings;
        // The modal choosers; by default the toolkit's own.
        std::shared_ptr<Dialogs> dialogs;
        // The run's elapsed time, in seconds: a clock that never steps. By default the
        // system's steady clock.
        std::function<double()> steady_clock;
        // The wall clock for log names and timestamps, in microseconds since 1970 (UTC). By
        // default the system's clock, which may step (NTP, daylight saving, a manual change).
        std::function<qint64()> wall_clock_us;
        // How the sampler waits for a run's next reading; by default a precise timer of that
        // length. Tests on a manual clock move the clock on instead.
        std::function<void(QTimer &timer, double wait)> arm_timer;
        // The program starts with a saved run to show: a missing board is said on the status
        // line only, not in a popup over the run.
        bool opening_file = false;
        // The program starts watching a board through a broker: no board of its own is looked
        // for until a Start.
        bool watching = false;
        // Shows one desktop notification (summary, body) for an alarm raised; by default through
        // the desktop's notification service.
        std::function<void(const QString &summary, const QString &body)> notify;
    };

    explicit UsbDemo(QMainWindow *window);
    UsbDemo(QMainWindow *window, Options options);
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
    void ctrl_o();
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
    // Whole Run: the whole run since Start, drawn from `run_summary`.
    ObservableFlag whole_x_range{0};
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
    QString grid_view = DEFAULT_GRID_VIEW;
    ObservableFlag grid_none{0}, grid_solid{1}, grid_dashed{0}, grid_dashdot{0}, grid_dotted{0};
    QString grid_line = DEFAULT_GRID_LINE;

    // --- curve style -----------------------------------------------------------------------
    ObservableFlag split{0};
    QString pix1_color = DEFAULT_COLORS[0];
    QString pix2_color = DEFAULT_COLORS[1];
    QString pix3_color = DEFAULT_COLORS[2];
    QString pix4_color = DEFAULT_COLORS[3];
    ObservableFlag pix1_cb{0}, pix2_cb{0}, pix3_cb{0}, pix4_cb{0};
    QString curve_marker = DEFAULT_MARKER;
    QString curve_style = DEFAULT_STYLE;

    // --- save settings ---------------------------------------------------------------------
    ObservableFlag auto_save{1};
    // A run whose board is lost waits for the same board to come back instead of stopping;
    // kept in the settings under RESUME_KEY.
    ObservableFlag resume_when_back{0};
    static inline const QString RESUME_KEY = QStringLiteral("run/resume_when_back");
    ObservableText _autofill{QStringLiteral("True")};
    QString initial_dir;
    ObservableText sav_directory;
    ObservableText rate{DEFAULT_RATE};
    QString file;

    // --- run state and plot handles --------------------------------------------------------
    bool collecting = false;
    // The last run's rows: the run under way, the one before it, or the rows of a file opened.
    const std::deque<SampleRow> &output() const { return run_->rows(); }
    // Every row of `output` in the unit shown, summarised as it was recorded.
    RunSummary &run_summary() { return run_->summary(); }
    const RunSummary &run_summary() const { return run_->summary(); }
    // The last run itself, which every row, failed read and lost board passes through.
    Run &last_run() { return *run_; }
    const Run &last_run() const { return *run_; }
    std::optional<double> start_time;
    double elap_time = 0.0;
    // Display buffer: times, and one value column per channel of the run (stored by column).
    QList<double> t{0.0};
    QList<QList<double>> pix_res{{0.0}, {0.0}, {0.0}, {0.0}};
    QList<double> disp_time;
    QList<QList<double>> disp_data;
    Figure *fig = nullptr; // the figure is its own on-screen canvas
    // Axes go away when the figure is cleared; these handles then read null.
    QPointer<QCPAxisRect> sub_fig;
    QMap<QString, QPointer<QCPAxisRect>> sub_fig_dict;
    BoardSampler::RunHandle ani; // the run the board thread samples; null between runs
    bool error = false;
    bool help = false;

    // --- board and calibration -------------------------------------------------------------
    std::unique_ptr<usb_d::UsbDemoBoard> usb;
    // The calibration the last run's rows convert with: unset until the first run start, and
    // for rows opened from a file until a unit switch reads the board's.
    std::optional<QStringList> calibration_vals;

    // True from a Start press until the board has answered and the run begins or is refused.
    bool starting() const { return starting_; }
    // True while the window waits for an answer from the board thread.
    bool board_busy() const { return board_requests_ > 0; }
    // After the event loop: fast blinking for a second, then release.
    void exit_sequence();
    // The event loop until the main window closes (the user, Exit, or SIGINT, SIGTERM or SIGHUP,
    // which close it as the user would), then the exit sequence. The program's exit status.
    int run_until_closed();
    // Runs `job` with the board on the board thread, which owns the port, and waits for it
    // (after every board request made before it).
    void with_board(const std::function<void(usb_d::UsbDemoBoard &)> &job);

    // --- popups ----------------------------------------------------------------------------
    void error_popup(const QString &title, const QString &message);
    void error_popup(const PopupText &text) { error_popup(text.title, text.message); }
    void destroy_error(QWidget *popup);

    // --- panel commands --------------------------------------------------------------------
    void get_directory();
    void auto_save_swap();
    void name_config();
    static bool validate_callback(const QString &P);
    QValidator *vcmd = nullptr;

    // --- a run -----------------------------------------------------------------------------
    void beg_dat_col();
    // What the board thread's tick of a run read, stamped when the reply arrived, for the run to
    // record; the window then shows what became of it.
    void collectdata(const BoardSampler::Reading &reading);
    // Everything a tick shows of a row the run recorded: the plot, the read-outs, the counts.
    void show_row(const SampleRow &row);
    void stop_data();
    // Ends the board thread's sampling of the run; a read in flight counts for nothing.
    void stop_sampling();

    // --- data files ------------------------------------------------------------------------
    void save_data();
    // Opens a log or an export as the last run: its rows, unit and names, drawn whole in the
    // current layout. The file is read on a thread of its own, under a progress dialog with
    // Cancel; `dataOpened` tells how it ended. False when no read starts (a run or another read
    // is under way); a read that fails shows the "Open Data Error" popup. Unless a read
    // succeeds, the last run stays as it was.
    bool open_data(const QString &path);
    // The read of a file under way, if any.
    bool opening() const;
    // Open Data...: asks for the file, then opens it.
    void load_data();
    // Makes rows read from a file, with their summary, the last run.
    void adopt_opened(DataFileContents &opened, RunSummary &summary);

    // --- plot view -------------------------------------------------------------------------
    void split_curves();
    void callback();
    std::optional<QString> color_picker(const QString &title);
    void set_background_color();
    void set_curve_color(const QString &title, int pixel);
    void set_curve_marker();
    void set_curve_style();
    void save_figure();
    // Markers as vector shapes (for files) or as pixmap stamps (for the screen).
    void use_vector_markers(bool vector);
    CustomToolbar *toolbar = nullptr;

    // --- units, reset, help ----------------------------------------------------------------
    // The switch reads the board's calibration on the board thread; `then` runs once it is over,
    // switched or not.
    void change_units(ObservableFlag &button1, ObservableFlag &button2,
                      const std::function<void()> &then = {});
    void convert_all();
    void default_config(const std::function<void()> &then = {});
    void clear();
    void help_popup();
    void on_closing(HelpWindow *closing);
    QPointer<HelpWindow> help_window; // the most recently opened one

    // --- axis ranges and grid --------------------------------------------------------------
    void auto_range();
    void custom_range();
    void cont_range();
    void rolling_range();
    void whole_range();
    // Command of "Whole Run": outside a run the third choice of the group; during a run it is
    // entered and left, leaving it for the choice the run started with.
    void choose_whole_run();
    // Applies the custom Y range; false when the operation that asked must go no further.
    bool update_y();
    static bool swap_checkbuttons(ObservableFlag &button,
                                  std::initializer_list<ObservableFlag *> rest);
    void disable_entries(ObservableFlag &button, std::initializer_list<QWidget *> entries,
                         ObservableFlag *partner = nullptr);
    void configure_grid(const QString &axis = {}, const QString &type = {});

    // --- whole run and statistics ----------------------------------------------------------
    // The last run's rows in the unit shown.
    ShownRows shown_rows() const;
    // The summary again from every row, in the unit shown.
    void rebuild_summary();
    // Whether a whole-run axes follows the run; a view the user chose stays where it is.
    bool following(const QCPAxisRect *rect) const;
    // View, Statistics: the table of what is in view, per channel.
    void show_statistics(bool on);
    void update_statistics();
    StatisticsTable *statistics_table = nullptr;

    // --- limits and alarms ------------------------------------------------------------------
    // The "Limits" tab, the watch on each run's rows and what an alarm shows.
    LimitAlarms *limit_alarms = nullptr;
    // Every alarm raised: the channel, its limit and since when.
    QLabel *alarm_status_label = nullptr;

    // --- markers ----------------------------------------------------------------------------
    // "Add Marker", the "Markers" tab, the markers drawn and kept beside the run's file.
    RunMarkers *run_markers = nullptr;

    // --- publishing to a broker ------------------------------------------------------------
    // File › "Publish to Broker...", and each run's publisher while publishing is on.
    BrokerPublishing *broker_publishing = nullptr;
    // The broker's connection: connected, reconnecting with rows waiting, caught up.
    QLabel *broker_status_label = nullptr;

    // --- watching a board through a broker ---------------------------------------------------
    // File › "Watch a Board on a Broker...", the watcher and what the status line says of it.
    BoardWatching *board_watching = nullptr;
    // Shows the run `target` publishes, live, until Stop; false, with why, during a run or when
    // the broker's client cannot start.
    bool watch_board(const WatchTarget &target, QString *error);

    // --- comparing with a saved run ---------------------------------------------------------
    // File › "Compare With...": a saved run drawn beside the shown one.
    Comparison *comparison = nullptr;

    // --- widgets ---------------------------------------------------------------------------
    QMenuBar *menubar = nullptr;
    QMenu *file_menu = nullptr;
    QMenu *view_menu = nullptr;
    QMenu *grid_menu = nullptr;
    QMenu *view_grid_menu = nullptr;
    QMenu *grid_style_menu = nullptr;
    QMenu *help_menu = nullptr;
    // Menu entries by their exact labels, which are also their identifiers.
    QAction *menu_entry(const QString &label) const;

    QCheckBox *auto_save_cb = nullptr;
    QCheckBox *resume_cb = nullptr;
    QPushButton *sav_directory_button = nullptr;
    QLineEdit *sav_directory_entry = nullptr;
    QLineEdit *sav_file_entry = nullptr;
    QRadioButton *custom_rb = nullptr;
    QRadioButton *autofill_rb = nullptr;
    QSlider *rate_slider = nullptr;
    QLineEdit *rate_entry = nullptr;
    QPushButton *sav_start_button = nullptr;
    QPushButton *sav_stop_button = nullptr;

    QCheckBox *edit_names_cb = nullptr;
    QLineEdit *pix_1_label = nullptr, *pix_2_label = nullptr, *pix_3_label = nullptr,
              *pix_4_label = nullptr;
    QLineEdit *pix_1_actual = nullptr, *pix_2_actual = nullptr, *pix_3_actual = nullptr,
              *pix_4_actual = nullptr;
    QCheckBox *pix_1_set = nullptr, *pix_2_set = nullptr, *pix_3_set = nullptr,
              *pix_4_set = nullptr;

    QGroupBox *options_frame = nullptr;
    QTabWidget *options_notebook = nullptr;
    QGroupBox *xaxis_frame = nullptr, *yaxis_frame = nullptr, *units_frame = nullptr;
    QCheckBox *cont_x_range_cb = nullptr, *max_x_range_cb = nullptr, *whole_x_range_cb = nullptr;
    QLabel *max_x_label = nullptr;
    QLineEdit *max_x_entry = nullptr;
    QLabel *max_x_sec_label = nullptr;
    QCheckBox *auto_y_range_cb = nullptr, *max_y_range_cb = nullptr;
    QPushButton *max_y_range_button = nullptr;
    QLabel *min_y_label = nullptr, *max_y_label = nullptr;
    QLineEdit *min_y_entry = nullptr, *max_y_entry = nullptr;
    QLabel *min_y_unit_label = nullptr, *max_y_unit_label = nullptr;
    QCheckBox *ohms_cb = nullptr, *celsius_cb = nullptr;
    QGroupBox *configure_curve_frame = nullptr;
    QCheckBox *split_cb = nullptr;
    QCheckBox *pix1_color_cb = nullptr, *pix2_color_cb = nullptr, *pix3_color_cb = nullptr,
              *pix4_color_cb = nullptr;
    QComboBox *marker_combo = nullptr;
    QComboBox *style_combo = nullptr;

    QWidget *dat_frame = nullptr;
    QLabel *window_logo_label = nullptr;
    // Says which port the last discovery found the board on, or that it found none.
    QLabel *board_status_label = nullptr;
    QLabel *data_status_label = nullptr; // the run's log and its rows, or the file opened

    // Per-channel widgets and values, channel k at index k - 1.
    QList<QLineEdit *> name_entries() const;
    QList<QLineEdit *> readout_entries() const;
    QList<QCheckBox *> activate_buttons() const;
    QList<ObservableFlag *> pixel_flags();

    void create_widgets();

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void apply_theme();
    void bind_shortcuts();
    void load_logo();
    void hide_figure_texts();
    void create_menus();
    QGroupBox *create_data_export_panel();
    QGroupBox *create_pts_panel();
    QGroupBox *create_graph_options_panel();
    QWidget *create_axis_tab();
    QWidget *create_curves_tab();
    QWidget *create_limits_tab();
    // The curves' colours, channel k's at index k - 1.
    QStringList curve_colours() const;
    // The limits into the unit now shown, through `pairs` (none: they cannot be converted).
    void convert_limits(const std::optional<usb_d::CalibrationPairs> &pairs, bool to_celsius);
    // The alarms raised, on the read-outs, the legend and the status line.
    void show_alarms();
    void show_alarm_legend();
    // "Publish to Broker..." and the publishing of each run.
    void create_broker_publishing();
    // "Watch a Board on a Broker..." and the run it shows.
    void create_board_watching();
    // A run the watched board described: shown as the window's run from its next row.
    void show_watched_run(const PublishedRun &published);
    // The markers made and wired: the tab, the toolbar button, the menu entry, the status line.
    void create_run_markers();
    // A marker chosen in the list: the time axes moved to it; a whole run's stay there.
    void show_marker(double elapsed);
    // "Compare With..." and its entries, after Open Data.
    void create_comparison();
    void create_plot_area();
    void startup_probe();

    // Board requests: `job` runs on the board thread after every request made before it, then
    // `answered` on the GUI thread. The window stays live in between.
    void ask_board(std::function<void()> job, std::function<void()> answered);
    // The ports discovery tries, in order.
    QStringList discovery_ports() const;
    // The platform's serial ports, "NAME - DESCRIPTION", in its order.
    QStringList platform_ports() const;
    // The sampler's look for the lost board of a run that waits for it.
    std::function<BoardSampler::Look()> resume_search(const RunPlan &plan);
    // A row of the run's plotted values (NaN for a break) into the display buffer, drawn.
    void show_display_row(double elapsed, const QList<double> &plotted);
    // The window's side of a run: what it shows of each thing the run says.
    void attach_run();
    // A lost board: the run stops, or, waiting for it, a gap in the curves and the status line.
    void board_lost(double elapsed, qint64 wall_us, bool waiting);
    // "Board lost at HH:MM:SS" while the run's board is away.
    QString lost_text() const;
    void show_board_away(double away);
    // On the board thread. Discovery finds the board by its LED-on acknowledgement and keeps it
    // (or the last port that opened) in `usb`; the GUI thread is told which ports were tried.
    // `not_found`, when given, receives what to say when no board answered.
    bool connect_com(const QStringList &ports, PopupText *not_found = nullptr);
    // On the board thread: LED off and the port closed. Throws BoardLinkError without a board.
    void disconnect_com();
    // On the board thread: discovery again, the calibration read, release. Nothing when the
    // read failed; throws BoardLinkError when no board answers. For a run the port stays held.
    std::optional<QStringList> get_calibration(const QStringList &ports, bool for_a_run = false);
    // On the board thread: the run's port is closed and no longer held, with no command sent.
    void let_go_of_board();
    // On the GUI thread: what a discovery found, on standard output and in the status line.
    void tell_discovery(const QStringList &report, const QString &port);
    // The rest of a start once the board has answered.
    struct StartAnswer
    {
        bool found = false;
        PopupText not_found = DEVICE_NOT_DETECTED;
        bool failed = false;
        std::optional<QStringList> calibration;
    };
    void start_answered(const StartAnswer &answer);
    // What a start that passed its checks begins with.
    struct RunStart
    {
        QList<int> channels;
        QStringList names;
        double stamp = 0.0;       // wall-clock seconds that name the log
        std::unique_ptr<Run> run; // with its log, when Auto Save is on
    };
    // The checks of an answered start: true, with its popup, when the start is refused.
    bool start_refused(const StartAnswer &answer);
    // The run's Y range, period, names and log; nothing when the start stops there.
    std::optional<RunStart> plan_run(const StartAnswer &answer);
    void begin_run(RunStart &start);
    void set_starting(bool on);
    // The rest of a unit switch once the calibration read has answered.
    struct CalibrationAnswer
    {
        std::optional<QStringList> vector;
        QString failure;
    };
    void finish_unit_switch(ObservableFlag &button1, ObservableFlag &button2,
                            const CalibrationAnswer &answer);
    // Reset to Default once the unit is back to ohms, or has stayed (`unit_switched` false).
    void reset_defaults(bool unit_switched);
    void apply_grid(QCPAxisRect *rect);

    // A control of the run-lock set, its state while a run collects and after the run, where
    // the stop sets one.
    struct RunLock
    {
        QObject *control; // a widget or a menu entry
        ControlState running;
        std::optional<ControlState> stopped;
    };
    QList<RunLock> run_lock_set() const;
    void lock_run_controls();
    bool stopping_ = false;
    // The rest of a stop once the board thread has ended the sampling and released the board.
    void finish_stop();
    double steady_now() const;
    qint64 wall_now_us() const;
    // Creates the log of `run`, which starts at `stamp`, with these names; false, with its
    // popup, when the start must be refused.
    bool create_run_log(Run &run, double stamp, const QStringList &names);
    // The status line's account of the data: a run's log (or none) from its start, a file
    // opened, or nothing after Reset; `path` names the log or the file.
    void set_data_status(DataStatus::Kind kind, const QString &path);
    // The rows counted again, after a row was taken.
    void show_data_status();

    QString value_axis_label() const;
    void clear_figure();
    // New axes; the time axis under them shows its label where `time_label` is set.
    QCPAxisRect *add_axes(int row, bool time_label, const QString &y_label);
    // View › Clock Time: the time axes read the time of day of the run's rows.
    void show_clock_time(bool on);
    // Seconds since local midnight at the run's elapsed 0 while Clock Time is on and there is a
    // run; nothing otherwise.
    std::optional<double> shown_clock() const;
    bool clock_time_ = false;
    void lay_out_axes(const QList<int> &channels, const QString &y_label, bool with_grid);
    QCPGraph *curve_for(QCPAxisRect *rect, int channel);
    QCPLegend *legend_for(QCPAxisRect *rect);
    void draw_curves(bool from_tick);
    // The X range of a whole-run axes while it follows the run, and its automatic Y range.
    void frame_whole_run(QCPAxisRect *rect, const QList<int> &channels);
    // Every whole-run axes framed so, when it follows the run.
    void frame_whole_runs();
    // After each layout: every whole-run curve drawn from the summary at its axes' width.
    void outline_curves();
    // A whole-run curve gets a break where the board was away, as the display buffer does.
    void break_at_gaps(QCPGraph *graph) const;
    bool go_home();
    void leave_whole_run();
    void create_statistics();
    int count_active_pixels();
    usb_d::CalibrationPairs convertible_run_calibration(bool to_celsius) const;
    // The unit sign (OHM or DEGREE) in `unit`, above the read-outs and beside the Y-range fields.
    void show_unit(const QString &sign);
    // The Y-range fields converted into the unit now shown, as a unit switch converts them.
    void convert_y_fields(const usb_d::CalibrationPairs &pairs, bool to_celsius);
    // Open Data changed the unit: the Y-range fields follow it through `calibration`, and
    // Custom Range applies them.
    void y_fields_follow_unit(const std::optional<QStringList> &calibration);
    // The calibration vector the board gave for the last unit switch.
    std::optional<QStringList> board_calibration_;
    QList<QPointer<HelpWindow>> help_windows_;

    void opened(const std::shared_ptr<LoadedRun> &run);
    DataFileLoader *loader_ = nullptr;
    QPointer<QProgressDialog> open_progress_;
    std::unique_ptr<BoardThread> board_;
    ThreadJobs *answers_ = nullptr;   // the board thread's answers and readings, on this thread
    BoardSampler *sampler_ = nullptr; // lives on the board thread, which deletes it
    int board_requests_ = 0;          // asked and not yet answered
    bool starting_ = false;
    bool switching_units_ = false;     // a unit switch waits for the board's calibration
    quint64 run_seq_ = 0;              // numbers the runs: a reading of an ended run is dropped
    QString answered_port_;            // the port the board answered on last in this launch
    bool report_heading_said_ = false; // a window prints its discovery heading once
    DataStatus data_status_;
    QSet<QString> not_board_ports_; // on the board thread: ports that did not answer as the board
    double run_origin_ = 0.0;       // on the steady clock: elapsed times count from here
    bool buffer_seeded_ = true;     // the seed row is still the first row of `t` and `pix_res`
    bool disp_seeded_ = true;       // likewise for `disp_time` and `disp_data`
    double log_stamp_ = 0.0;        // the start time that names this run's log
    QStringList run_names_;         // the channel names at this run's start
    // The last run; an empty one before the first.
    std::unique_ptr<Run> run_ =
        std::make_unique<Run>(RunPlan{}, std::deque<SampleRow>{}, RunSummary{});
    // The X choice at Start: the display buffer keeps to it while Whole Run comes and goes.
    ObservableFlag *run_x_choice_ = &cont_x_range;
    QPointer<QCPLegend> single_legend_;
    QHash<int, QPointer<QCPGraph>> curves_; // by channel
    QHash<int, QString> markers_;           // the marker each curve was drawn with
    // A press in Pan or Zoom mode holds every axes where it is until the release; the axes
    // whose view the press changed stay there until Home or new axes.
    bool choosing_view_ = false;
    QList<QPointer<QCPAxisRect>> chosen_views_;
    std::optional<ShownRows::Conversion> shown_conversion_;
    // Each whole-run axes' outline, shared by axes that show the same stretch at the same width
    // and numbered as it changes; each curve holds the number of the outline it was last given.
    struct AxesOutline
    {
        OutlineCache cache;
        quint64 serial = 0;
    };
    QHash<QCPAxisRect *, std::shared_ptr<AxesOutline>> outlines_;
    QHash<QCPGraph *, quint64> outlined_;
    quint64 outline_serial_ = 0;
    quint64 summary_generation_ = 0; // moves on whenever the summary is rebuilt or replaced

    Options options_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<QSettings> settings_;
    QMap<QString, QAction *> menu_entries_;
};

// What discovery and release raise when they cannot act at all.
class BoardLinkError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
