#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <chrono>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

extern char **environ;

// Outside the broker class so that it is complete where it serves as a default argument.
struct MqttBrokerOptions
{
    bool password = false;
    QString user = QStringLiteral("lab");
    QString secret = QStringLiteral("s3cret word");
    bool tls = false;
    // Sessions and the messages queued for them survive a stop and a restart, as a broker with
    // a store of its own keeps them: a persistent subscriber misses nothing while it is away.
    bool persistent = false;
};

// A private mosquitto broker for one test: an anonymous plain listener for the test's own
// subscriber and, when asked, a separate listener that needs a password and/or speaks TLS.
class MqttBroker
{
public:
    using Options = MqttBrokerOptions;

    explicit MqttBroker(Options options = {})
        : options_(std::move(options))
        , dir_(QDir::tempPath() + QStringLiteral("/mqtt-broker-XXXXXX"))
    {}
    ~MqttBroker() { stop(); }
    MqttBroker(const MqttBroker &) = delete;
    MqttBroker &operator=(const MqttBroker &) = delete;

    static bool available() { return !brokerProgram().isEmpty(); }

    bool start(QString *error = nullptr)
    {
        if (running())
            return true;
        QString why;
        if (!prepared_ && !prepare(&why))
            return fail(error, why);
        // A port found free can be taken by someone else before the broker binds it; until the
        // first launch nobody knows our ports, so choosing new ones is harmless.
        const bool may_move = !launched_;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (may_move && !choosePorts(&why))
                return fail(error, why);
            const Launch result = launch(&why);
            if (result == Launch::Ok)
                return true;
            if (result == Launch::Failed)
                return fail(error, why);
            if (!may_move)
                QThread::msleep(200);
        }
        return fail(error, why);
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!reaped(pid_, 5000)) {
            ::kill(pid_, SIGKILL);
            reaped(pid_, 5000);
        }
        pid_ = -1;
    }

    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        reaped(pid_, 5000);
        pid_ = -1;
    }

    bool restart(QString *error = nullptr)
    {
        stop();
        if (!launched_)
            return start(error);
        // The old listening sockets may linger for a moment after the process is gone.
        QString why;
        for (int attempt = 0; attempt < 25; ++attempt) {
            const Launch result = launch(&why);
            if (result == Launch::Ok)
                return true;
            if (result == Launch::Failed)
                return fail(error, why);
            QThread::msleep(200);
        }
        return fail(error, why);
    }

    int port() const { return separateListener() ? publish_port_ : plain_port_; }
    int plainPort() const { return plain_port_; }

    QString url(const QString &path = QString()) const
    {
        QString text = options_.tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://");
        if (options_.password)
            text += QString::fromUtf8(QUrl::toPercentEncoding(options_.user)) + QLatin1Char('@');
        text += options_.tls ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
        return text + QLatin1Char(':') + QString::number(port()) + path;
    }

    QString caFile() const { return file(QStringLiteral("ca.crt")); }
    QString otherCaFile() const { return file(QStringLiteral("other-ca.crt")); }

    QString passwordFile(const QString &secret) const
    {
        const QString path = file(QStringLiteral("secret-%1").arg(++secret_files_));
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return path;
        ::fchmod(fd, 0600);
        const QByteArray bytes = secret.toUtf8();
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        return path;
    }

    QString log() const
    {
        QString text = readText(file(QStringLiteral("broker.log")));
        const QString output = readText(file(QStringLiteral("broker.out")));
        if (!output.trimmed().isEmpty())
            text += QStringLiteral("\n[broker output]\n") + output;
        return text;
    }

