// The firmware model served on a pseudo-terminal by a thread of its own.
#include "simulated_board.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

// openpty: <pty.h> on Linux, <util.h> on macOS.
#ifdef __APPLE__
#include <util.h>
#else
#include <pty.h>
#endif

namespace sim {

namespace {

double nowSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A symbolic link to a pseudo-terminal that no longer exists; false for anything else.
bool isLeftBehindLink(const QFileInfo &link)
{
#ifdef __APPLE__
    const QString terminals = QStringLiteral("/dev/ttys");
#else
    const QString terminals = QStringLiteral("/dev/pts/");
#endif
    const QString target = link.symLinkTarget();
    return target.startsWith(terminals) && !QFileInfo::exists(target);
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

SimulatedBoard::SimulatedBoard(BoardConfig config)
    : model_(std::move(config))
{}

SimulatedBoard::~SimulatedBoard()
{
    stopping_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    closeTerminal();
    releaseNumbers();
    for (int &fd : wake_pipe_) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool SimulatedBoard::start(QString *error)
{
    if (::pipe(wake_pipe_) != 0) {
        if (error)
            *error = QStringLiteral("Cannot open a pipe: %1").arg(strerror(errno));
        return false;
    }
    ::fcntl(wake_pipe_[0], F_SETFL, O_NONBLOCK);
    if (!openTerminal(error))
        return false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

bool SimulatedBoard::openTerminal(QString *error)
{
    char name[256] = {};
    if (::openpty(&master_fd_, &slave_fd_, name, nullptr, nullptr) != 0) {
        if (error)
            *error = QStringLiteral("Cannot open a pseudo-terminal: %1").arg(strerror(errno));
        return false;
    }
    // Raw bytes both ways: no echo, no CR/LF translation, no line buffering.
    termios tio{};
    ::tcgetattr(slave_fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_fd_, TCSANOW, &tio);
    ::fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    std::lock_guard lock(mutex_);
    device_path_ = QString::fromLocal8Bit(name);
    return true;
}

QString SimulatedBoard::devicePath() const
{
    std::lock_guard lock(mutex_);
    return device_path_;
}

bool SimulatedBoard::plugIn(const std::optional<QStringList> &calibration, QString *error)
{
    if (!unplugged_)
        return true;
    // The serving thread ended with the unplug; the wake-up it ended on is used up.
    if (thread_.joinable())
        thread_.join();
    char drained[16];
    while (::read(wake_pipe_[0], drained, sizeof drained) > 0) {
    }
    {
        std::lock_guard lock(mutex_);
        if (calibration)
            model_.setCalibration(*calibration);
    }
    if (!openTerminal(error))
        return false;
    QString link;
    {
        std::lock_guard lock(mutex_);
        link = std::exchange(unplugged_link_, QString());
    }
    if (!link.isEmpty() && !makeLink(link, error))
        return false;
    unplug_requested_ = false;
    unplugged_ = false;
    thread_ = std::thread([this] { serve(); });
    return true;
}

bool SimulatedBoard::makeLink(const QString &path, QString *error)
{
    // As `ln -s` without -f: whatever is at `path` is somebody's, unless it is a link that a
    // simulated board left behind when it was killed (its terminal is gone).
    const QFileInfo there(path);
    if (isLeftBehindLink(there)) {
        QFile::remove(path);
    } else if (there.exists() || there.isSymLink()) {
        if (error)
            *error = QStringLiteral("Cannot create the link %1: it exists, and is not a link "
                                    "left by a simulated board that has stopped.")
                         .arg(path);
        return false;
    }
    QFile device(devicePath());
    if (!device.link(path)) {
        if (error)
            *error =
                QStringLiteral("Cannot create the link %1: %2").arg(path, device.errorString());
        return false;
    }
    std::lock_guard lock(mutex_);
    link_path_ = path;
    return true;
}

void SimulatedBoard::setLogFile(const QString &path)
{
    std::lock_guard lock(mutex_);
    log_path_ = path;
}

void SimulatedBoard::setFaults(const BoardFaults &faults)
{
    std::lock_guard lock(mutex_);
    model_.setFaults(faults);
}

void SimulatedBoard::unplug()
{
    // The serving thread closes the terminal, so no descriptor is closed under its poll.
    unplug_requested_ = true;
    wake();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    closeTerminal();
}

void SimulatedBoard::wake()
{
    if (wake_pipe_[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_pipe_[1], &byte, 1);
    }
}

void SimulatedBoard::closeTerminal()
{
    if (master_fd_ >= 0) {
        ::close(master_fd_);
        master_fd_ = -1;
    }
    // The device node is gone with the master; the slave kept open keeps its number from being
    // handed to another terminal (another test's board) while anything may still name it.
    if (slave_fd_ >= 0)
        away_slave_fds_ << std::exchange(slave_fd_, -1);
    if (!link_path_.isEmpty()) {
        // Only while it is still this board's link: whatever replaced it is somebody's.
        if (QFileInfo(link_path_).symLinkTarget() == device_path_)
            QFile::remove(link_path_);
        unplugged_link_ = std::exchange(link_path_, QString());
    }
    unplugged_ = true;
}

void SimulatedBoard::releaseNumbers()
{
    for (int fd : std::as_const(away_slave_fds_))
        ::close(fd);
    away_slave_fds_.clear();
}

QList<ReceivedCommand> SimulatedBoard::receivedCommands() const
{
    std::lock_guard lock(mutex_);
    // A list of its own: once a shared copy is dropped, the serving thread finds its list
    // unshared by a relaxed read of the count and moves the commands, racing the reads here.
    return QList<ReceivedCommand>(received_.cbegin(), received_.cend());
}

QStringList SimulatedBoard::receivedCommandTexts() const
{
    QStringList texts;
    for (const ReceivedCommand &command : receivedCommands())
        texts << command.text;
    return texts;
}

void SimulatedBoard::clearReceived()
{
    std::lock_guard lock(mutex_);
    received_.clear();
}

int SimulatedBoard::temperatureReads() const
{
    std::lock_guard lock(mutex_);
    return model_.temperatureReads();
}

int SimulatedBoard::goodTemperatureReads() const
{
    std::lock_guard lock(mutex_);
    return model_.goodTemperatureReads();
}

void SimulatedBoard::serve()
{
    char buffer[512];
    const int master = master_fd_;
    while (!stopping_ && !unplug_requested_) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, 100) <= 0)
            continue;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            continue;

        const double now = nowSeconds();
        QList<FirmwareAction> actions;
        int delay_ms;
        QString log_path;
        {
            std::lock_guard lock(mutex_);
            actions = model_.feed(QByteArray(buffer, n), now);
            for (const FirmwareAction &action : actions)
                received_.append({now, action.command});
            delay_ms = model_.config().faults.reply_delay_ms;
            log_path = log_path_;
        }
        if (!log_path.isEmpty() && !actions.isEmpty()) {
            QFile log(log_path);
            if (log.open(QIODevice::Append | QIODevice::Text)) {
                for (const FirmwareAction &action : actions)
                    log.write(QByteArray::number(now, 'f', 6) + ' ' + action.command.toLatin1() +
                              '\n');
            }
        }
        for (const FirmwareAction &action : actions) {
            if (action.unplug) {
                std::lock_guard lock(mutex_);
                closeTerminal();
                return;
            }
            if (action.reply.isEmpty())
                continue;
            if (delay_ms + action.delay_ms > 0)
                ::usleep(static_cast<useconds_t>(delay_ms + action.delay_ms) * 1000);
            writeAll(master, action.reply);
        }
    }
}

} // namespace sim
