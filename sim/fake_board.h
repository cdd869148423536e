#pragma once

#include "firmware_model.h"
#include "manual_clock.h"
#include "usb_d/byte_device.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sim {

// Faults of the port rather than of the firmware; a non-empty reason makes that step fail.
struct PortFaults
{
    QString open_failure;
    QString clear_failure;
    QString write_failure;
    QString read_failure;
    int cut_replies_to = -1; // every reply loses what comes after this many bytes
};

struct TimedCommand
{
    qint64 time_ms; // on the manual clock
    QString text;   // without its CR
};

// The firmware model behind one port name, answering on a manual clock instead of a wire: a
// reply arrives the firmware's reply delay after its command, and a device waiting for it moves
// the clock on instead of sleeping. Bytes that arrive while the port is closed stay until the
// next clear. Safe to inspect from a test thread while another thread talks to it.
class FakeBoard
{
public:
    FakeBoard(QString port, BoardConfig config, std::shared_ptr<ManualClock> clock);

    QString port() const { return port_; }
    void setFaults(const BoardFaults &faults);
    void setPortFaults(const PortFaults &faults);
    // Held replies do not arrive and waiting for them lets no time pass, so an exchange stays
    // in its read until they are released, the read is aborted or the board is unplugged.
    void holdReplies(bool hold);
    // The cable is pulled: a read in progress fails, and every later open fails.
    void unplug();
    // Back after an unplug, as the same board or, with `config`, as another.
    void plugIn(std::optional<BoardConfig> config = std::nullopt);

    bool unplugged() const;
    bool isOpen() const;
    int opens() const;
    qint64 bytesReceived() const;
    QList<TimedCommand> receivedCommands() const;
    QStringList receivedCommandTexts() const;
    void clearReceived();
    int temperatureReads() const;

private:
    friend class FakeDevice;
    struct InFlight
    {
        qint64 due_ms;
        QByteArray bytes;
    };

    // Everything below runs with mutex_ held.
    void settle();
    bool fail(const QString &reason);

    const QString port_;
    const std::shared_ptr<ManualClock> clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    FirmwareModel model_;
    PortFaults port_faults_;
    std::deque<InFlight> in_flight_;
    qint64 last_due_ms_ = 0;
    QByteArray input_;
    QString error_;
    QList<TimedCommand> received_;
    qint64 bytes_received_ = 0;
    int opens_ = 0;
    bool open_ = false;
    bool held_ = false;
    bool unplugged_ = false;
};

// The serial ports of a test machine: a fake board for each port name added, all on one manual
// clock. Any other name fails to open as a missing device does.
class FakePorts
{
public:
    FakePorts();

    // The board on `port`; `config` is used when the board is made, the first time.
    FakeBoard &add(const QString &port, BoardConfig config = {});
    FakeBoard &board(const QString &port) const;
    QStringList names() const; // in the order added
    ManualClock &clock() const;

    // Devices for these ports. The factory keeps the boards and the clock alive.
    usb_d::DeviceFactory factory() const;

    // A device used from this thread stops the program: that thread must never wait on a port.
    void forbidThread(std::thread::id thread);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace sim
