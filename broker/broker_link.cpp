// One run's messages to the broker, on a network thread of their own.
#include "broker_link.h"

#include "client_setup.h"
#include "core/csv_text.h"

#include <QFile>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

// Carries rows and messages from other threads to an MQTT broker through one loop, serve(), which
// owns the client, the queues and the log reader. Callers append to incoming_ under mutex_ and
// write a byte to a pipe. The loop moves that input to pending_, publishes from its front into
// in_flight_ and removes entries as acknowledgements arrive. The library's callbacks run inside
// the loop's own calls to it and leave flags, on which the loop acts once they have returned. A
// cut connection puts what is unacknowledged back at the front of pending_; end() lets the queues
// drain until a deadline.
constexpr int KEEPALIVE_S = 20;
constexpr int BACKOFF_MAX_MS = 30'000;
// A broker that took the connection and said nothing for this long is tried again.
constexpr int CONNECT_ANSWER_MS = 10'000;
constexpr qint64 LOG_READ_BYTES = 64 * 1024;
constexpr int SETUP_BEAT_MS = 10;

qint64 now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString rows_waiting_text(long long rows)
{
    return rows == 1 ? QStringLiteral("1 row waiting")
                     : QStringLiteral("%1 rows waiting").arg(rows);
}

// The broker's host answered that nothing listens on the port.
bool nothing_listening(int code, int error_number)
{
    return code == MOSQ_ERR_ERRNO && error_number == ECONNREFUSED;
}

} // namespace

// topic() reads setup_, so setup_ must stay declared before reading_topic_: members are
// initialized in the order of the header. log_end_ starts at the log's size before the first row,
// from which later offsets are counted.
BrokerLink::BrokerLink(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
    , client_id_(unique_client_id(QString(), setup_.run.board))
    , reading_topic_(topic(QStringLiteral("reading")).toUtf8())
    , log_end_(setup_.log_size)
{
    init_mosquitto_library();
    // If no pipe can be made, both ends stay -1: wake() then writes nothing, poll() ignores the
    // negative descriptor, and the loop finds new input when its timeouts pass.
    if (::pipe(wake_pipe_) == 0) {
        for (int fd : wake_pipe_) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    thread_ = std::thread([this] { serve(); });
}

// The flag is set before the byte is written, so the woken loop finds it. The join comes before
// the closing, so the loop cannot poll a descriptor that is closed or already given to another
// file.
BrokerLink::~BrokerLink()
{
    stopping_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    for (int fd : wake_pipe_)
        if (fd >= 0)
            ::close(fd);
}

QString BrokerLink::topic(const QString &leaf) const
{
    return setup_.options.url.prefix + QLatin1Char('/') + setup_.run.board + QLatin1Char('/') +
           leaf;
}

// With `logged`, no line of the log may be left out: each row's place is summed from the lengths
// of those before it.
void BrokerLink::add_row(const SampleRow &row, bool logged)
{
    {
        const std::lock_guard lock(mutex_);
        Incoming in;
        in.message.row = row;
        in.logged = logged;
        incoming_.push_back(std::move(in));
    }
    wake();
}

void BrokerLink::add_message(const QString &leaf, const QByteArray &payload)
{
    {
        const std::lock_guard lock(mutex_);
        Incoming in;
        in.message.kind = Pending::Kind::Message;
        in.message.leaf = leaf;
        in.message.payload = payload;
        incoming_.push_back(std::move(in));
    }
    wake();
}

// The flag shares the mutex with incoming_, so take_incoming() sees it together with the rows
// handed over before it. The wait counts from when the loop first sees the flag; a later call then
// changes nothing.
void BrokerLink::end(int wait_ms)
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        end_wait_ms_ = wait_ms;
    }
    wake();
}

void BrokerLink::wake()
{
    if (wake_pipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
    }
}

void BrokerLink::say(const QString &line)
{
    emit said(QStringLiteral("Broker %1: %2").arg(setup_.options.url.shown_host(), line));
}

