// Start-up of the controller, the theme, screen scaling, the shortcuts, the window-state rule
// and the event loop.
#include "usb_demo.h"

#include "board/port_order.h"

#include "figure.h"

#include "board/board_sampler.h"
#include "board/board_thread.h"
#include "board/thread_jobs.h"
#include "core/resource_path.h"
#include "core/stop_signals.h"
#include "core/theme.h"
#include "dialogs.h"
#include "entry_validator.h"
#include "usb_d/usb_demo_api.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStyleFactory>
#include <qcustomplot.h>

namespace {

// Brings the controller up, runs the event loop and takes the board's side down again. The
// constructor works in order of need: theme and scale, then the window, the board thread with its
// sampler, the widgets and last the event filter. From then on the sampler's signals feed the
// readings in, the shortcuts lead to the matching actions, and the filter passes window changes to
// _resize_handler, which compares the last two window states. collecting holds back the shortcuts
// that would replace data or settings during a run.
QString systemName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#else
    return QStringLiteral("Linux");
#endif
}

// The states are bit flags, so this tests for the absence of three of them; a window that only
// carries WindowActive still counts as normal.
bool isNormalState(Qt::WindowStates s)
{
    return !(s & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// A window minimised from the maximised state carries both flags and is neither maximised nor
// normal here, so minimising and restoring it changes nothing in _resize_handler.
bool isMaximisedState(Qt::WindowStates s)
{
    return (s & Qt::WindowMaximized) && !(s & Qt::WindowMinimized);
}

} // namespace

UsbDemo::UsbDemo(QMainWindow *main_window)
    : UsbDemo(main_window, Options{})
{}

// The options parameter is empty once moved, so the later initialisers read options_. Members are
// initialised in the order of their declaration, so options_ has to be declared before dialogs_
// and settings_.
UsbDemo::UsbDemo(QMainWindow *main_window, Options options)
    : options_(std::move(options))
    , dialogs_(options_.dialogs ? options_.dialogs : std::make_shared<NativeDialogs>())
    , settings_(options_.settings ? options_.settings : program_settings())
{
    sys = systemName();
    apply_theme();
    window = main_window;
    bind_shortcuts();
    vcmd = new EntryValidator(this);

    // A size given in the options wins, then the primary screen's; the ScreenScale constants serve
    // when there is neither.
    QSize screen = options_.screen_size.value_or(QSize(ScreenScale::set_x, ScreenScale::set_y));
    if (!options_.screen_size) {
        if (const QScreen *primary = QGuiApplication::primaryScreen())
            screen = primary->size();
    }
    scale = ScreenScale::forScreen(screen.width(), screen.height());
    window->setMinimumSize(scale.min_width, scale.min_height);

    window->setWindowIcon(QIcon(resource_path(QStringLiteral("Corvane-Logo.ico"))));
    window->setWindowTitle(APP_TITLE);
    // Without a window manager the maximised state is only a hint; the window then fills the
    // screen's available area all the same.
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        window->resize(primary->availableSize().expandedTo(window->minimumSize()));
    window->setWindowState(Qt::WindowMaximized);

    // Starting from no state makes the first filtered event that finds the window maximised count
    // as a change from normal to maximised.
    new_state = Qt::WindowNoState;
    load_logo();

    board_ = std::make_unique<BoardThread>();
    answers_ = new ThreadJobs(this);
    // The sampler is handed the abort flag and the answers object by reference or value at
    // construction, so board_ and answers_ have to exist first.
    sampler_ = board_->adopt(new BoardSampler(
        board_->abort,
        {[this] { return steady_now(); }, [this] { return wall_now_us(); }, options_.arm_timer},
        *answers_));
    connect(sampler_, &BoardSampler::readingTaken, this,
            [this](const BoardSampler::Reading &r) { collectdata(r); });
    connect(sampler_, &BoardSampler::lookedAgain, this,
            [this](quint64 run, const BoardSampler::Look &look, double away) {
                run_->looked_again(run, look, away);
            });
    initial_dir = QDir::currentPath();
    sav_directory.set(initial_dir);
    // Whether runs wait for a lost board is the user's choice from one launch to the next.
    resume_when_back.set(settings_->value(RESUME_KEY, false).toBool() ? 1 : 0);
    // Connected after the stored value is set, so that restoring the choice does not write it
    // back.
    connect(&resume_when_back, &ObservableFlag::changed, this,
            [this] { settings_->setValue(RESUME_KEY, resume_when_back.get() != 0); });

    create_widgets();
    window->installEventFilter(this);
    if (!options_.watching)
        startup_probe();
}

UsbDemo::~UsbDemo()
{
    board_->abort = true; // a read in flight is cut short: nothing waits for the board now
    stop_sampling();
    // The port goes on the thread it belongs to.
    board_->call([this] { usb.reset(); });
}

int UsbDemo::run_until_closed()
{
    // close() returns false when the window refuses to close; the loop then goes on instead of
    // quitting.
    const StopSignals stop_signals(this, [this] {
        if (window->close())
            QCoreApplication::quit();
    });
    const int status = QApplication::exec();
    exit_sequence();
    return status;
}

void UsbDemo::apply_theme()
{
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The factory returns null for a style it does not know, and the application then keeps
        // its present one.
        if (QStyle *style = QStyleFactory::create(baseStyleName()))
            app->setStyle(style);
        app->setStyleSheet(applicationStyleSheet());
    }
}

