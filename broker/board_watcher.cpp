// A board's topics followed on libmosquitto's network thread.
#include "board_watcher.h"

#include "client_setup.h"

#include <mosquitto.h>

#include <cerrno>

namespace {

// Turns a board's broker messages into Qt signals. start makes the client and its network thread,
// which enters through the static callbacks; these recover the object from the pointer given to
// mosquitto_new and pass the event on. Topics are subscribed in on_connected, so each successful
// reconnection subscribes again. The destructor ends the thread before it frees the client that
// the thread uses.
constexpr int KEEPALIVE_S = 20;
const QStringList WATCHED_LEAVES{QStringLiteral("reading"), QStringLiteral("meta"),
                                 QStringLiteral("status"), QStringLiteral("alarm")};
const QStringList LISTED_LEAVES{QStringLiteral("meta"), QStringLiteral("status")};

} // namespace

BoardWatcher::BoardWatcher(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
{
    // Queued delivery copies signal arguments through Qt's meta-type system, so these types are
    // registered before a signal can leave the network thread.
    qRegisterMetaType<PublishedRun>();
    qRegisterMetaType<WatchedReading>();
    qRegisterMetaType<WatchedAlarm>();
    qRegisterMetaType<IgnoredPayload>();
}

BoardWatcher::~BoardWatcher()
{
    if (!mosq_)
        return;
    // A start that failed may leave a client without a thread. With one, the disconnect must come
    // first: the unforced mosquitto_loop_stop waits for the thread to end by itself.
    if (looping_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
    }
    mosquitto_destroy(mosq_);
}

bool BoardWatcher::start(QString *error)
{
    init_mosquitto_library();
    const QString role =
        setup_.board.isEmpty() ? QStringLiteral("list-") : QStringLiteral("watch-");
    // `true` asks for a clean session, so the broker keeps no subscriptions between connections;
    // `this` comes back to the callbacks as `self`.
    mosq_ = mosquitto_new(unique_client_id(role, setup_.board).toUtf8().constData(), true, this);
    if (!mosq_) {
        *error = failure_reason(MOSQ_ERR_ERRNO, errno, {});
        return false;
    }
    // The callbacks are set before the network thread starts, so that the first connection is not
    // missed.
    mosquitto_connect_callback_set(mosq_, &BoardWatcher::connect_callback);
    mosquitto_disconnect_callback_set(mosq_, &BoardWatcher::disconnect_callback);
    mosquitto_message_callback_set(mosq_, &BoardWatcher::message_callback);
    mosquitto_reconnect_delay_set(mosq_, 1, 30, true);
    int code = set_up_client(mosq_, setup_.options);
    // A broker away now is tried again by the network thread, as after a loss.
    if (code == MOSQ_ERR_SUCCESS) {
        const int connected =
            mosquitto_connect_async(mosq_, setup_.options.url.host.toUtf8().constData(),
                                    setup_.options.url.port, KEEPALIVE_S);
        // Only reported, from the thread that called start: `code` then takes the loop's result,
        // so start can still succeed while the broker is away.
        if (connected != MOSQ_ERR_SUCCESS)
            emit said(
                QStringLiteral("reconnecting (%1)").arg(failure_reason(connected, errno, {})));
        code = mosquitto_loop_start(mosq_);
    }
    if (code != MOSQ_ERR_SUCCESS) {
        *error = failure_reason(code, errno, {});
        return false;
    }
    looping_ = true;
    return true;
}

void BoardWatcher::connect_callback(struct mosquitto *, void *self, int code)
{
    static_cast<BoardWatcher *>(self)->on_connected(code);
}

void BoardWatcher::disconnect_callback(struct mosquitto *, void *self, int code)
{
    static_cast<BoardWatcher *>(self)->on_disconnected(code);
}

void BoardWatcher::message_callback(struct mosquitto *, void *self,
                                    const struct mosquitto_message *message)
{
    static_cast<BoardWatcher *>(self)->on_message(*message);
}

void BoardWatcher::on_connected(int code)
{
    // A refused connection subscribes to nothing.
    if (code != 0) {
        emit said(
            QStringLiteral("refused (%1)").arg(QString::fromUtf8(mosquitto_connack_string(code))));
        return;
    }
    // `+` matches exactly one topic level, so a listing subscribes to PREFIX/+/meta and
    // PREFIX/+/status.
    const QString board = setup_.board.isEmpty() ? QStringLiteral("+") : setup_.board;
    for (const QString &leaf : setup_.board.isEmpty() ? LISTED_LEAVES : WATCHED_LEAVES) {
        const QByteArray topic =
            (setup_.options.url.prefix + QLatin1Char('/') + board + QLatin1Char('/') + leaf)
                .toUtf8();
        // Quality of service 1 permits repeated delivery, so a receiver may get the same signal
        // twice.
        mosquitto_subscribe(mosq_, nullptr, topic.constData(), 1);
    }
    emit said(QStringLiteral("connected"));
}

void BoardWatcher::on_disconnected(int code)
{
    // Code 0 is a disconnect this client asked for, as in the destructor, and is not announced.
    if (code != 0)
        emit said(QStringLiteral("reconnecting (connection lost)"));
}

void BoardWatcher::on_message(const struct mosquitto_message &message)
{
    // PREFIX/BOARD/LEAF: the prefix is ours, the board and leaf the last two levels.
    const QString topic = QString::fromUtf8(message.topic);
    const qsizetype leafStart = topic.lastIndexOf(QLatin1Char('/'));
    // In "lab/b1/meta" the slashes are at 6 and 3, which gives the leaf "meta" and the board "b1".
    // Searching from the right lets the prefix hold slashes of its own.
    const qsizetype boardStart = topic.lastIndexOf(QLatin1Char('/'), leafStart - 1);
    if (leafStart < 0 || boardStart < 0)
        return;
    const QString leaf = topic.mid(leafStart + 1);
    const QString board = topic.mid(boardStart + 1, leafStart - boardStart - 1);
    // A view, not a copy: libmosquitto owns the bytes only until the callback returns, so parsing
    // happens here.
    const QByteArrayView payload(static_cast<const char *>(message.payload), message.payloadlen);
    // The reason reported unless a parser sets another.
    IgnoredPayload why = IgnoredPayload::Malformed;
    if (leaf == QLatin1String("reading")) {
        if (const std::optional<WatchedReading> reading = parse_watched_reading(payload, &why)) {
            emit rowArrived(*reading);
            return;
        }
    } else if (leaf == QLatin1String("meta")) {
        // An empty retained message is how a description is taken off the broker.
        if (payload.isEmpty())
            return;
        if (const std::optional<PublishedRun> run = parse_watched_meta(payload, &why)) {
            emit described(board, *run);
            return;
        }
    } else if (leaf == QLatin1String("status")) {
        // An empty message clears a retained status too, so it is not counted as ignored.
        if (payload.isEmpty())
            return;
        if (const std::optional<bool> online = parse_watched_status(payload, &why)) {
            emit statusChanged(board, *online);
            return;
        }
    } else if (leaf == QLatin1String("alarm")) {
        if (const std::optional<WatchedAlarm> alarm = parse_watched_alarm(payload, &why)) {
            emit alarmArrived(*alarm);
            return;
        }
    } else {
        return;
    }
    // Reached only when a parser returned nothing; good messages, cleared topics and other leaves
    // have returned by now.
    emit ignored(why);
}
