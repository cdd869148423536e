// Fake serial ports on a manual clock, each with the firmware model behind it.
#include "fake_board.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace sim {

namespace {

// The words a real port gives for a device that is not there, that went away, or that is held.
const QString no_such_device = QStringLiteral("No such file or directory");
const QString device_gone = QStringLiteral("Input/output error");
// The reason for a step on a device that was not opened, or was closed again.
const QString device_not_open = QStringLiteral("Device not open");

using ForbiddenThread = std::atomic<std::thread::id>;

} // namespace

// One port's device as an exchange sees it, talking to the board of that port.
class FakeDevice : public usb_d::ByteDevice
{
public:
    // Shares the board, so a device stays valid after the ports that made it are gone. The thread
    // id is shared too, so a later forbidThread() also reaches this device.
    FakeDevice(std::shared_ptr<FakeBoard> board, std::shared_ptr<const ForbiddenThread> forbidden)
        : board_(std::move(board))
        , forbidden_(std::move(forbidden))
    {}
    // No thread check here: whoever owns the board link may drop it, on any thread.
    ~FakeDevice() override
    {
        const std::lock_guard lock(board_->mutex_);
        // Frees the port only if this device holds it. Dropping a device whose open was refused
        // must not release the port under the one that has it.
        if (open_)
            board_->open_ = false;
    }

    // Checks a set fault first, then a missing board, then a port in use. A refused open changes
    // nothing on the board and is not counted in opens_.
    OpenResult open(QString &failure) override
    {
        const Lock lock = enter();
        FakeBoard &b = *board_;
        QString reason = b.port_faults_.open_failure;
        if (reason.isEmpty() && b.unplugged_)
            reason = no_such_device;
        if (!reason.isEmpty()) {
            failure = usb_d::cannot_open(b.port_, reason);
            return OpenResult::Failed;
        }
        // Also true when this same device is already open, so a second open without a close gives
        // Busy.
        if (b.open_) {
            failure = usb_d::cannot_open(b.port_, usb_d::IN_USE_ELSEWHERE);
            return OpenResult::Busy;
        }
        // Two flags: the board's says that some device holds the port, the device's own says that
        // it is this one.
        b.open_ = open_ = true;
        ++b.opens_;
        return OpenResult::Opened;
    }

    void close() override
    {
        const Lock lock = enter();
        if (open_)
            board_->open_ = open_ = false;
    }

    bool isOpen() const override
    {
        const Lock lock = enter();
        return open_;
    }

    bool clear() override
    {
        const Lock lock = enter();
        FakeBoard &b = *board_;
        if (!usable(b.port_faults_.clear_failure))
            return false;
        // Brings in the replies already due, so that they are dropped with the rest. A reply due
        // later, or one being held, still arrives after the clear.
        b.settle();
        b.input_.clear();
        return true;
    }

    bool write(const QByteArray &bytes, int) override
    {
        const Lock lock = enter();
        FakeBoard &b = *board_;
        if (!usable(b.port_faults_.write_failure))
            return false;
        b.bytes_received_ += bytes.size();
        // Taken once, so the commands of one write carry the same time.
        const qint64 now = b.clock_->nowMs();
        const int delay_ms = b.model_.config().faults.reply_delay_ms;
        // The model gives an action for each complete command. Bytes of an unfinished one wait
        // there for the next write.
        for (const FirmwareAction &action : b.model_.feed(bytes, b.clock_->nowSeconds())) {
            // Recorded before the reply is looked at, so commands that get no answer are listed
            // too.
            b.received_.append({now, action.command});
            // Replies queued by earlier commands of the same write are lost as well. The write
            // itself still succeeds, and the next step that checks usable() fails.
            if (action.unplug) {
                b.unplugged_ = true;
                b.in_flight_.clear();
                b.input_.clear();
                break;
            }
            if (action.reply.isEmpty())
                continue;
            QByteArray reply = action.reply;
            if (b.port_faults_.cut_replies_to >= 0)
                reply.truncate(b.port_faults_.cut_replies_to);
            // The firmware answers one command after the other.
            b.last_due_ms_ = std::max(now, b.last_due_ms_) + delay_ms + action.delay_ms;
            // With a reply delay of 50 ms, two commands written at 1000 are due at 1050 and 1100.
            // The queue so stays in order of due time, which settle() depends on.
            b.in_flight_.push_back({b.last_due_ms_, reply});
        }
        return true;
    }