private:
    enum class Launch { Ok, PortBusy, Failed };

    static QString brokerProgram()
    {
        const QString packaged = QStringLiteral("/usr/sbin/mosquitto");
        if (QFileInfo(packaged).isExecutable())
            return packaged;
        return QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    }

    static QString tool(const QString &name)
    {
        const QString found = QStandardPaths::findExecutable(name);
        return found.isEmpty() ? QStringLiteral("/usr/bin/") + name : found;
    }

    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    static QString readText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool separateListener() const { return options_.password || options_.tls; }
    // A broker that crashed on its own must not count as running.
    bool running()
    {
        if (pid_ > 0 && reaped(pid_, 0))
            pid_ = -1;
        return pid_ > 0;
    }
    QString file(const QString &name) const { return dir_.filePath(name); }

    // Children are spawned rather than run through QProcess: QProcess starts them with a
    // vfork-style clone whose child runs ThreadSanitizer's hooks on the parent's memory, after
    // which TSan no longer sees the calling thread's locks and reports races that are not there.
    static pid_t spawn(const QStringList &command, const QString &output, QString *error)
    {
        std::vector<QByteArray> parts;
        for (const QString &part : command)
            parts.push_back(QFile::encodeName(part));
        std::vector<char *> argv;
        for (QByteArray &part : parts)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        const QByteArray out = QFile::encodeName(output);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.constData(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Ignored signals stay ignored across exec, and libmosquitto ignores SIGPIPE in this
        // process.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0)
            return pid;
        *error = QStringLiteral("cannot start ") + command.first() + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(rc));
        return -1;
    }

    // True once the child has ended and been reaped, within `timeout_ms`.
    static bool reaped(pid_t pid, int timeout_ms, int *status = nullptr)
    {
        const QDeadlineTimer deadline(timeout_ms);
        for (;;) {
            int code = 0;
            const pid_t r = ::waitpid(pid, &code, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) {
                if (status)
                    *status = code;
                return true;
            }
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
    }

    static QString describe(int status)
    {
        if (WIFSIGNALED(status))
            return QStringLiteral("was killed by signal %1").arg(WTERMSIG(status));
        return QStringLiteral("exited with code %1").arg(WEXITSTATUS(status));
    }

    bool run(const QString &program, const QStringList &arguments, QString *error) const
    {
        const QString output = file(QStringLiteral("tool.out"));
        QFile::remove(output);
        const QStringList command = QStringList{program} + arguments;
        const pid_t pid = spawn(command, output, error);
        if (pid < 0)
            return false;
        int status = 0;
        if (!reaped(pid, 60000, &status)) {
            ::kill(pid, SIGKILL);
            reaped(pid, 5000);
            *error = command.join(QLatin1Char(' ')) + QStringLiteral(" did not finish in 60 s");
            return false;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return true;
        *error = command.join(QLatin1Char(' ')) + QLatin1Char(' ') + describe(status) +
                 QLatin1Char('\n') + readText(output);
        return false;
    }

    bool writeFile(const QString &name, const QByteArray &bytes, QString *error) const
    {
        QFile f(file(name));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
            return true;
        *error =
            QStringLiteral("cannot write ") + f.fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }

    bool makeCa(const QString &stem, const QString &name, QString *error) const
    {
        return run(tool(QStringLiteral("openssl")),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    file(stem + QStringLiteral(".key")), QStringLiteral("-out"),
                    file(stem + QStringLiteral(".crt")), QStringLiteral("-days"),
                    QStringLiteral("3"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
                   error);
    }

    bool makeCertificates(QString *error) const
    {
        const QString openssl = tool(QStringLiteral("openssl"));
        const QByteArray extensions = "basicConstraints=CA:FALSE\n"
                                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                                      "extendedKeyUsage=serverAuth\n"
                                      "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
        const QString serial = QString::number(
            QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
        return makeCa(QStringLiteral("ca"), QStringLiteral("MQTT test CA"), error) &&
               makeCa(QStringLiteral("other-ca"), QStringLiteral("Unrelated test CA"), error) &&
               run(openssl,
                   {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                    file(QStringLiteral("server.key")), QStringLiteral("-out"),
                    file(QStringLiteral("server.csr")), QStringLiteral("-subj"),
                    QStringLiteral("/CN=localhost")},
                   error) &&
               writeFile(QStringLiteral("server.ext"), extensions, error) &&
               run(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    file(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(),
                    QStringLiteral("-CAkey"), file(QStringLiteral("ca.key")),
                    QStringLiteral("-set_serial"), serial, QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-extfile"),
                    file(QStringLiteral("server.ext")), QStringLiteral("-out"),
                    file(QStringLiteral("server.crt"))},
                   error);
    }

    bool prepare(QString *error)
    {
        if (!dir_.isValid()) {
            *error = QStringLiteral("cannot create a temporary directory: ") + dir_.errorString();
            return false;
        }
        if (brokerProgram().isEmpty()) {
            *error = QStringLiteral("mosquitto is not installed");
            return false;
        }
        // The broker reads everything here; keep it private to whoever runs the test.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (options_.password) {
            const QString users = file(QStringLiteral("users"));
            if (!run(tool(QStringLiteral("mosquitto_passwd")),
                     {QStringLiteral("-b"), QStringLiteral("-c"), users, options_.user,
                      options_.secret},
                     error))
                return false;
            QFile::setPermissions(users, QFile::ReadOwner | QFile::WriteOwner);
        }
        if (options_.tls && !makeCertificates(error))
            return false;
        prepared_ = true;
        return true;
    }

    static int takeFreePort(int fd)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    bool choosePorts(QString *error)
    {
        // Both sockets stay bound until both ports are known so the two cannot coincide.
        const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        plain_port_ = first >= 0 ? takeFreePort(first) : 0;
        publish_port_ = separateListener() ? (second >= 0 ? takeFreePort(second) : 0) : plain_port_;
        if (first >= 0)
            ::close(first);
        if (second >= 0)
            ::close(second);
        if (plain_port_ > 0 && publish_port_ > 0)
            return true;
        *error = QStringLiteral("cannot find a free port on 127.0.0.1");
        return false;
    }

    QByteArray config() const
    {
        const auto path = [this](const char *name) {
            return QFile::encodeName(file(QString::fromLatin1(name)));
        };
        QByteArray text;
        // Started as root, mosquitto would switch to the "mosquitto" user, who cannot read this
        // private directory.
        if (::geteuid() == 0)
            text += "user root\n";
        text += "per_listener_settings true\n";
        text += options_.persistent ? "persistence true\npersistence_location " +
                                          QFile::encodeName(dir_.path()) + "/\n"
                                    : QByteArray("persistence false\n");
        // A burst from the program must not be cut short on its way to a slow subscriber.
        text += "max_queued_messages 0\n";
        text += "log_dest file " + path("broker.log") + "\n";
        text += "log_type all\n";
        text += "listener " + QByteArray::number(plain_port_) + " 127.0.0.1\n";
        text += "allow_anonymous true\n";
        if (!separateListener())
            return text;
        text += "listener " + QByteArray::number(publish_port_) + " 127.0.0.1\n";
        if (options_.password)
            text += "allow_anonymous false\npassword_file " + path("users") + "\n";
        else
            text += "allow_anonymous true\n";
        if (options_.tls)
            text += "cafile " + path("ca.crt") + "\ncertfile " + path("server.crt") + "\nkeyfile " +
                    path("server.key") + "\nrequire_certificate false\n";
        return text;
    }

    static bool accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    Launch launch(QString *error)
    {
        const QString conf = file(QStringLiteral("mosquitto.conf"));
        if (!writeFile(QStringLiteral("mosquitto.conf"), config(), error))
            return Launch::Failed;
        // The log file is appended to across restarts; only this run's lines tell its story.
        const qint64 from = QFileInfo(file(QStringLiteral("broker.log"))).size();
        const auto fresh = [&] {
            QFile f(file(QStringLiteral("broker.log")));
            if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
                return QByteArray();
            return f.readAll();
        };

        QStringList command{brokerProgram(), QStringLiteral("-c"), conf};
        // A test that crashes or is killed on a timeout takes its broker along. The kernel sends
        // the signal when the starting thread ends, not the process: start brokers on the test's
        // thread.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (!setpriv.isEmpty())
            command = QStringList{setpriv, QStringLiteral("--pdeathsig"), QStringLiteral("KILL")} +
                      command;
        pid_ = spawn(command, file(QStringLiteral("broker.out")), error);
        launched_ = true;
        if (pid_ < 0)
            return Launch::Failed;

        QDeadlineTimer deadline(std::chrono::seconds(10));
        while (!deadline.hasExpired()) {
            int status = 0;
            if (reaped(pid_, 20, &status)) {
                pid_ = -1;
                const bool busy = fresh().contains("Address already in use");
                *error =
                    QStringLiteral("mosquitto ") + describe(status) + QLatin1Char('\n') + log();
                return busy ? Launch::PortBusy : Launch::Failed;
            }
            // The broker binds every listener before it says it is running, so a connection
            // before that line could only reach some other process.
            if (fresh().contains(" running") && accepts(plain_port_) && accepts(publish_port_))
                return Launch::Ok;
        }
        stop();
        *error = QStringLiteral("mosquitto did not listen within 10 s\n") + log();
        return Launch::Failed;
    }

    Options options_;
    QTemporaryDir dir_;
    pid_t pid_ = -1;
    int plain_port_ = 0;
    int publish_port_ = 0;
    bool prepared_ = false;
    bool launched_ = false;
    mutable int secret_files_ = 0;
};

// Subscribes on libmosquitto's own network thread, so it keeps receiving while the test's thread
// is blocked or busy with the code under test.
class MqttSubscriber
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    // With a `client_id`, a persistent session: what is published while it is away waits for it.
    MqttSubscriber(int port, const QString &filter, const QString &client_id = QString())
        : filter_(filter.toUtf8())
    {
        static const int initialised = mosquitto_lib_init();
        Q_UNUSED(initialised);
        const QByteArray id = client_id.toUtf8();
        mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), id.isEmpty(), this);
        if (!mosq_)
            return;
        mosquitto_connect_callback_set(mosq_, &MqttSubscriber::onConnect);
        mosquitto_subscribe_callback_set(mosq_, &MqttSubscriber::onSubscribe);
        mosquitto_disconnect_callback_set(mosq_, &MqttSubscriber::onDisconnect);
        mosquitto_message_callback_set(mosq_, &MqttSubscriber::onMessage);
        mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
        // With the network thread already running, a refused first attempt is retried like a lost
        // connection; connecting first would leave the thread waiting for a connection forever.
        mosquitto_loop_start(mosq_);
        mosquitto_connect_async(mosq_, "127.0.0.1", port, 30);
    }

    ~MqttSubscriber()
    {
        if (!mosq_)
            return;
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }

    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    bool ready(int timeout_ms = 10000) const
    {
        const QDeadlineTimer deadline(timeout_ms);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (ready_)
                    return true;
            }
            if (deadline.hasExpired())
                return false;
            QThread::msleep(5);
        }
    }

    QList<Message> messages() const
    {
        std::lock_guard lock(mutex_);
        return QList<Message>(received_.begin(), received_.end());
    }

    QList<Message> messages(const QString &topic) const
    {
        QList<Message> matching;
        for (const Message &m : messages())
            if (m.topic == topic)
                matching.append(m);
        return matching;
    }

    // Publishes as any other client of the broker might, with QoS 1, in the order of the calls.
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false)
    {
        const QByteArray name = topic.toUtf8();
        return mosq_ && mosquitto_publish(mosq_, nullptr, name.constData(), int(payload.size()),
                                          payload.constData(), 1, retain) == MOSQ_ERR_SUCCESS;
    }

    bool waitFor(const std::function<bool(const QList<Message> &)> &done, int timeout_ms)
    {
        const QDeadlineTimer deadline(timeout_ms);
        bool result = done(messages());
        while (!result && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
            result = done(messages());
        }
        return result;
    }

