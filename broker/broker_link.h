#pragma once

#include "core/broker_address.h"
#include "core/sample_row.h"
#include "payloads.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

// The network side of publishing one run: a thread of its own holds one libmosquitto client at a
// time, connects, reconnects with backoff, publishes every row it is given in order and follows
// the broker's acknowledgements. Neither the window's thread nor the board thread waits for the
// network: they hand rows over under a short lock. Rows the broker has not acknowledged when the
// connection drops are published again after it returns; those that were logged are read back
// from the log, so an outage of any length costs no memory; the others are kept, at most
// MEMORY_ROWS of them.
class BrokerLink : public QObject
{
    Q_OBJECT
public:
    static constexpr std::size_t MEMORY_ROWS = 100'000;
    // Messages published and not yet acknowledged, at most.
    static constexpr std::size_t IN_FLIGHT = 500;

    struct Setup
    {
        BrokerOptions options;
        PublishedRun run;
        QString log_path;    // the run's log; empty without one
        qint64 log_size = 0; // its size before the first row this link is given
    };
    explicit BrokerLink(Setup setup, QObject *parent = nullptr);
    // Ends at once: a connection still open drops, and the broker says "offline" for the board.
    ~BrokerLink() override;
    BrokerLink(const BrokerLink &) = delete;
    BrokerLink &operator=(const BrokerLink &) = delete;

    QString topic(const QString &leaf) const;

    // Any thread; in the order of the rows. `logged`: the row is the log's next line.
    void add_row(const SampleRow &row, bool logged);
    // A message published in its place among the rows, with QoS 1.
    void add_message(const QString &leaf, const QByteArray &payload);
    // After the last row: what waits is published while `wait_ms` lasts, then "offline" and a
    // clean disconnect; ended() follows.
    void end(int wait_ms);

signals:
    // "Broker HOST: connected", "reconnecting, N rows waiting", "caught up", or why it cannot
    // connect.
    void said(const QString &line);
    // The link has let go; `unpublished` rows never reached the broker (dropped ones included).
    void ended(long long unpublished);

private:
    struct Pending
    {
        enum class Kind { Row, Logged, Message };
        Kind kind = Kind::Row;
        SampleRow row;      // Row; Logged when `whole`
        bool whole = false; // Logged: a single row, still held
        qint64 offset = 0;  // Logged: where its lines start in the log
        qint64 length = 0;  // Logged: their bytes
        long long count = 1;
        QString leaf; // Message
        QByteArray payload;
    };
    struct InFlight
    {
        int mid = 0;
        Pending message;
        bool acknowledged = false;
    };
    struct Incoming
    {
        Pending message;
        bool logged = false;
    };

    void serve();
    void take_incoming();
    void queue(Pending message, bool at_front = false);
    void connect_once();
    // `nothing_listening`: the host refused the connection itself.
    void drop_connection(const QString &reason, bool nothing_listening = false);
    void publish_waiting();
    bool publish(const Pending &message, bool as_row);
    bool next_logged_row(Pending &span, Pending &one);
    void on_connected(int code);
    // The run's description and status, retained, after each connection the broker accepted.
    void announce();
    void on_published(int mid);
    void say(const QString &line);
    long long waiting_rows() const;
    void wait_for_wake(int timeout_ms);
    void wake();

    static void connect_callback(struct mosquitto *, void *self, int code);
    static void disconnect_callback(struct mosquitto *, void *self, int code);
    static void publish_callback(struct mosquitto *, void *self, int mid);
    static void log_callback(struct mosquitto *, void *self, int level, const char *text);

    const Setup setup_;
    const QString client_id_;
    const QByteArray reading_topic_;

    // Shared with the threads that hand over rows.
    std::mutex mutex_;
    std::deque<Incoming> incoming_;
    bool ending_ = false;
    int end_wait_ms_ = 0;
    std::atomic<bool> stopping_{false};
    int wake_pipe_[2] = {-1, -1};

    // The link's own thread only.
    struct mosquitto *mosq_ = nullptr;
    bool connected_ = false; // the broker accepted the connection
    bool just_connected_ = false;
    bool socket_up_ = false;   // the connection's socket was writable: connected, or failed
    bool lost_ = false;        // set by a callback: the connection is gone
    QString refusal_;          // why the broker refused, from the callback
    QString last_error_;       // the library's last error line (TLS)
    QString last_said_reason_; // a refusal is said once until something changes
    qint64 attempt_started_ms_ = 0;
    qint64 next_attempt_ms_ = 0;
    int backoff_ms_ = 1000;
    bool catching_up_ = false;
    std::deque<Pending> pending_;
    std::deque<InFlight> in_flight_;
    std::size_t memory_rows_ = 0;
    long long dropped_ = 0;
    qint64 log_end_ = 0;
    int offline_mid_ = -1;
    bool offline_acknowledged_ = false;
    qint64 end_deadline_ms_ = 0;
    bool end_seen_ = false;
    // The log read back: a window of its bytes.
    int log_fd_ = -1;
    std::string log_buffer_;
    qint64 log_buffer_offset_ = 0;

    std::thread thread_;
};
