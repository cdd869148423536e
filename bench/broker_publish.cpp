// Publishing to a broker: the recording side's cost, many recordings at once, the Python peer,
// and catching up after an outage.
#include "broker_publish.h"

#include "app_bench.h"
#include "bench_table.h"
#include "broker/publisher.h"
#include "common/mqtt_broker.h"
#include "common/published_rows.h"
#include "core/csv_text.h"
#include "signal_shapes.h"
#include "usb_d/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <mosquitto.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Measures what publishing rows to an MQTT broker costs and how well it delivers, then prints the
// figures as table rows. Each measurement starts a broker with a subscriber already listening, and
// feeds it from a Publisher in this process or from child processes. Children write their logs and
// output into temporary folders and are reaped for their CPU time. Only once publishing has ended
// and the subscriber has gone quiet are the arrivals indexed by row and compared with the rows
// logged. Latency is arrival time less the row's own timestamp, so both must come from the same
// wall clock.
constexpr const char *PREFIX = "bench";
// Passed to the recordings and the peer as their rate, and also used by steady_us_per_row() to
// work out how many rows a time window holds. The two uses have to agree.
constexpr double PERIOD_S = 0.1;

// Wall clock rather than steady clock: an arrival is set against a timestamp that another process
// wrote into the row, and a steady reading has no relation to that.
qint64 wall_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Counts only the time the calling thread spends on a CPU. Beside steady_ns(), it separates the
// work done by a call from the time the thread was preempted or blocked.
qint64 thread_cpu_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// For deadlines and run times within this process: a step of the system clock does not move it.
// Only differences between two readings mean anything.
qint64 steady_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A subscriber that stamps each message with the wall clock as it arrives, and that is back
// within a few milliseconds of a broker's restart: libmosquitto's own reconnection waits a
// second at least, long enough to miss what a publisher sends first.
class TimedSubscriber
{
public:
    struct Message
    {
        std::string topic;
        QByteArray payload;
        qint64 arrival_us = 0;
    };

    // The network thread starts last, when the handle and its callbacks are in place. If the
    // handle cannot be made, no thread starts and wait_subscribed() simply times out with false,
    // which is how BrokerBench::start() learns of it.
    TimedSubscriber(int port, const QByteArray &filter)
        : port_(port)
        , filter_(filter)
    {
        // A function-local static, so the library is initialised once per process however many
        // subscribers are made, and by one thread at a time.
        static const int initialised = mosquitto_lib_init();
        Q_UNUSED(initialised);
        // No client id and a clean session: the broker keeps nothing for this client between
        // connections, so the subscription has to be made again after each reconnection. `this`
        // comes back to the static callbacks as `self`.
        mosq_ = mosquitto_new(nullptr, true, this);
        if (!mosq_)
            return;
        mosquitto_connect_callback_set(mosq_, &TimedSubscriber::onConnect);
        mosquitto_subscribe_callback_set(mosq_, &TimedSubscriber::onSubscribe);
        mosquitto_disconnect_callback_set(mosq_, &TimedSubscriber::onDisconnect);
        mosquitto_message_callback_set(mosq_, &TimedSubscriber::onMessage);
        thread_ = std::thread([this] { serve(); });
    }

    // The thread must be joined before the handle is destroyed, since serve() and the callbacks
    // use it. The loop looks at stop_ between calls, and each mosquitto_loop() waits about 20 ms
    // at most for traffic.
    ~TimedSubscriber()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (mosq_) {
            mosquitto_disconnect(mosq_);
            mosquitto_destroy(mosq_);
        }
    }

    TimedSubscriber(const TimedSubscriber &) = delete;
    TimedSubscriber &operator=(const TimedSubscriber &) = delete;

    bool wait_subscribed(int timeout_ms) const
    {
        for (int waited = 0; waited < timeout_ms; waited += 5) {
            if (subscribed_)
                return true;
            sleep_ms(5);
        }
        // One last look after the final sleep, so a subscription granted during it still counts.
        return subscribed_;
    }

    // When the subscription last took effect.
    qint64 subscribed_us() const { return subscribed_us_; }

    std::vector<Message> messages() const
    {
        // The caller gets a copy, so it can walk the messages without holding the lock while the
        // network thread goes on appending. Callers that poll pay for a full copy each time.
        const std::lock_guard lock(mutex_);
        return received_;
    }

    std::size_t count() const
    {
        const std::lock_guard lock(mutex_);
        return received_.size();
    }

    // Waits until nothing has arrived for `quiet_ms`, `timeout_ms` at most.
    void wait_quiet(int quiet_ms, int timeout_ms) const
    {
        // Adds up 20 ms steps in which the count stood still and starts again from zero at each
        // new arrival: a `quiet_ms` of 1000 needs 50 unchanged looks in a row. It returns nothing,
        // so a caller cannot tell quiet from the timeout.
        std::size_t seen = count();
        int still = 0;
        for (int waited = 0; waited < timeout_ms && still < quiet_ms; waited += 20) {
            sleep_ms(20);
            const std::size_t now = count();
            still = now == seen ? still + 20 : 0;
            seen = now;
        }
    }