// Counts rows, not queue entries: a logged span stands for `count` rows, an entry in flight for
// one. A span of 40, one row in memory and two unacknowledged flights give 43.
long long BrokerLink::waiting_rows() const
{
    long long rows = 0;
    for (const Pending &message : pending_)
        if (message.kind != Pending::Kind::Message)
            rows += message.count;
    for (const InFlight &flight : in_flight_)
        if (flight.message.kind != Pending::Kind::Message && !flight.acknowledged)
            rows += 1;
    return rows;
}

void BrokerLink::queue(Pending message, bool at_front)
{
    if (at_front) {
        // Back from the flight that was cut: before everything that waits, in its order.
        if (message.kind == Pending::Kind::Row)
            ++memory_rows_;
        pending_.push_front(std::move(message));
        return;
    }
    if (message.kind == Pending::Kind::Logged && !pending_.empty()) {
        Pending &last = pending_.back();
        // Only lines that touch in the log are joined. A span at 100 of 40 bytes and a line at 140
        // of 38 become 78 bytes at 100 with count 2. The row held so far no longer stands for the
        // whole span, so `whole` is cleared and the log is read later.
        if (last.kind == Pending::Kind::Logged && last.offset + last.length == message.offset) {
            last.length += message.length;
            last.count += message.count;
            last.whole = false;
            return;
        }
    }
    if (message.kind == Pending::Kind::Row) {
        ++memory_rows_;
        // The new row is counted before it is added, so one row over the limit puts out the oldest
        // Row entry. Logged spans and messages hold their places.
        if (memory_rows_ > MEMORY_ROWS) {
            const auto oldest =
                std::find_if(pending_.begin(), pending_.end(),
                             [](const Pending &p) { return p.kind == Pending::Kind::Row; });
            if (oldest != pending_.end()) {
                pending_.erase(oldest);
                --memory_rows_;
                ++dropped_;
            }
        }
    }
    pending_.push_back(std::move(message));
}

void BrokerLink::take_incoming()
{
    std::deque<Incoming> taken;
    {
        const std::lock_guard lock(mutex_);
        taken.swap(incoming_);
        if (ending_ && !end_seen_) {
            end_seen_ = true;
            end_deadline_ms_ = now_ms() + end_wait_ms_;
        }
    }
    char drained[64];
    while (::read(wake_pipe_[0], drained, sizeof drained) > 0) {
    }
    std::string line;
    for (Incoming &in : taken) {
        if (in.logged) {
            // The log's next line is this row's text: where it lies is known without reading.
            line.clear();
            append_sample_row(line, in.message.row);
            in.message.kind = Pending::Kind::Logged;
            in.message.whole = true;
            // The text was built for its byte count, which must equal that of the line in the log,
            // newline included. With log_end_ at 120 and a line of 45 bytes, this row lies at 120
            // and the next at 165.
            in.message.offset = log_end_;
            in.message.length = static_cast<qint64>(line.size());
            log_end_ += in.message.length;
        }
        queue(std::move(in.message));
    }
}