    Input waitForInput(int timeout_ms) override
    {
        Lock lock = enter();
        FakeBoard &b = *board_;
        if (!usable(b.port_faults_.read_failure))
            return Input::Failed;
        b.settle();
        // Input already there is reported without moving the clock.
        if (!b.input_.isEmpty())
            return Input::Ready;
        if (b.held_) {
            // The one real wait of the fake: a test thread releases the reply, unplugs the
            // board or aborts the read meanwhile.
            b.changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms));
            // The wait gives up the lock, so holdReplies() and unplug() can run meanwhile.
            // Whatever woke it, the answer is a timeout, and the caller's next wait finds the
            // reply or the failure.
            return Input::TimedOut;
        }
        const qint64 until = b.clock_->nowMs() + timeout_ms;
        // A reply due exactly at the end of the timeout still counts. From 1000 with a timeout of
        // 200, a reply due at 1050 moves the clock to 1050, while one due at 1300 moves it to 1200
        // and times out.
        if (!b.in_flight_.empty() && b.in_flight_.front().due_ms <= until) {
            b.clock_->advanceTo(b.in_flight_.front().due_ms);
            b.settle();
            return Input::Ready;
        }
        b.clock_->advanceTo(until);
        return Input::TimedOut;
    }

    qint64 bytesAvailable() const override
    {
        const Lock lock = enter();
        board_->settle();
        return open_ ? board_->input_.size() : 0;
    }

    // Does not report an unplugged board as a failure: unplugging emptied the input, so the read
    // just returns nothing. Up to max_size bytes are taken and the rest stays for the next read.
    QByteArray read(qint64 max_size) override
    {
        const Lock lock = enter();
        FakeBoard &b = *board_;
        if (!open_)
            return {};
        b.settle();
        const QByteArray taken = b.input_.left(max_size);
        b.input_.remove(0, taken.size());
        return taken;
    }

    QByteArray readAll() override { return read(std::numeric_limits<qint64>::max()); }

    // The last reason passed to fail(). It belongs to the board, so devices on one port share it,
    // and a later success does not erase it. Failures of open() go to its own argument instead.
    QString errorString() const override
    {
        const Lock lock = enter();
        return board_->error_;
    }

    // Skips enter(), so the time can be read without the board's lock and from the forbidden
    // thread too.
    qint64 clockMs() const override { return board_->clock_->nowMs(); }

private:
    using Lock = std::unique_lock<std::mutex>;

    // The gate of the port operations. It checks the thread before locking, so a forbidden thread
    // stops the program instead of waiting for the mutex. A default id matches no running thread,
    // so nothing is refused until forbidThread() is called.
    Lock enter() const
    {
        if (std::this_thread::get_id() == forbidden_->load())
            qFatal("The port %s was used from a thread that must never wait on a port",
                   qPrintable(board_->port_));
        return Lock(board_->mutex_);
    }

    // False, with the reason for errorString(), when this step cannot run now.
    bool usable(const QString &step_failure)
    {
        // Not being open comes first, so a closed device on an unplugged board reports that it is
        // not open.
        if (!open_)
            return board_->fail(device_not_open);
        if (board_->unplugged_)
            return board_->fail(device_gone);
        if (!step_failure.isEmpty())
            return board_->fail(step_failure);
        return true;
    }

    std::shared_ptr<FakeBoard> board_;
    std::shared_ptr<const ForbiddenThread> forbidden_;
    bool open_ = false;
};

FakeBoard::FakeBoard(QString port, BoardConfig config, std::shared_ptr<ManualClock> clock)
    : port_(std::move(port))
    , clock_(std::move(clock))
    , model_(std::move(config))
{}

// Moves due replies into the input and stops at the first that is not due. While replies are held,
// even due ones stay in the queue.
void FakeBoard::settle()
{
    if (held_)
        return;
    const qint64 now = clock_->nowMs();
    while (!in_flight_.empty() && in_flight_.front().due_ms <= now) {
        input_ += in_flight_.front().bytes;
        in_flight_.pop_front();
    }
}

// Returns false so that a caller can record the reason and fail in one statement.
bool FakeBoard::fail(const QString &reason)
{
    error_ = reason;
    return false;
}

// Replies already in flight keep their bytes and due times.
void FakeBoard::setFaults(const BoardFaults &faults)
{
    const std::lock_guard lock(mutex_);
    model_.setFaults(faults);
}

void FakeBoard::setPortFaults(const PortFaults &faults)
{
    const std::lock_guard lock(mutex_);
    port_faults_ = faults;
}

void FakeBoard::holdReplies(bool hold)
{
    const std::lock_guard lock(mutex_);
    held_ = hold;
    // Wakes a waiting read at once, instead of after its real timeout.
    changed_.notify_all();
}