void UsbDemo::bind_shortcuts()
{
    const auto bind = [this](QKeySequence keys, void (UsbDemo::*handler)()) {
        auto *shortcut = new QShortcut(keys, window);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    bind(QKeySequence(Qt::CTRL | Qt::Key_O), &UsbDemo::ctrl_o);
    bind(QKeySequence(Qt::CTRL | Qt::Key_S), &UsbDemo::ctrl_s);
    bind(QKeySequence(Qt::CTRL | Qt::Key_R), &UsbDemo::ctrl_r);
    bind(QKeySequence(Qt::CTRL | Qt::Key_D), &UsbDemo::ctrl_d);
    bind(QKeySequence(Qt::CTRL | Qt::Key_H), &UsbDemo::ctrl_h);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &UsbDemo::ctrl_shift_s);
}

void UsbDemo::load_logo()
{
    // A missing or unreadable logo leaves the label empty; start-up goes on.
    const QImage logo(resource_path(QStringLiteral("Corvane-Logo.png")));
    if (logo.isNull())
        return;
    image = logo.scaled(scale.logoSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    window_logo = QPixmap::fromImage(image);
}

bool UsbDemo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Resize:
        case QEvent::Move:
            _resize_handler();
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the window still handles the events looked at here.
    return QObject::eventFilter(watched, event);
}

void UsbDemo::_resize_handler()
{
    old_state = new_state;
    new_state = window->windowState();
    if (isNormalState(old_state) && isMaximisedState(new_state)) {
        hide_figure_texts();
    } else if (isMaximisedState(old_state) && isNormalState(new_state)) {
        // This resize sends another event through the filter, but both states are normal by then,
        // so neither branch runs a second time.
        window->resize(scale.min_width, scale.min_height);
        hide_figure_texts();
    }
}

void UsbDemo::hide_figure_texts()
{
    if (!fig)
        return;
    bool hidden = false;
    for (int i = 0; i < fig->itemCount(); ++i) {
        auto *text = qobject_cast<QCPItemText *>(fig->item(i));
        // Only texts placed by viewport ratio are hidden; those tied to plot coordinates stay. The
        // cast gives null for items that are not texts.
        if (text && text->visible() && text->position->type() == QCPItemPosition::ptViewportRatio) {
            text->setVisible(false);
            hidden = true;
        }
    }
    if (hidden)
        fig->replot();
}

void UsbDemo::ctrl_o()
{
    if (!collecting)
        load_data();
}

void UsbDemo::ctrl_s()
{
    save_data();
}

void UsbDemo::ctrl_r()
{
    // clear puts an empty Run in place of run_, which must not happen while rows arrive. Watching
    // a board sets collecting as well, so it is covered too.
    if (!collecting)
        clear();
}

void UsbDemo::ctrl_d()
{
    // No callback is given, so the steps that clear adds, such as replacing the run, are left out.
    if (!collecting)
        default_config();
}

void UsbDemo::ctrl_h()
{
    if (!help)
        help_popup();
}

void UsbDemo::ctrl_shift_s()
{
    save_figure();
}