// Each pass takes new input, checks for the end, then either waits for the next attempt or drives
// the client: publish, poll, read, write, upkeep. What the callbacks left is acted on last, when
// no library call is running and the client can be destroyed.
void BrokerLink::serve()
{
#ifdef SCHED_BATCH
    // Woken for each row, this thread should not take the CPU from the thread that handed the row
    // over: it runs once that thread is back in its loop, or on another CPU.
    const sched_param batch{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
    while (!stopping_) {
        take_incoming();
        const qint64 now = now_ms();
        if (end_seen_) {
            // "offline" waits for the last acknowledgement. A negative offline_mid_ means none is
            // under way; drop_connection() resets it, so one cut off before its acknowledgement is
            // sent again on the next connection.
            const bool drained = pending_.empty() && in_flight_.empty();
            if (connected_ && drained && offline_mid_ < 0) {
                const QByteArray offline("offline");
                const QByteArray status = topic(QStringLiteral("status")).toUtf8();
                if (mosquitto_publish(mosq_, &offline_mid_, status.constData(), offline.size(),
                                      offline.constData(), 1, true) != MOSQ_ERR_SUCCESS)
                    offline_mid_ = -1;
            }
            if (offline_acknowledged_ || now >= end_deadline_ms_)
                break;
        }
        if (!mosq_) {
            if (now >= next_attempt_ms_) {
                connect_once();
            } else {
                // The earlier time wins, so a long backoff cannot outlast the end: with 25 s to
                // the next attempt and 3 s to the deadline, the wait is 3 s.
                const qint64 until =
                    end_seen_ ? std::min(next_attempt_ms_, end_deadline_ms_) : next_attempt_ms_;
                wait_for_wake(static_cast<int>(std::max<qint64>(until - now, 0)));
            }
            continue;
        }
        if (connected_)
            publish_waiting();

        // Once the socket is up and until the broker accepts, the connection is driven on a short
        // beat: a TLS handshake moves only when read, and the socket, writable all along, would
        // wake the loop without pause.
        const bool setting_up = !connected_ && socket_up_;
        pollfd fds[2] = {{mosquitto_socket(mosq_), POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (mosquitto_want_write(mosq_) && !setting_up)
            fds[0].events |= POLLOUT;
        // The limit of one second lets mosquitto_loop_misc() run while nothing arrives; the
        // keepalive pings depend on it.
        int timeout = setting_up ? SETUP_BEAT_MS : 1000;
        if (end_seen_)
            timeout = static_cast<int>(std::clamp<qint64>(end_deadline_ms_ - now, 0, timeout));
        ::poll(fds, 2, timeout);
        if (fds[0].revents & POLLOUT)
            socket_up_ = true;
        int code = MOSQ_ERR_SUCCESS;
        if ((fds[0].revents & (POLLIN | POLLERR | POLLHUP)) || (!connected_ && socket_up_))
            code = mosquitto_loop_read(mosq_, 1);
        if (code == MOSQ_ERR_SUCCESS && mosq_ && mosquitto_want_write(mosq_))
            code = mosquitto_loop_write(mosq_, 1);
        if (code == MOSQ_ERR_SUCCESS && connected_)
            code = mosquitto_loop_misc(mosq_);
        const int error_number = errno;
        // The refusal is looked at first: a broker closes the connection after refusing it, and
        // the resulting error would hide the reason. It is copied because drop_connection() takes
        // the reason by reference and clears refusal_ before using it.
        if (!refusal_.isEmpty()) {
            const QString refusal = refusal_;
            drop_connection(refusal);
        } else if (code != MOSQ_ERR_SUCCESS || lost_) {
            drop_connection(failure_reason(code, error_number, last_error_),
                            nothing_listening(code, error_number));
        } else if (!connected_ && now_ms() - attempt_started_ms_ > CONNECT_ANSWER_MS) {
            drop_connection(QStringLiteral("no answer"));
        } else if (just_connected_) {
            announce();
        }
    }
    const long long unpublished = waiting_rows() + dropped_;
    if (mosq_) {
        // A DISCONNECT makes the broker discard the will, so it is sent only once "offline" has
        // been acknowledged. Otherwise the client is destroyed without one, and the broker
        // publishes the will in its place.
        if (offline_acknowledged_) {
            mosquitto_disconnect(mosq_);
            mosquitto_loop_write(mosq_, 1);
        }
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    if (log_fd_ >= 0)
        ::close(log_fd_);
    if (!stopping_)
        emit ended(unpublished);
}

void BrokerLink::wait_for_wake(int timeout_ms)
{
    pollfd fd{wake_pipe_[0], POLLIN, 0};
    ::poll(&fd, 1, timeout_ms);
}

void BrokerLink::connect_once()
{
    const BrokerOptions &options = setup_.options;
    // Each attempt makes a new client under the same id, so the broker closes a connection it may
    // still hold for that id. With a clean session the broker has nothing to resume: sending again
    // is left to in_flight_ and pending_.
    mosq_ = mosquitto_new(client_id_.toUtf8().constData(), true, this);
    if (!mosq_) {
        say(QStringLiteral("cannot make a client: %1")
                .arg(QString::fromLocal8Bit(strerror(errno))));
        next_attempt_ms_ = now_ms() + BACKOFF_MAX_MS;
        return;
    }
    connected_ = false;
    socket_up_ = false;
    lost_ = false;
    refusal_.clear();
    last_error_.clear();
    offline_mid_ = -1;
    attempt_started_ms_ = now_ms();
    // Flow is held to IN_FLIGHT here, so the library queues nothing of its own.
    mosquitto_max_inflight_messages_set(mosq_, 0);
    mosquitto_connect_callback_set(mosq_, &BrokerLink::connect_callback);
    mosquitto_disconnect_callback_set(mosq_, &BrokerLink::disconnect_callback);
    mosquitto_publish_callback_set(mosq_, &BrokerLink::publish_callback);
    mosquitto_log_callback_set(mosq_, &BrokerLink::log_callback);
    const QByteArray status = topic(QStringLiteral("status")).toUtf8();
    const QByteArray offline("offline");
    // The will travels in the CONNECT packet, so it must be set before connecting. Being retained,
    // it also replaces "online" for those who subscribe later.
    mosquitto_will_set(mosq_, status.constData(), offline.size(), offline.constData(), 1, true);
    int code = set_up_client(mosq_, options);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_connect_async(mosq_, options.url.host.toUtf8().constData(),
                                       options.url.port, KEEPALIVE_S);
    if (code != MOSQ_ERR_SUCCESS) {
        const int error_number = errno;
        drop_connection(failure_reason(code, error_number, last_error_),
                        nothing_listening(code, error_number));
    }
}

// Called from serve() and connect_once(), not from a callback, because it destroys the client.
// Afterwards mosq_ is null, which sends serve() into its wait for next_attempt_ms_.
void BrokerLink::drop_connection(const QString &reason, bool nothing_listening)
{
    const bool was_connected = connected_;
    if (mosq_) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
    }
    connected_ = false;
    just_connected_ = false;
    lost_ = false;
    refusal_.clear();
    offline_mid_ = -1;
    // What was in flight goes again, first and in its order: the broker may have it already.
    for (auto flight = in_flight_.rbegin(); flight != in_flight_.rend(); ++flight)
        if (!flight->acknowledged)
            queue(std::move(flight->message), true);
    // Walking backwards while pushing to the front has kept the order: of flights 7, 8
    // (acknowledged) and 9, 9 is pushed first, then 7, and the queue starts 7, 9.
    in_flight_.clear();
    const long long waiting = waiting_rows();
    QString waiting_text = rows_waiting_text(waiting);
    if (dropped_ > 0)
        waiting_text += QStringLiteral(", %1 dropped").arg(dropped_);
    if (was_connected) {
        backoff_ms_ = 1000;
        say(QStringLiteral("reconnecting, ") + waiting_text);
    } else if (reason != last_said_reason_) {
        say(QStringLiteral("cannot connect (%1); the run goes on, and publishing is tried again")
                .arg(reason));
    } else {
        // The reason stays in view: a status line shows only the latest of these.
        say(QStringLiteral("reconnecting, %1 (%2)").arg(waiting_text, reason));
    }
    // After an accepted connection the reason is emptied, so the next failure is told in full even
    // if it is the same as before.
    last_said_reason_ = was_connected ? QString() : reason;
    // 1 s after a drop or a first failure, then twice as long each time up to 30 s. A host where
    // nothing listens yet (a broker restarting) is asked again every second: its refusal costs
    // the broker nothing, and the rows that wait reach it as soon as it is back.
    next_attempt_ms_ = now_ms() + (nothing_listening ? 1000 : backoff_ms_);
    // Doubled even when the wait above was the fixed second. From 1000 the waits run 1, 2, 4, 8,
    // 16 and then 30 s, as 32 is cut to the limit.
    backoff_ms_ = std::min(backoff_ms_ * 2, BACKOFF_MAX_MS);
}

void BrokerLink::on_connected(int code)
{
    if (code == 0) {
        // Published once the library is out of its callback, which holds its own locks.
        connected_ = true;
        just_connected_ = true;
        return;
    }
    // "Connection Refused: not authorised." as "the broker refused: not authorised".
    QString why = QString::fromUtf8(mosquitto_connack_string(code));
    // Without a colon indexOf() gives -1, and mid(0) keeps the whole text.
    why = why.mid(why.indexOf(QLatin1Char(':')) + 1).trimmed();
    if (why.endsWith(QLatin1Char('.')))
        why.chop(1);
    refusal_ = QStringLiteral("the broker refused: ") + why;
}

// Runs in the pass that saw the connection accepted, before publish_waiting() is next called, so
// the description and "online" go out ahead of the waiting rows.
void BrokerLink::announce()
{
    just_connected_ = false;
    backoff_ms_ = 1000;
    last_said_reason_.clear();
    // No message id is kept for these, so on_published() finds no flight for their
    // acknowledgements and passes over them.
    const auto retained = [this](const QString &topic, const QByteArray &payload) {
        const QByteArray name = topic.toUtf8();
        mosquitto_publish(mosq_, nullptr, name.constData(), static_cast<int>(payload.size()),
                          payload.constData(), 1, true);
    };
    retained(topic(QStringLiteral("meta")), meta_payload(setup_.run));
    retained(topic(QStringLiteral("status")), QByteArrayLiteral("online"));
    if (setup_.options.discovery)
        for (const auto &[name, payload] : discovery_configs(setup_.run, setup_.options.url.prefix))
            retained(name, payload);
    const long long waiting = waiting_rows();
    catching_up_ = waiting > 1;
    say(catching_up_
            ? QStringLiteral("connected, catching up on %1").arg(rows_waiting_text(waiting))
            : QStringLiteral("connected"));
}

// Flights leave from the front, so those behind an unacknowledged one are just marked. With 11, 12
// and 13 in flight, an acknowledgement of 12 marks it, and that of 11 then removes both.
void BrokerLink::on_published(int mid)
{
    if (mid == offline_mid_) {
        offline_acknowledged_ = true;
        return;
    }
    for (InFlight &flight : in_flight_) {
        if (flight.mid == mid) {
            flight.acknowledged = true;
            break;
        }
    }
    while (!in_flight_.empty() && in_flight_.front().acknowledged)
        in_flight_.pop_front();
    if (catching_up_ && pending_.empty() && in_flight_.empty()) {
        catching_up_ = false;
        say(QStringLiteral("caught up"));
    }
}

// On success a copy goes to in_flight_ and the caller removes its own from pending_. On failure
// nothing is recorded and lost_ is set; the caller keeps the message first in the queue for the
// next connection.
bool BrokerLink::publish(const Pending &message, bool as_row)
{
    int mid = 0;
    int code = MOSQ_ERR_SUCCESS;
    if (as_row) {
        thread_local std::string payload;
        payload.clear();
        append_reading_payload(payload, message.row, setup_.run.channels, setup_.run.celsius);
        code = mosquitto_publish(mosq_, &mid, reading_topic_.constData(),
                                 static_cast<int>(payload.size()), payload.data(), 1, false);
    } else {
        const QByteArray name = topic(message.leaf).toUtf8();
        code = mosquitto_publish(mosq_, &mid, name.constData(),
                                 static_cast<int>(message.payload.size()),
                                 message.payload.constData(), 1, false);
    }
    if (code != MOSQ_ERR_SUCCESS) {
        lost_ = true;
        return false;
    }
    in_flight_.push_back({mid, message, false});
    return true;
}

// Splits the first line off `span` into `one`. False leaves `span` untouched, so the caller can
// count what remains of it as dropped. A line that does not parse still gives true, with
// `one.whole` false, and the span moves past it.
bool BrokerLink::next_logged_row(Pending &span, Pending &one)
{
    if (log_fd_ < 0) {
        log_fd_ = ::open(QFile::encodeName(setup_.log_path).constData(), O_RDONLY | O_CLOEXEC);
        if (log_fd_ < 0)
            return false;
        log_buffer_.clear();
    }
    // The buffer serves as long as it holds the whole line. With 65536 bytes read from 1000 and a
    // span at 66500, 36 bytes are left; a line of 50 has no newline among them, so the buffer is
    // filled again from 66500.
    const qint64 in_buffer = span.offset - log_buffer_offset_;
    if (in_buffer < 0 || in_buffer >= static_cast<qint64>(log_buffer_.size()) ||
        log_buffer_.find('\n', static_cast<std::size_t>(in_buffer)) == std::string::npos) {
        const qint64 want = std::min(span.length, LOG_READ_BYTES);
        log_buffer_.resize(static_cast<std::size_t>(want));
        const ssize_t got = ::pread(log_fd_, log_buffer_.data(), log_buffer_.size(), span.offset);
        log_buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        log_buffer_offset_ = span.offset;
    }
    const std::size_t start = static_cast<std::size_t>(span.offset - log_buffer_offset_);
    const std::size_t newline = log_buffer_.find('\n', start);
    if (newline == std::string::npos)
        return false;
    const std::size_t length = newline + 1 - start;
    const std::optional<SampleRow> row =
        parse_log_line(std::string_view(log_buffer_).substr(start, length));
    one = Pending{};
    one.kind = Pending::Kind::Logged;
    one.whole = row.has_value();
    one.row = row.value_or(SampleRow{});
    one.offset = span.offset;
    one.length = static_cast<qint64>(length);
    span.offset += one.length;
    span.length -= one.length;
    span.count -= 1;
    return true;
}

// The limit counts acknowledged flights that still wait behind an older one. After a failed
// publish the entry is first in pending_ again, so the order of rows holds.
void BrokerLink::publish_waiting()
{
    while (!pending_.empty() && in_flight_.size() < IN_FLIGHT && !lost_) {
        Pending &front = pending_.front();
        switch (front.kind) {
        case Pending::Kind::Row:
            if (!publish(front, true))
                return;
            // A row in flight is not counted in memory_rows_; queue() counts it again if it comes
            // back.
            --memory_rows_;
            pending_.pop_front();
            break;
        case Pending::Kind::Message:
            if (!publish(front, false))
                return;
            pending_.pop_front();
            break;
        case Pending::Kind::Logged:
            if (front.whole && front.count == 1) {
                if (!publish(front, true))
                    return;
                pending_.pop_front();
                break;
            }
            Pending one;
            if (!next_logged_row(front, one)) {
                // The log cannot give these rows back (it was moved or cut): they are lost to
                // the broker, and said so when the link ends.
                dropped_ += front.count;
                pending_.pop_front();
                break;
            }
            // The emptied span must go before `one` can be pushed to the front, or the pop would
            // take `one` instead. `front` may not be used after this.
            if (front.count <= 0)
                pending_.pop_front();
            if (!one.whole) {
                ++dropped_; // a line that is not a row: the log was changed under the run
            } else if (!publish(one, true)) {
                pending_.push_front(std::move(one)); // it goes first once the link is back
                return;
            }
            break;
        }
    }
}

void BrokerLink::connect_callback(struct mosquitto *, void *self, int code)
{
    static_cast<BrokerLink *>(self)->on_connected(code);
}

// Sets a flag and no more: the library is still using the client here, so serve() destroys it
// later.
void BrokerLink::disconnect_callback(struct mosquitto *, void *self, int)
{
    static_cast<BrokerLink *>(self)->lost_ = true;
}

void BrokerLink::publish_callback(struct mosquitto *, void *self, int mid)
{
    static_cast<BrokerLink *>(self)->on_published(mid);
}

void BrokerLink::log_callback(struct mosquitto *, void *self, int level, const char *text)
{
    if (level == MOSQ_LOG_ERR && text)
        static_cast<BrokerLink *>(self)->last_error_ = QString::fromUtf8(text);
}