void FakeBoard::unplug()
{
    const std::lock_guard lock(mutex_);
    // The port still counts as open: its device gets an input/output error until the board is
    // plugged in again.
    unplugged_ = true;
    in_flight_.clear();
    input_.clear();
    changed_.notify_all();
}

void FakeBoard::plugIn(std::optional<BoardConfig> config)
{
    const std::lock_guard lock(mutex_);
    // A new model starts with fresh counters. Without a config the old one goes on where it was,
    // so a board set to unplug at read 3 does so again at its next temperature read.
    if (config)
        model_ = FirmwareModel(*config);
    unplugged_ = false;
    changed_.notify_all();
}

bool FakeBoard::unplugged() const
{
    const std::lock_guard lock(mutex_);
    return unplugged_;
}

bool FakeBoard::isOpen() const
{
    const std::lock_guard lock(mutex_);
    return open_;
}

int FakeBoard::opens() const
{
    const std::lock_guard lock(mutex_);
    return opens_;
}

qint64 FakeBoard::bytesReceived() const
{
    const std::lock_guard lock(mutex_);
    return bytes_received_;
}

QList<TimedCommand> FakeBoard::receivedCommands() const
{
    const std::lock_guard lock(mutex_);
    // A list of its own: once a shared copy is dropped, the talking thread finds its list
    // unshared by a relaxed read of the count and moves the commands, racing the reads here.
    return QList<TimedCommand>(received_.cbegin(), received_.cend());
}

QStringList FakeBoard::receivedCommandTexts() const
{
    // Takes no lock here, because receivedCommands() takes it and a std::mutex must not be locked
    // twice by one thread.
    QStringList texts;
    for (const TimedCommand &command : receivedCommands())
        texts << command.text;
    return texts;
}

void FakeBoard::clearReceived()
{
    const std::lock_guard lock(mutex_);
    // Drops just the list; the counts of bytes and opens go on.
    received_.clear();
}

int FakeBoard::temperatureReads() const
{
    const std::lock_guard lock(mutex_);
    return model_.temperatureReads();
}

// Shared by the ports and their factories. Its mutex guards the list of boards, and each board has
// a mutex of its own.
struct FakePorts::State
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ForbiddenThread> forbidden = std::make_shared<ForbiddenThread>();
    mutable std::mutex mutex;
    // Holds pointers, so references given out by add() and board() stay valid as the list grows.
    QList<std::shared_ptr<FakeBoard>> boards;

    // Runs with the mutex held. It gives null for an unknown name.
    std::shared_ptr<FakeBoard> find(const QString &port) const
    {
        const auto it = std::find_if(boards.begin(), boards.end(),
                                     [&](const auto &board) { return board->port() == port; });
        return it == boards.end() ? nullptr : *it;
    }
};

FakePorts::FakePorts()
    : state_(std::make_shared<State>())
{}

FakeBoard &FakePorts::add(const QString &port, BoardConfig config)
{
    const std::lock_guard lock(state_->mutex);
    if (const std::shared_ptr<FakeBoard> board = state_->find(port))
        return *board;
    state_->boards.append(std::make_shared<FakeBoard>(port, std::move(config), state_->clock));
    return *state_->boards.last();
}

FakeBoard &FakePorts::board(const QString &port) const
{
    const std::lock_guard lock(state_->mutex);
    const std::shared_ptr<FakeBoard> board = state_->find(port);
    if (!board)
        qFatal("No fake board on %s", qPrintable(port));
    return *board;
}

ManualClock &FakePorts::clock() const
{
    return *state_->clock;
}

QStringList FakePorts::names() const
{
    const std::lock_guard lock(state_->mutex);
    QStringList names;
    for (const auto &board : state_->boards)
        names << board->port();
    return names;
}

usb_d::DeviceFactory FakePorts::factory() const
{
    // Captures the shared state, not this, so it works after the FakePorts object is gone.
    return [state = state_](const QString &port) -> std::unique_ptr<usb_d::ByteDevice> {
        std::shared_ptr<FakeBoard> board;
        {
            const std::lock_guard lock(state->mutex);
            board = state->find(port);
        }
        if (!board) {
            // Not a port of this machine: a board of its own that can never be opened.
            board = std::make_shared<FakeBoard>(port, BoardConfig{}, state->clock);
            board->setPortFaults({.open_failure = no_such_device});
        }
        // The device starts closed. Several can exist for one port, but only one can have it open
        // at a time.
        return std::make_unique<FakeDevice>(std::move(board), state->forbidden);
    };
}

void FakePorts::forbidThread(std::thread::id thread)
{
    // There is one forbidden thread at a time; a later call replaces it.
    state_->forbidden->store(thread);
}

} // namespace sim