private:
    // Runs on thread_ and is the only place that connects and drives the handle, so the callbacks
    // run on this thread too. A failed connection is tried again after 20 ms, which keeps the gap
    // after a broker's restart short.
    void serve()
    {
        bool connected = false;
        while (!stop_ && mosq_) {
            if (!connected) {
                // Success here means only that the connection is open and the request sent. The
                // broker's answer is read by mosquitto_loop() below, which then calls onConnect().
                connected = mosquitto_connect(mosq_, "127.0.0.1", port_, 60) == MOSQ_ERR_SUCCESS;
                if (!connected)
                    sleep_ms(20);
                continue;
            }
            // An error means that the connection is lost. Clearing `subscribed_` here as well
            // keeps wait_subscribed() honest, and the next pass connects again with the same
            // handle.
            if (mosquitto_loop(mosq_, 20, 1) != MOSQ_ERR_SUCCESS) {
                connected = false;
                subscribed_ = false;
            }
        }
    }

    static void onConnect(mosquitto *mosq, void *self, int rc)
    {
        // Subscribing from the connect callback covers the first connection and each later one
        // alike. At QoS 1 the broker may deliver a message more than once, so Arrivals keeps
        // repeats apart from first arrivals.
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr,
                                static_cast<TimedSubscriber *>(self)->filter_.constData(), 1);
    }

    static void onSubscribe(mosquitto *, void *self, int, int count, const int *granted)
    {
        auto *me = static_cast<TimedSubscriber *>(self);
        // A granted QoS is 0, 1 or 2; a larger value is the broker's refusal, and then the
        // subscriber stays unsubscribed.
        if (count < 1 || granted[0] > 2)
            return;
        // The time is stored before the flag, so a thread that sees `subscribed_` true also finds
        // the time that belongs to it.
        me->subscribed_us_ = wall_us();
        me->subscribed_ = true;
    }

    static void onDisconnect(mosquitto *, void *self, int)
    {
        static_cast<TimedSubscriber *>(self)->subscribed_ = false;
    }

    static void onMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        // The clock is read before the payload is copied and the lock taken, so neither adds to
        // the latency.
        const qint64 now = wall_us();
        auto *me = static_cast<TimedSubscriber *>(self);
        // The topic and payload are copied because libmosquitto frees the message when the
        // callback returns.
        Message m{message->topic,
                  QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                  now};
        const std::lock_guard lock(me->mutex_);
        me->received_.push_back(std::move(m));
    }

    const int port_;
    const QByteArray filter_;
    mosquitto *mosq_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> subscribed_{false};
    // Written again at each subscription, so after an outage it holds the time of the return, not
    // of the first connection.
    std::atomic<qint64> subscribed_us_{0};
    // Guards `received_` alone, which the network thread appends to and the measuring thread
    // reads; the flags and the time are atomics.
    mutable std::mutex mutex_;
    std::vector<Message> received_;
    std::thread thread_;
};

// The bench's own broker and a subscriber to everything published under PREFIX.
struct BrokerBench
{
    // Empty once both are up; otherwise what went wrong.
    QString start()
    {
        // The subscription is confirmed before this returns, so a publisher started afterwards
        // cannot send a row before anyone listens. The measurements rely on that when they count
        // received against logged rows.
        QString error;
        if (!broker.start(&error))
            return QStringLiteral("no broker: ") + error;
        subscriber = std::make_unique<TimedSubscriber>(broker.port(), QByteArray(PREFIX) + "/#");
        if (!subscriber->wait_subscribed(10000))
            return QStringLiteral("the subscriber did not subscribe");
        return {};
    }
    MqttBroker broker;
    // Declared after the broker and so destroyed before it: the subscriber's thread ends while the
    // broker still exists.
    std::unique_ptr<TimedSubscriber> subscriber;
};

// A child process reaped with wait4(), for its CPU time.
struct Child
{
    // Stays -1 when the process could not be started; the reaping functions then have nothing to
    // wait for, and succeeded() stays false.
    pid_t pid = -1;
    qint64 started_ns = 0;
    // When the child was reaped, not the instant it exited: a child that ends between two looks of
    // reap_all() gains up to about 10 ms of run time.
    qint64 ended_ns = 0;
    double cpu_s = 0;
    int status = 0;
    bool reaped = false;
    QString output; // its standard output and error

