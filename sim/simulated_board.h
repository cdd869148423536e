#pragma once

#include "firmware_model.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

struct ReceivedCommand
{
    double time_s; // seconds since the epoch
    QString text;  // without its CR
};

// The firmware model served on a pseudo-terminal by a thread of its own, so that a client on
// the same thread as the caller (the application, a test) can talk to it like to a USB board.
class SimulatedBoard
{
public:
    explicit SimulatedBoard(BoardConfig config = {});
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard &) = delete;
    SimulatedBoard &operator=(const SimulatedBoard &) = delete;

    // Opens the pseudo-terminal and starts serving; false with a reason when that fails.
    bool start(QString *error = nullptr);
    // A new one after each plugIn(); any thread may ask.
    QString devicePath() const;

    // A stable name for the device (a symbolic link), removed again when the board goes. False
    // with a reason when something is at `path` already, other than a link that a simulated
    // board left behind (to a terminal that is gone): that is replaced.
    bool makeLink(const QString &path, QString *error = nullptr);
    // Appends "TIME COMMAND" to this file for every command received.
    void setLogFile(const QString &path);

    void setFaults(const BoardFaults &faults);
    // Closes the terminal as a pulled USB cable would.
    void unplug();
    // Plugged in again after an unplug: a new terminal, the link made again, and with
    // `calibration` the calibration values of another board. False with a reason on failure.
    bool plugIn(const std::optional<QStringList> &calibration = std::nullopt,
                QString *error = nullptr);
    bool unplugged() const { return unplugged_; }

    QList<ReceivedCommand> receivedCommands() const;
    QStringList receivedCommandTexts() const;
    void clearReceived();
    int temperatureReads() const;
    int goodTemperatureReads() const;

private:
    bool openTerminal(QString *error);
    void serve();
    void closeTerminal();  // with mutex_ held
    void releaseNumbers(); // with mutex_ held
    void wake();

    mutable std::mutex mutex_;
    FirmwareModel model_;
    QList<ReceivedCommand> received_;
    QString device_path_;
    QString link_path_;
    QString unplugged_link_; // made again when the board is plugged in
    QString log_path_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    QList<int> away_slave_fds_; // the slaves of the terminals this board has left
    int wake_pipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> unplugged_{false};
    std::atomic<bool> unplug_requested_{false};
    std::thread thread_;
};

} // namespace sim