private:
    // These run on libmosquitto's thread.
    static void onConnect(mosquitto *mosq, void *self, int rc)
    {
        if (rc == 0)
            mosquitto_subscribe(mosq, nullptr,
                                static_cast<MqttSubscriber *>(self)->filter_.constData(), 1);
    }

    static void onSubscribe(mosquitto *, void *self, int, int count, const int *granted)
    {
        auto *me = static_cast<MqttSubscriber *>(self);
        if (count < 1 || granted[0] > 2)
            return;
        std::lock_guard lock(me->mutex_);
        me->ready_ = true;
    }

    // Messages published before the next SUBACK are lost, so a test that restarts the broker can
    // wait in ready() again.
    static void onDisconnect(mosquitto *, void *self, int)
    {
        auto *me = static_cast<MqttSubscriber *>(self);
        std::lock_guard lock(me->mutex_);
        me->ready_ = false;
    }

    static void onMessage(mosquitto *, void *self, const mosquitto_message *message)
    {
        auto *me = static_cast<MqttSubscriber *>(self);
        Message m;
        m.topic = QString::fromUtf8(message->topic);
        m.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
        m.retained = message->retain;
        std::lock_guard lock(me->mutex_);
        me->received_.push_back(std::move(m));
    }

    const QByteArray filter_;
    mosquitto *mosq_ = nullptr;
    mutable std::mutex mutex_;
    bool ready_ = false;
    // Not a QList: a copy handed to the test's thread would share its block, and QList decides
    // whether it may move elements out of a block with a relaxed load of the share count, which
    // ThreadSanitizer reports as a race.
    std::vector<Message> received_;
};