    double run_s() const { return static_cast<double>(ended_ns - started_ns) / 1e9; }
    // CPU time over the whole life of the process, so 0.3 s of CPU in a run of 30 s is 1 %. A
    // child that was never reaped has no positive run time and gives 0.
    double cpu_percent() const { return run_s() > 0 ? cpu_s / run_s() * 100 : 0; }
    bool succeeded() const { return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    QString text() const
    {
        // Opened afresh at each call, so it can follow the output of a child that is still
        // running, as measure_catch_up() does.
        QFile f(output);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

QString program(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Started with posix_spawn rather than QProcess: QProcess reaps its children itself, and their
// resource usage goes with them.
bool spawn(Child &child, QStringList command, const QStringList &environment, const QString &output)
{
    // A benchmark that dies takes its children along.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // setpriv sets the parent-death signal and then replaces itself with the command, so the pid
    // and the CPU time are still those of the program. Without setpriv on the machine, the command
    // starts directly.
    if (!setpriv.isEmpty())
        command =
            QStringList{setpriv, QStringLiteral("--pdeathsig"), QStringLiteral("KILL")} + command;
    // argv and envp hold bare pointers into these byte arrays, so both vectors have to stay alive
    // and unchanged until posix_spawn() has returned. Each pointer list ends with the null that
    // exec requires.
    std::vector<QByteArray> parts;
    for (const QString &part : command)
        parts.push_back(QFile::encodeName(part));
    std::vector<char *> argv;
    for (QByteArray &part : parts)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> variables;
    for (const QString &variable : environment)
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray out = QFile::encodeName(output);

    posix_spawn_file_actions_t actions;
    // The actions run in the child in the order they are added: standard output is opened on the
    // file first, and only then copied to standard error, so both end up in the same file.
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // libmosquitto ignores SIGPIPE here, and an ignored signal stays ignored across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child would otherwise start with this thread's signal mask. An empty mask and default
    // handling let the SIGTERM from stop_and_reap() arrive as it would from a shell.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    child.output = output;
    child.started_ns = steady_ns();
    // posix_spawn() does not search PATH, so argv[0] must be a path: program(), findExecutable()
    // and the peer's interpreter each supply one.
    const int rc =
        posix_spawn(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The pid is unspecified after a failure, so it is set to the value that the reaping functions
    // skip.
    if (rc != 0)
        child.pid = -1;
    return rc == 0;
}

// Looks once without waiting. True means there is nothing left to wait for, which covers a child
// reaped earlier and one that never started, so the caller has to ask succeeded() how it ended.
bool try_reap(Child &child)
{
    if (child.reaped || child.pid <= 0)
        return true;
    rusage usage{};
    int status = 0;
    if (::wait4(child.pid, &status, WNOHANG, &usage) != child.pid)
        return false;
    child.ended_ns = steady_ns();
    child.status = status;
    // User and system time together, whole seconds and microseconds apart: 1 s + 0 s and 250,000
    // µs + 50,000 µs make 1.3 s.
    child.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    child.reaped = true;
    return true;
}

// Waits for every child to end by itself within `timeout_ms`; those that do not are killed.
void reap_all(const std::vector<Child *> &children, int timeout_ms)
{
    const qint64 deadline = steady_ns() + qint64(timeout_ms) * 1'000'000;
    for (;;) {
        bool all = true;
        // try_reap() stands before `&& all` on purpose: the other way round, one running child
        // would stop the look at those after it, and their end times would come out late.
        for (Child *child : children)
            all = try_reap(*child) && all;
        if (all)
            return;
        if (steady_ns() > deadline)
            break;
        sleep_ms(10);
    }
    for (Child *child : children) {
        if (child->reaped || child->pid <= 0)
            continue;
        ::kill(child->pid, SIGKILL);
        // After SIGKILL the child still has to be waited for, or it would remain a zombie and its
        // CPU time would be lost.
        while (!try_reap(*child))
            sleep_ms(10);
        // A raw status of -1 does not read as a normal exit, so a child that overran its time
        // counts as failed whatever wait4() reported.
        child->status = -1;
    }
}

void stop_and_reap(Child &child)
{
    // SIGTERM lets the program close its log and connection by itself; reap_all() resorts to
    // SIGKILL if it has not gone after 10 s.
    if (child.pid > 0 && !child.reaped)
        ::kill(child.pid, SIGTERM);
    reap_all({&child}, 10000);
}

// A recording as a user starts it from a shell with nothing configured: settings of its own, no
// display.
struct Recording
{
    QString name;
    // Both folders are deleted together with the Recording, so it has to be kept until its log and
    // its output have been read.
    QTemporaryDir home;
    QTemporaryDir logs;
    Child child;

    QString log() const
    {
        const QStringList files =
            QDir(logs.path()).entryList({QStringLiteral("*_PTS_Data.csv")}, QDir::Files);
        // Only a single log is unambiguous; with none or several the path is empty.
        return files.size() == 1 ? logs.filePath(files.first()) : QString();
    }
};

std::unique_ptr<Recording> start_recording(int port, const QString &name, const QStringList &board,
                                           double seconds)
{
    auto recording = std::make_unique<Recording>();
    recording->name = name;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables, the program cannot pick up the display or the Qt platform of the
    // session that runs the benchmark.
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(variable));
    // HOME and the config folder both point into the recording's own folder, so parallel
    // recordings share no settings and the user's are neither read nor changed.
    env.insert(QStringLiteral("HOME"), recording->home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               recording->home.path() + QStringLiteral("/config"));
    // `board` carries the arguments that choose the source, either --simulate or --port with a
    // link. The name given to --mqtt-board is the one reading_topic() later uses to find the
    // recording's rows.
    const QStringList command =
        QStringList{program("velmara-sensor-gui"), QStringLiteral("--record")} + board +
        QStringList{QStringLiteral("--rate"),
                    QString::number(PERIOD_S),
                    QStringLiteral("--duration"),
                    QString::number(seconds),
                    QStringLiteral("--dir"),
                    recording->logs.path(),
                    QStringLiteral("--mqtt"),
                    QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(port).arg(QLatin1String(PREFIX)),
                    QStringLiteral("--mqtt-board"),
                    name};
    // The result is not checked here: a recording that did not start shows up later as a child
    // that did not succeed.
    spawn(recording->child, command, env.toStringList(),
          recording->home.filePath(QStringLiteral("output.txt")));
    return recording;
}

QString reading_topic(const QString &board)
{
    return QStringLiteral("%1/%2/reading").arg(QLatin1String(PREFIX), board);
}

qint64 row_ts_ms(const RowKey &key)
{
    // The key's first space-separated field is the timestamp in milliseconds; text that is not a
    // number gives 0.
    return key.section(QLatin1Char(' '), 0, 0).toLongLong();
}

// Each row received on each topic, with its first arrival; and how many arrived again.
struct Arrivals
{
    QHash<QString, QHash<RowKey, qint64>> first_us; // topic: row: arrival
    QHash<QString, long long> repeats;

    explicit Arrivals(const std::vector<TimedSubscriber::Message> &messages)
    {
        // Messages are stored in order of arrival, so the first one to bring a row sets its time
        // and later ones only raise the count: a row that came three times is one arrival and two
        // repeats. Topics that do not end in /reading, such as status, are passed over.
        for (const TimedSubscriber::Message &m : messages) {
            if (!m.topic.ends_with("/reading"))
                continue;
            const QString topic = QString::fromStdString(m.topic);
            QHash<RowKey, qint64> &rows = first_us[topic];
            const RowKey key = payload_row(m.payload);
            if (rows.contains(key))
                ++repeats[topic];
            else
                rows.insert(key, m.arrival_us);
        }
    }
};

// Rows of one publisher: `expected` as the log holds them, or empty when only a count is known.
struct Tally
{
    long long received = 0;
    long long strays = 0;
    std::vector<double> latency_ms;

    // Can be called for several publishers in turn and adds up over them. A row that arrived but
    // is not in `expected` is a stray and gives no latency; with an empty `expected`, each
    // distinct row counts as received.
    void add(const QHash<RowKey, qint64> &arrived, const QList<RowKey> &expected)
    {
        const QSet<RowKey> wanted(expected.cbegin(), expected.cend());
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
            if (!expected.isEmpty() && !wanted.contains(it.key())) {
                ++strays;
                continue;
            }
            ++received;
            // Arrival in µs is brought to ms before the subtraction: an arrival at 1,000,012,500
            // µs for a row stamped 1,000,000 ms is 12.5 ms.
            latency_ms.push_back(static_cast<double>(it.value()) / 1e3 -
                                 static_cast<double>(row_ts_ms(it.key())));
        }
    }
};

struct MachineTimes
{
    long long busy = 0;
    long long total = 0;
};

MachineTimes machine_times()
{
    // The first line of /proc/stat sums all CPUs since boot, in clock ticks. The caller divides
    // one difference by another, so the unit drops out.
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const long long total = user + nice + system + idle + iowait + irq + softirq + steal;
    // Waiting for I/O counts as idle here, so only time in which a CPU ran something is busy.
    return {total - idle - iowait, total};
}

// The CPU time of every thread `pid` has now, from the scheduler's nanosecond account; -1 once
// it is gone.
qint64 threads_cpu_ns(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return -1;
    qint64 sum = 0;
    for (const QString &id : ids) {
        std::ifstream schedstat(
            QFile::encodeName(tasks + QLatin1Char('/') + id + "/schedstat").toStdString());
        long long ns = 0;
        // The first field is the time spent on a CPU. A thread that ends between the listing and
        // this read leaves `ns` at 0 and adds nothing.
        schedstat >> ns;
        sum += ns;
    }
    return sum;
}

// Each child's CPU seconds between `from_s` and `to_s` after the first of them started, away
// from its start and its end: what a row costs once a recording runs. -1 for a child that was
// not running at both moments.
std::vector<double> steady_cpu_s(const std::vector<Child *> &children, double from_s, double to_s)
{
    // Both moments are counted from the earliest start, so all children are measured over the same
    // window although they were started one after another.
    qint64 origin = std::numeric_limits<qint64>::max();
    for (const Child *child : children)
        origin = std::min(origin, child->started_ns);
    const auto snapshot = [&](double at_s) {
        const qint64 due = origin + qint64(at_s * 1e9);
        // Sleeps for the time left, but between 1 and 50 ms at once: the lower bound avoids a busy
        // loop just before the moment, the upper one keeps checking the clock.
        while (steady_ns() < due)
            sleep_ms(int(std::clamp<qint64>((due - steady_ns()) / 1'000'000, 1, 50)));
        std::vector<qint64> ns;
        for (const Child *child : children)
            ns.push_back(child->reaped ? -1 : threads_cpu_ns(child->pid));
        return ns;
    };
    // Blocks the caller until `to_s`, so the children must still be unreaped and have more than
    // that left to run; reap_all() comes afterwards.
    const std::vector<qint64> first = snapshot(from_s);
    const std::vector<qint64> last = snapshot(to_s);
    std::vector<double> spent;
    // Results keep the order of `children`, which the peer comparison uses to tell the two kinds
    // of process apart.
    for (std::size_t i = 0; i < children.size(); ++i)
        spent.push_back(first[i] < 0 || last[i] < 0 ? -1.0 : double(last[i] - first[i]) / 1e9);
    return spent;
}

// The periods a recording's closing line says got no row, whatever the cause.
long long missed_periods(const QString &output)
{
    static const QRegularExpression cause(QStringLiteral(
        "(\\d+) (?:skipped while a read was still answering|with a failed read|while the board "
        "was away)"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    // Searched from the end, so the last matching line counts even if other output follows it.
    // Without such a line, as when a recording was killed, the answer is 0.
    const auto last = std::find_if(lines.crbegin(), lines.crend(), [](const QString &line) {
        return line.contains(QStringLiteral(" written to "));
    });
    long long missed = 0;
    if (last == lines.crend())
        return missed;
    // One line can name several causes and their numbers are added: "3 skipped while a read was
    // still answering" and "2 with a failed read" make 5.
    for (QRegularExpressionMatchIterator it = cause.globalMatch(*last); it.hasNext();)
        missed += it.next().captured(1).toLongLong();
    return missed;
}

// CPU µs per row over the children measured in a steady window of `window_s`.
double steady_us_per_row(const std::vector<double> &spent, double window_s)
{
    double sum = 0;
    int measured = 0;
    for (const double s : spent) {
        if (s < 0)
            continue;
        sum += s;
        ++measured;
    }
    // Rows are taken from the period, not counted: two children that spent 0.0115 s each in a
    // window of 23 s used 23,000 µs for 2 * 23 / 0.1 = 460 rows, or 50 µs a row. Children marked
    // -1 count neither in the sum nor in the rows.
    return measured > 0 ? sum * 1e6 / (measured * window_s / PERIOD_S) : 0;
}

// A run of 30 s is thus measured from 5 s to 28 s, and a run has to be longer than the two margins
// together for the window to have any length.
constexpr double STEADY_FROM_S = 5;
constexpr double STEADY_BEFORE_END_S = 2;

QStringList recorder_names(const QString &stem, int count)
{
    QStringList names;
    // Numbered from 1 and padded to two digits, "rec-01" to "rec-50", so the names also serve as
    // topic parts and file names.
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("%1-%2").arg(stem).arg(i, 2, 10, QLatin1Char('0'));
    return names;
}

} // namespace

AddRowCost measure_add_row_cost()
{
    AddRowCost result;
    BrokerBench bench;
    if (QString problem = bench.start(); !problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    MqttBroker &broker = bench.broker;
    TimedSubscriber &subscriber = *bench.subscriber;
    QTemporaryDir dir;
    QFile log(dir.filePath(QStringLiteral("add-row_PTS_Data.csv")));
    if (!log.open(QIODevice::WriteOnly)) {
        result.problem = QStringLiteral("cannot write the log");
        return result;
    }
    // The header is written and flushed before the publisher starts, because the publisher is
    // given the log's path and its present size: the rows begin right after that point.
    log.write(log_header({"PTS 1", "PTS 2", "PTS 3", "PTS 4"}, QStringLiteral("ohms"))
                  .join(QLatin1Char(','))
                  .toUtf8() +
              "\r\n");
    log.flush();

    BrokerOptions options;
    options.url.host = QStringLiteral("127.0.0.1");
    options.url.port = broker.port();
    options.url.prefix = QLatin1String(PREFIX);
    PublishedRun description;
    description.board = QStringLiteral("add-row");
    description.names = {"PTS 1", "PTS 2", "PTS 3", "PTS 4"};
    description.channels = {1, 2, 3, 4};
    description.period = PERIOD_S;
    description.start_utc_ms = utc_now_us() / 1000;
    description.log_file = log.fileName();
    Publisher publisher(options);
    bool connected = false;
    bool ended = false;
    // Connected before the handlers are set to work by start(), so the line that announces the
    // connection cannot be missed. Timing begins only after it, or the first rows would measure a
    // publisher without a broker.
    QObject::connect(&publisher, &Publisher::said, [&](const QString &line) {
        connected = connected || line.endsWith(QStringLiteral(": connected"));
    });
    QObject::connect(&publisher, &Publisher::ended, [&](long long) { ended = true; });
    publisher.start(description, log.fileName(), log.size());
    if (!wait_until([&] { return connected; }, 10000)) {
        result.problem = QStringLiteral("the publisher did not connect");
        return result;
    }

    const int paced = 5000;
    const int burst = 20000;
    // All counts are made before the loop, so generating values does not disturb the pace.
    const std::vector<QList<qint64>> counts = shape_counts(SignalShape::Jitter, paced + burst);
    const qint64 start_us = local_time_now_us();
    std::string line;
    std::vector<double> paced_us;
    std::vector<double> paced_cpu_us;
    std::vector<double> burst_us;
    auto due = std::chrono::steady_clock::now();
    for (int i = 0; i < paced + burst; ++i) {
        const QList<double> v = usb_d::convert_adc_count(counts[std::size_t(i)]);
        // A tick's timestamp moves by the period and a little of the thread's lateness.
        const SampleRow row{start_us + qint64(i) * 100'000 + (i * 7919) % 1000,
                            double(i) * PERIOD_S + double((i * 7919) % 1000) * 1e-6,
                            {v[0], v[1], v[2], v[3]}};
        line.clear();
        append_sample_row(line, row);
        // As in a recording, the row is in the file before the publisher hears of it; the write
        // and flush stay outside the timed part.
        log.write(line.data(), qint64(line.size()));
        log.flush();
        rusage before{};
        ::getrusage(RUSAGE_THREAD, &before);
        // The CPU clock is read outside the steady clock at both ends, so the wall figure does not
        // include the reads of the CPU clock, while the CPU figure includes those of the steady
        // clock.
        const qint64 cpu_began = thread_cpu_ns();
        const qint64 began = steady_ns();
        publisher.add_row(row, true);
        const double spent = double(steady_ns() - began) / 1e3;
        const double cpu_spent = double(thread_cpu_ns() - cpu_began) / 1e3;
        rusage after{};
        ::getrusage(RUSAGE_THREAD, &after);
        if (i < paced) {
            paced_us.push_back(spent);
            paced_cpu_us.push_back(cpu_spent);
            // An involuntary switch during the call means that the scheduler took the CPU away,
            // which explains a long wall time beside a short CPU time.
            if (after.ru_nivcsw > before.ru_nivcsw)
                ++result.paced_preempted;
            // The next moment comes from the previous one, not from now, so a late row does not
            // push back the rest: 5000 rows take about 10 s. The burst rows after them follow
            // without a pause.
            due += std::chrono::milliseconds(2);
            std::this_thread::sleep_until(due);
        } else {
            burst_us.push_back(spent);
        }
    }
    // The publisher gets up to 30 s to send what is left, and the wait for ended() is longer so
    // that its own limit runs out first. Counting before that would miss rows still queued.
    publisher.end(30000);
    wait_until([&] { return ended; }, 40000);
    subscriber.wait_quiet(500, 10000);

    const auto mean = [](const std::vector<double> &values) {
        double sum = 0;
        for (const double v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    result.paced_rows = paced;
    result.paced_mean_us = mean(paced_us);
    result.paced_p99_us = quantile(paced_us, 0.99);
    result.paced_max_us = quantile(paced_us, 1.0);
    result.paced_cpu_mean_us = mean(paced_cpu_us);
    result.paced_cpu_p99_us = quantile(paced_cpu_us, 0.99);
    result.burst_rows = burst;
    result.burst_mean_us = mean(burst_us);
    result.burst_p99_us = quantile(burst_us, 0.99);
    const Arrivals arrivals(subscriber.messages());
    // Counts distinct rows, so a row delivered twice does not hide one that was lost.
    result.received = arrivals.first_us.value(reading_topic(description.board)).size();
    return result;
}

FleetResult measure_publish_fleet(int recordings, double seconds)
{
    FleetResult result;
    result.recordings = recordings;
    result.seconds = seconds;
    BrokerBench bench;
    if (QString problem = bench.start(); !problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    MqttBroker &broker = bench.broker;
    TimedSubscriber &subscriber = *bench.subscriber;
    std::vector<std::unique_ptr<Recording>> runs;
    // Plain pointers into Recordings held by unique_ptr: they stay valid while `runs` grows, and
    // `runs` has to outlive them.
    std::vector<Child *> children;
    // Read before the first child starts and again after the last is reaped, so the busy share
    // covers start-up and shutdown as well, and whatever else the machine did.
    const MachineTimes before = machine_times();
    for (const QString &name : recorder_names(QStringLiteral("rec"), recordings)) {
        runs.push_back(
            start_recording(broker.port(), name, {QStringLiteral("--simulate")}, seconds));
        children.push_back(&runs.back()->child);
    }
    const double steady_to = seconds - STEADY_BEFORE_END_S;
    result.steady_cpu_us_per_row = steady_us_per_row(
        steady_cpu_s(children, STEADY_FROM_S, steady_to), steady_to - STEADY_FROM_S);
    // The limit is the recording time plus two minutes for start-up and for sending what is left;
    // for 30 s that is 150 s.
    reap_all(children, int(seconds * 1000) + 120000);
    const MachineTimes after = machine_times();
    subscriber.wait_quiet(1000, 15000);

    const Arrivals arrivals(subscriber.messages());
    Tally tally;
    double cpu_s = 0;
    double percent_sum = 0;
    for (const auto &run : runs) {
        // The log is the reference: what it holds should have arrived, and what arrived without
        // being in it is a stray.
        const QList<RowKey> logged = log_rows(run->log());
        const QString topic = reading_topic(run->name);
        result.logged_rows += logged.size();
        result.repeats += arrivals.repeats.value(topic);
        tally.add(arrivals.first_us.value(topic), logged);
        cpu_s += run->child.cpu_s;
        const double percent = run->child.cpu_percent();
        percent_sum += percent;
        result.cpu_percent_max = std::max(result.cpu_percent_max, percent);
        result.reconnections += int(run->child.text().count(QStringLiteral("reconnecting")));
        result.missed_periods += missed_periods(run->child.text());
        // An exit code of 0 is not enough: a recording that logged nothing is a failure too.
        if (!run->child.succeeded() || logged.isEmpty())
            ++result.failed;
    }
    result.received = tally.received;
    result.strays = tally.strays;
    result.latency_p50_ms = quantile(tally.latency_ms, 0.5);
    result.latency_p99_ms = quantile(tally.latency_ms, 0.99);
    result.latency_max_ms = quantile(tally.latency_ms, 1.0);
    result.cpu_percent_mean = percent_sum / recordings;
    // Takes the CPU of the whole process life, start-up included, so in a short run it lies above
    // the steady figure.
    result.cpu_us_per_row = result.logged_rows > 0 ? cpu_s * 1e6 / double(result.logged_rows) : 0;
    result.machine_busy_percent =
        after.total > before.total
            ? double(after.busy - before.busy) / double(after.total - before.total) * 100
            : 0;
    return result;
}

PeerComparison measure_peer_comparison(int pairs, double seconds)
{
    PeerComparison result;
    result.pairs = pairs;
    result.seconds = seconds;
    BrokerBench bench;
    if (QString problem = bench.start(); !problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    MqttBroker &broker = bench.broker;
    TimedSubscriber &subscriber = *bench.subscriber;
    const QStringList ours = recorder_names(QStringLiteral("ours"), pairs);
    const QStringList peers = recorder_names(QStringLiteral("peer"), pairs);
    QTemporaryDir links;
    std::vector<std::unique_ptr<Child>> boards;
    // Each recorder and each peer gets a simulated board of its own, reached through a link named
    // after it, so neither side waits for a port the other is using.
    for (const QString &name : ours + peers) {
        boards.push_back(std::make_unique<Child>());
        spawn(*boards.back(),
              {program("velmara-board-sim"), QStringLiteral("--link"), links.filePath(name)},
              QProcessEnvironment::systemEnvironment().toStringList(),
              links.filePath(name + QStringLiteral(".out")));
    }
    const auto all_linked = [&] {
        for (const QString &name : ours + peers)
            if (!QFileInfo::exists(links.filePath(name)))
                return false;
        return true;
    };
    // The link is the sign that a board is ready to be opened; recorders started earlier could
    // fail for want of a port.
    for (int waited = 0; waited < 10000 && !all_linked(); waited += 20)
        sleep_ms(20);
    if (!all_linked()) {
        result.problem = QStringLiteral("the simulated boards did not start");
        for (auto &board : boards)
            stop_and_reap(*board);
        return result;
    }

    std::vector<std::unique_ptr<Recording>> runs;
    std::vector<std::unique_ptr<Child>> peer_children;
    std::vector<Child *> children;
    // One of ours and one of the peer's are started in turn, so both kinds run at the same time,
    // under the same load and with the same broker.
    for (int i = 0; i < pairs; ++i) {
        runs.push_back(start_recording(
            broker.port(), ours[i], {QStringLiteral("--port"), links.filePath(ours[i])}, seconds));
        children.push_back(&runs.back()->child);
        peer_children.push_back(std::make_unique<Child>());
        spawn(*peer_children.back(),
              {QStringLiteral("/usr/bin/python3"),
               QStringLiteral(VELMARA_BENCH_DIR) + QStringLiteral("/peer_publish.py"),
               links.filePath(peers[i]), QString::number(broker.port()),
               QStringLiteral("%1/%2").arg(QLatin1String(PREFIX), peers[i]),
               QString::number(PERIOD_S), QString::number(seconds)},
              QProcessEnvironment::systemEnvironment().toStringList(),
              links.filePath(peers[i] + QStringLiteral(".txt")));
        children.push_back(peer_children.back().get());
    }
    // Ours and the peer's alternate in `children`.
    const double steady_to = seconds - STEADY_BEFORE_END_S;
    const std::vector<double> steady = steady_cpu_s(children, STEADY_FROM_S, steady_to);
    std::vector<double> our_steady;
    std::vector<double> peer_steady;
    // Even positions are ours and odd ones the peer's, as they were pushed above; a change to that
    // order has to be made here too.
    for (std::size_t i = 0; i < steady.size(); ++i)
        (i % 2 == 0 ? our_steady : peer_steady).push_back(steady[i]);
    result.ours.steady_cpu_us_per_row = steady_us_per_row(our_steady, steady_to - STEADY_FROM_S);
    result.peer.steady_cpu_us_per_row = steady_us_per_row(peer_steady, steady_to - STEADY_FROM_S);
    reap_all(children, int(seconds * 1000) + 120000);
    // Boards are stopped only after their readers have ended, since losing one in mid-run would
    // count against the recorder.
    for (auto &board : boards)
        stop_and_reap(*board);
    subscriber.wait_quiet(1000, 15000);

    const Arrivals arrivals(subscriber.messages());
    // Fills the figures for one side. The four lists run in parallel: entry i of each belongs to
    // the same process.
    const auto figures = [&](PublisherFigures &f, const std::vector<Child *> &processes,
                             const QStringList &names, const std::vector<long long> &rows,
                             const std::vector<QList<RowKey>> &logged) {
        Tally tally;
        double cpu_s = 0;
        double percent_sum = 0;
        for (std::size_t i = 0; i < processes.size(); ++i) {
            tally.add(arrivals.first_us.value(reading_topic(names[int(i)])), logged[i]);
            f.rows += rows[i];
            cpu_s += processes[i]->cpu_s;
            percent_sum += processes[i]->cpu_percent();
            if (!processes[i]->succeeded() || rows[i] <= 0)
                ++f.failed;
        }
        f.received = tally.received;
        f.cpu_percent_mean = percent_sum / double(processes.size());
        f.cpu_us_per_row = f.rows > 0 ? cpu_s * 1e6 / double(f.rows) : 0;
        f.latency_p50_ms = quantile(tally.latency_ms, 0.5);
        f.latency_p99_ms = quantile(tally.latency_ms, 0.99);
    };
    std::vector<Child *> our_processes;
    std::vector<long long> our_rows;
    std::vector<QList<RowKey>> our_logs;
    for (const auto &run : runs) {
        our_processes.push_back(&run->child);
        our_logs.push_back(log_rows(run->log()));
        our_rows.push_back(our_logs.back().size());
    }
    figures(result.ours, our_processes, ours, our_rows, our_logs);
    std::vector<Child *> peer_processes;
    std::vector<long long> peer_rows;
    for (const auto &peer : peer_children) {
        peer_processes.push_back(peer.get());
        bool number = false;
        // The peer's row count is the last line of its output, so "warning", a line break and
        // "300" give 300. Anything else there makes the count 0, which figures() books as a
        // failure, and the output goes to stderr to show why.
        const long long published =
            peer->text().trimmed().section(QLatin1Char('\n'), -1).toLongLong(&number);
        peer_rows.push_back(number ? published : 0);
        if (!number)
            QTextStream(stderr) << "peer_publish.py: " << peer->text();
    }
    // The peer keeps no log to compare with, so its lists are empty and Tally counts each distinct
    // row that arrived.
    figures(result.peer, peer_processes, peers, peer_rows,
            std::vector<QList<RowKey>>(peer_children.size()));
    return result;
}

CatchUpResult measure_catch_up(double outage_s)
{
    CatchUpResult result;
    result.outage_s = outage_s;
    BrokerBench bench;
    if (QString problem = bench.start(); !problem.isEmpty()) {
        result.problem = problem;
        return result;
    }
    MqttBroker &broker = bench.broker;
    TimedSubscriber &subscriber = *bench.subscriber;
    const QString board = QStringLiteral("catch-up");
    const QString topic = reading_topic(board);
    const std::string status =
        QStringLiteral("%1/%2/status").arg(QLatin1String(PREFIX), board).toStdString();
    // Stopped by a signal once it has caught up.
    const std::unique_ptr<Recording> run =
        start_recording(broker.port(), board, {QStringLiteral("--simulate")}, 3600);
    const auto readings = [&] {
        return Arrivals(subscriber.messages()).first_us.value(topic).size();
    };
    // 50 rows are about 5 s of recording, which proves that publishing works before the broker is
    // taken away.
    for (int waited = 0; waited < 60000 && readings() < 50; waited += 50)
        sleep_ms(50);
    if (readings() < 50) {
        result.problem = QStringLiteral("the recording published nothing");
        stop_and_reap(run->child);
        return result;
    }

    broker.stop();
    // The look at the child ends the wait early if the recording dies during the outage.
    for (int waited = 0; waited < int(outage_s * 1000) && !try_reap(run->child); waited += 50)
        sleep_ms(50);
    if (QString error; !broker.restart(&error)) {
        result.problem = QStringLiteral("the broker did not start again: ") + error;
        stop_and_reap(run->child);
        return result;
    }
    // Taken once the restart has succeeded; the reconnection and catch-up times are all counted
    // from here.
    const qint64 returned_us = wall_us();

    // The publisher's own line says when it is back; the subscriber sees its "online".
    const QRegularExpression catching(QStringLiteral("catching up on (\\d+) rows? waiting"));
    qint64 online_us = -1;
    const auto caught_up = [&] {
        if (online_us < 0) {
            for (const TimedSubscriber::Message &m : subscriber.messages())
                if (m.topic == status && m.payload == "online" && m.arrival_us > returned_us) {
                    online_us = m.arrival_us;
                    break;
                }
            if (online_us < 0)
                return false;
        }
        const QHash<RowKey, qint64> arrived = Arrivals(subscriber.messages()).first_us.value(topic);
        for (const RowKey &row : log_rows(run->log()))
            if (row_ts_ms(row) * 1000 <= online_us && !arrived.contains(row))
                return false;
        return true;
    };
    for (int waited = 0; waited < 120000; waited += 10) {
        if (result.connected_line_s < 0) {
            const QRegularExpressionMatch match = catching.match(run->child.text());
            if (match.hasMatch()) {
                result.connected_line_s = double(wall_us() - returned_us) / 1e6;
                result.waiting_at_reconnection = match.captured(1).toLongLong();
            }
        }
        // Looked at only every tenth pass: it reads the whole log and copies all the messages,
        // while the publisher's line above needs the finer 10 ms step.
        if (waited % 100 == 0 && caught_up())
            break;
        sleep_ms(10);
    }
    // Recording goes on for two more seconds, so the final counts also cover rows sent after the
    // catch-up.
    sleep_ms(2000);
    stop_and_reap(run->child);
    subscriber.wait_quiet(1000, 15000);

    const Arrivals arrivals(subscriber.messages());
    const QHash<RowKey, qint64> arrived = arrivals.first_us.value(topic);
    const QList<RowKey> logged = log_rows(run->log());
    result.logged_rows = logged.size();
    result.repeats = arrivals.repeats.value(topic);
    Tally tally;
    tally.add(arrived, logged);
    result.received = tally.received;
    if (online_us < 0) {
        result.problem = QStringLiteral("the recording did not come back to the broker");
        return result;
    }
    result.reconnection_s = double(online_us - returned_us) / 1e6;
    result.subscriber_back_s = double(subscriber.subscribed_us() - returned_us) / 1e6;
    qint64 last_us = -1;
    for (const RowKey &row : logged) {
        const qint64 at = arrived.value(row, -1);
        // A missed row was stamped before the reconnection but first arrived after the broker's
        // return. One that never arrived has -1 here and is not counted; it shows as the gap
        // between received and logged rows.
        if (row_ts_ms(row) * 1000 <= online_us && at > returned_us) {
            ++result.missed_rows;
            last_us = std::max(last_us, at);
        }
    }
    if (last_us > 0) {
        // With the broker back at 100.0 s, the publisher at 100.4 s and the last missed row at
        // 100.9 s, these are 0.9 s and 0.5 s.
        result.from_return_s = double(last_us - returned_us) / 1e6;
        result.from_reconnection_s = double(last_us - online_us) / 1e6;
    }
    return result;
}

void print_broker_rows(QTextStream &out)
{
    const AddRowCost cost = measure_add_row_cost();
    const QString add_row_figure =
        QStringLiteral("handing one row to a connected publisher (Publisher::add_row), "
                       "jittering values, %1 rows 2 ms apart")
            .arg(cost.paced_rows);
    // A measurement that could not be made is written out by hand with "-", since row() can only
    // say "yes" or "NO".
    if (!cost.problem.isEmpty())
        out << "| " << add_row_figure << " | not run: " << cost.problem << " | <= 20 µs | - |\n";
    else
        row(out, add_row_figure,
            QStringLiteral("mean %1 µs, p99 %2 µs, max %3 µs (on the thread's CPU clock: mean "
                           "%9 µs, p99 %10 µs; preempted in %11 calls); %4 more back to back: "
                           "mean %5 µs, p99 %6 µs; %7 of %8 rows at the subscriber")
                .arg(cost.paced_mean_us, 0, 'f', 2)
                .arg(cost.paced_p99_us, 0, 'f', 2)
                .arg(cost.paced_max_us, 0, 'f', 1)
                .arg(cost.burst_rows)
                .arg(cost.burst_mean_us, 0, 'f', 2)
                .arg(cost.burst_p99_us, 0, 'f', 2)
                .arg(cost.received)
                .arg(cost.paced_rows + cost.burst_rows)
                .arg(cost.paced_cpu_mean_us, 0, 'f', 2)
                .arg(cost.paced_cpu_p99_us, 0, 'f', 2)
                .arg(cost.paced_preempted),
            "mean and p99 <= 20 µs", cost.paced_mean_us <= 20 && cost.paced_p99_us <= 20);
    // Flushed after each measurement, because the next one takes half a minute or more and its
    // rows would otherwise hold these back.
    out.flush();

    const double seconds = 30;
    for (const int n : {1, 10, 50}) {
        const FleetResult fleet = measure_publish_fleet(n, seconds);
        const QString figure =
            QStringLiteral("%1 recording%2 (--simulate, 0.1 s, %3 s) publishing to one broker")
                .arg(n)
                .arg(QLatin1String(n == 1 ? "" : "s"))
                .arg(seconds);
        if (!fleet.problem.isEmpty()) {
            out << "| " << figure << " | not run: " << fleet.problem << " | - | - |\n";
            continue;
        }
        row(out,
            figure + QStringLiteral(": rows received, latency from a row's ts to the "
                                    "subscriber"),
            QStringLiteral("%1 of %2 logged rows (%3 %), %4 repeats, %5 strays; p50 %6 ms, p99 "
                           "%7 ms, max %8 ms%9; %10 without a row")
                .arg(fleet.received)
                .arg(fleet.logged_rows)
                .arg(fleet.logged_rows > 0
                         ? 100.0 * double(fleet.received) / double(fleet.logged_rows)
                         : 0.0,
                     0, 'f', 2)
                .arg(fleet.repeats)
                .arg(fleet.strays)
                .arg(fleet.latency_p50_ms, 0, 'f', 1)
                .arg(fleet.latency_p99_ms, 0, 'f', 1)
                .arg(fleet.latency_max_ms, 0, 'f', 0)
                .arg(fleet.failed > 0 ? QStringLiteral("; %1 recordings failed").arg(fleet.failed)
                                      : QString())
                .arg(fleet.missed_periods == 1
                         ? QStringLiteral("1 period")
                         : QStringLiteral("%1 periods").arg(fleet.missed_periods)),
            "100 % received, p99 <= 20 ms",
            fleet.failed == 0 && fleet.received == fleet.logged_rows && fleet.logged_rows > 0 &&
                fleet.latency_p99_ms <= 20);
        // Has no target, so it is written without row() and ends in "-".
        out << "| " << figure << ": CPU per recording | "
            << QStringLiteral("mean %1 % of one CPU (max %2 %), %3 µs per row; running, "
                              "%4 µs per row; all CPUs %5 % busy; %6 reconnections")
                   .arg(fleet.cpu_percent_mean, 0, 'f', 2)
                   .arg(fleet.cpu_percent_max, 0, 'f', 2)
                   .arg(fleet.cpu_us_per_row, 0, 'f', 0)
                   .arg(fleet.steady_cpu_us_per_row, 0, 'f', 0)
                   .arg(fleet.machine_busy_percent, 0, 'f', 0)
                   .arg(fleet.reconnections)
            << " | - | - |\n";
        out.flush();
    }

    for (const int n : {1, 10}) {
        const PeerComparison c = measure_peer_comparison(n, seconds);
        const QString figure =
            QStringLiteral("CPU per row beside bench/peer_publish.py, %1 of each at once, %2 s, "
                           "each against a velmara-board-sim of its own")
                .arg(n)
                .arg(seconds);
        if (!c.problem.isEmpty()) {
            out << "| " << figure << " | not run: " << c.problem << " | >= 10x less | - |\n";
            continue;
        }
        const auto text = [](const PublisherFigures &f) {
            return QStringLiteral("%1 µs per row (%2 % of one CPU; running, %8 µs per row), %3 "
                                  "of %4 rows received, latency p50 %5 ms, p99 %6 ms%7")
                .arg(f.cpu_us_per_row, 0, 'f', 0)
                .arg(f.cpu_percent_mean, 0, 'f', 2)
                .arg(f.received)
                .arg(f.rows)
                .arg(f.latency_p50_ms, 0, 'f', 1)
                .arg(f.latency_p99_ms, 0, 'f', 1)
                .arg(f.failed > 0 ? QStringLiteral(", %1 failed").arg(f.failed) : QString())
                .arg(f.steady_cpu_us_per_row, 0, 'f', 0);
        };
        // Without a figure of ours the ratio is 0, which fails the target instead of dividing by
        // zero; 800 µs against 50 µs gives 16.
        const auto ratio = [](double ours, double peer) { return ours > 0 ? peer / ours : 0.0; };
        const double whole = ratio(c.ours.cpu_us_per_row, c.peer.cpu_us_per_row);
        const double running = ratio(c.ours.steady_cpu_us_per_row, c.peer.steady_cpu_us_per_row);
        // Both ratios have to reach 10, over the whole run and in the steady window, so neither a
        // cheap start nor a cheap steady state is enough by itself.
        row(out, figure,
            QStringLiteral("ours %1; peer %2: %3x less, running %4x less")
                .arg(text(c.ours), text(c.peer))
                .arg(whole, 0, 'f', 1)
                .arg(running, 0, 'f', 1),
            ">= 10x less CPU per row",
            c.ours.failed == 0 && c.peer.failed == 0 && whole >= 10 && running >= 10);
        out.flush();
    }

    const CatchUpResult back = measure_catch_up(60);
    const QString figure =
        QStringLiteral("catching up after the broker was away %1 s, one recording at 0.1 s: the "
                       "last missed row at the subscriber")
            .arg(back.outage_s);
    if (!back.problem.isEmpty()) {
        out << "| " << figure << " | not run: " << back.problem << " | <= 2 s | - |\n";
        return;
    }
    const QString story =
        QStringLiteral("; %1 rows missed (%2 waiting at the reconnection); publisher back %3 s "
                       "after the broker (its line %4 s), the subscriber subscribed again %5 s "
                       "before it; %6 of %7 logged rows received, %8 repeats")
            .arg(back.missed_rows)
            .arg(back.waiting_at_reconnection)
            .arg(back.reconnection_s, 0, 'f', 2)
            .arg(back.connected_line_s, 0, 'f', 2)
            .arg(back.reconnection_s - back.subscriber_back_s, 0, 'f', 2)
            .arg(back.received)
            .arg(back.logged_rows)
            .arg(back.repeats);
    // The same moment is judged twice, from the broker's return and from the publisher's
    // reconnection, so a slow reconnection can be told from slow sending. The test for >= 0 keeps
    // a figure that was never set from passing as a fast one.
    row(out, figure + QStringLiteral(", from the broker's return"),
        QStringLiteral("%1 s").arg(back.from_return_s, 0, 'f', 2) + story, "<= 2 s",
        back.from_return_s >= 0 && back.from_return_s <= 2);
    row(out, figure + QStringLiteral(", from the publisher's reconnection"),
        QStringLiteral("%1 s").arg(back.from_reconnection_s, 0, 'f', 2), "<= 2 s",
        back.from_reconnection_s >= 0 && back.from_reconnection_s <= 2);
    out.flush();
}
