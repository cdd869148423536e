#pragma once

#include "core/broker_address.h"
#include "payloads.h"
#include "watched_payloads.h"

#include <QObject>
#include <QString>

struct mosquitto;
struct mosquitto_message;

// A board's run followed through the broker: a client on a network thread of libmosquitto's
// subscribes to the board's `reading`, `meta`, `status` and `alarm` topics and says what each
// message held. Signals leave from that thread; a receiver on another thread gets them queued,
// in the order the broker sent them. Without a board it lists: every board's retained `meta` and
// `status` under the prefix.
class BoardWatcher : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        BrokerOptions options; // the broker, its prefix and how to log in
        QString board;         // the board's topic level; empty: every board's description
    };
    explicit BoardWatcher(Setup setup, QObject *parent = nullptr);
    // Disconnects and waits for the network thread to end: no signal comes after.
    ~BoardWatcher() override;
    BoardWatcher(const BoardWatcher &) = delete;
    BoardWatcher &operator=(const BoardWatcher &) = delete;

    // Connects, and again after every loss of the connection (1 s, doubling to 30 s). False,
    // with why, when the client cannot be made or set up.
    bool start(QString *error);

    const Setup &setup() const { return setup_; }

signals:
    // "connected", or why not ("reconnecting (REASON)").
    void said(const QString &line);
    void described(const QString &board, const PublishedRun &run);
    void statusChanged(const QString &board, bool online);
    void rowArrived(const WatchedReading &reading);
    void alarmArrived(const WatchedAlarm &alarm);
    void ignored(IgnoredPayload why);

private:
    void on_connected(int code);
    void on_disconnected(int code);
    void on_message(const struct mosquitto_message &message);

    static void connect_callback(struct mosquitto *, void *self, int code);
    static void disconnect_callback(struct mosquitto *, void *self, int code);
    static void message_callback(struct mosquitto *, void *self,
                                 const struct mosquitto_message *message);

    const Setup setup_;
    struct mosquitto *mosq_ = nullptr;
    bool looping_ = false;
};

Q_DECLARE_METATYPE(PublishedRun)
Q_DECLARE_METATYPE(WatchedReading)
Q_DECLARE_METATYPE(WatchedAlarm)
Q_DECLARE_METATYPE(IgnoredPayload)
