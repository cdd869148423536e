// The titles the window system shows for the program's windows: the real program runs on an X
// server of its own, without a window manager, and the titles are read back from the server.
#include "core/popup_texts.h"

#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// An X server on a display number it picks itself.
class XServer
{
public:
    ~XServer()
    {
        process_.terminate();
        process_.waitForFinished();
    }

    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return false;
        process_.start(program, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                 QStringLiteral("-screen"), QStringLiteral("0"),
                                 QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp")});
        // The server writes its display number once it takes clients.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(20000))
                return false;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(process_.readLine().trimmed());
        return true;
    }

    QString display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// A client of that server that reads the titles of the shown windows and types keys.
class XClient
{
public:
    explicit XClient(const QString &display)
        : connection_(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        if (ok())
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XClient() { xcb_disconnect(connection_); }

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

    // The windows shown on the screen by their _NET_WM_NAME.
    QMap<QString, xcb_window_t> titled_windows()
    {
        QMap<QString, xcb_window_t> windows;
        const xcb_atom_t name = atom("_NET_WM_NAME");
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr),
            &std::free);
        if (!tree)
            return windows;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(
                    connection_, xcb_get_window_attributes(connection_, children[i]), nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> title(
                xcb_get_property_reply(
                    connection_, xcb_get_property(connection_, 0, children[i], name, utf8, 0, 1024),
                    nullptr),
                &std::free);
            if (!title || xcb_get_property_value_length(title.get()) == 0)
                continue;
            windows.insert(
                QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(title.get())),
                                  xcb_get_property_value_length(title.get())),
                children[i]);
        }
        return windows;
    }

    // Gives `window` the keyboard focus and types the key of `keysym` with Control held.
    void press_with_control(xcb_window_t window, xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count),
                nullptr),
            &std::free);
        if (!mapping)
            return;
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        xcb_keycode_t code = 0;
        for (int i = 0; i < count && code == 0; ++i)
            if (keysyms[i * mapping->keysyms_per_keycode] == keysym)
                code = static_cast<xcb_keycode_t>(setup->min_keycode + i);

        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        for (const auto &[type, mask] : {std::pair{XCB_KEY_PRESS, XCB_EVENT_MASK_KEY_PRESS},
                                         std::pair{XCB_KEY_RELEASE, XCB_EVENT_MASK_KEY_RELEASE}}) {
            xcb_key_press_event_t key{};
            key.response_type = type;
            key.detail = code;
            key.time = XCB_CURRENT_TIME;
            key.root = root_;
            key.event = window;
            key.same_screen = 1;
            key.state = XCB_MOD_MASK_CONTROL;
            xcb_send_event(connection_, 0, window, mask, reinterpret_cast<const char *>(&key));
        }
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection_,
                xcb_intern_atom(connection_, 0, static_cast<uint16_t>(qstrlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t *connection_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestWindowTitles : public QObject
{
    Q_OBJECT
private slots:
    void titlesAreTheGivenTexts();
};

void TestWindowTitles::titlesAreTheGivenTexts()
{
    XServer server;
    if (!server.start())
        QSKIP("no X server (Xvfb) to run the program on");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Settings of its own: a port remembered on this machine (another test's simulated board)
    // must not be found.
    const QTemporaryDir config;
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("DISPLAY"), server.display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELMARA_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished();
    });

    XClient x(server.display());
    QVERIFY(x.ok());
    const QString main = QString::fromUtf8("Velmara\u00ae Sensor USB Interface");
    // No board answers here: the start-up probe says so in its popup.
    QStringList expected{main, DEVICE_CONNECTION_ERROR};
    QTRY_COMPARE_WITH_TIMEOUT(sorted(x.titled_windows().keys()), sorted(expected), 30000);

    const xcb_window_t mainWindow = x.titled_windows().value(main);
    expected << main + QStringLiteral(" Help Window");
    // Ctrl+h opens the help window once the main window has the focus; until then it is typed
    // again, and once the help window is open a second Ctrl+h does nothing.
    QTRY_COMPARE_WITH_TIMEOUT(
        (x.press_with_control(mainWindow, 'h'), sorted(x.titled_windows().keys())),
        sorted(expected), 20000);
}

QTEST_MAIN(TestWindowTitles)
#include "tst_window_titles.moc"
