// The user's program run for each alarm event, one at a time per channel, never waited for.
#include "alarm_program.h"

#include "core/csv_text.h"

#include <QProcess>

#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Programs let be when their owner went. Deleting a QProcess kills its program, so these are
// never deleted; the list itself is never freed either, so they stay reachable to the end.
std::vector<QProcess *> &left_running()
{
    static auto *processes = new std::vector<QProcess *>;
    return *processes;
}

} // namespace

AlarmProgram::AlarmProgram(Setup setup, QObject *parent)
    : QObject(parent)
    , setup_(std::move(setup))
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &AlarmProgram::conclude);
}

AlarmProgram::~AlarmProgram()
{
    let_running_be(false);
}

QProcessEnvironment AlarmProgram::event_environment(const Setup &setup, const AlarmEvent &event)
{
    QProcessEnvironment environment = setup.environment;
    const auto number = [](double value) { return QString::fromStdString(format_number(value)); };
    environment.insert(QStringLiteral("VELMARA_CHANNEL"), QString::number(event.channel));
    environment.insert(QStringLiteral("VELMARA_EVENT"), alarm_word(event.kind));
    environment.insert(QStringLiteral("VELMARA_VALUE"), number(event.value));
    environment.insert(QStringLiteral("VELMARA_LIMIT"), number(event.limit));
    environment.insert(QStringLiteral("VELMARA_UNIT"), setup.unit);
    environment.insert(QStringLiteral("VELMARA_TIME"),
                       QString::fromStdString(format_timestamp(event.local_time_us)));
    environment.insert(QStringLiteral("VELMARA_LOG"), setup.log_path);
    return environment;
}

void AlarmProgram::run(const AlarmEvent &event)
{
    if (finishing_ || event.channel < 1 || event.channel > 4)
        return;
    // Programs that ended are deleted here, never inside their own signals.
    spent_.clear();
    Channel &channel = channels_[std::size_t(event.channel - 1)];
    channel.waiting.push_back(event);
    if (!channel.process)
        start_next(event.channel);
}

void AlarmProgram::finish(int wait_ms)
{
    if (finishing_)
        return;
    finishing_ = true;
    if (busy())
        deadline_.start(wait_ms);
    else
        conclude();
}

bool AlarmProgram::busy() const
{
    for (const Channel &channel : channels_)
        if (channel.process || !channel.waiting.empty())
            return true;
    return false;
}

void AlarmProgram::start_next(int k)
{
    Channel &channel = channels_[std::size_t(k - 1)];
    if (channel.waiting.empty()) {
        if (finishing_ && !busy())
            conclude();
        return;
    }
    channel.current = channel.waiting.front();
    channel.waiting.pop_front();
    channel.process = std::make_unique<QProcess>();
    QProcess &process = *channel.process;
    process.setProgram(setup_.program);
    process.setProcessEnvironment(event_environment(setup_, channel.current));
    // Its output goes where the program's own goes, so that it can outlive the program.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    // A process group of its own: Ctrl+C or a hang-up of the recording's terminal, which end the
    // recording cleanly, are not for the programs it lets be.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
    connect(&process, &QProcess::finished, this, [this, k](int code, QProcess::ExitStatus status) {
        done(k, status == QProcess::CrashExit
                    ? QStringLiteral("crashed")
                    : (code != 0 ? QStringLiteral("exited with status %1").arg(code) : QString()));
    });
    connect(&process, &QProcess::errorOccurred, this, [this, k](QProcess::ProcessError error) {
        // A crash comes as `finished` too.
        if (error == QProcess::FailedToStart)
            done(k, QStringLiteral("did not start (%1)")
                        .arg(channels_[std::size_t(k - 1)].process->errorString()));
    });
    emit started(k);
    process.start();
}

void AlarmProgram::done(int k, const QString &failure)
{
    Channel &channel = channels_[std::size_t(k - 1)];
    if (!channel.process)
        return;
    if (!failure.isEmpty())
        emit problem(QStringLiteral("The alarm program %1 %2 for %3.")
                         .arg(setup_.program, failure, event_text(channel.current)));
    // The process is in the middle of saying so: it goes later.
    spent_.push_back(std::move(channel.process));
    QTimer::singleShot(0, this, [this] { spent_.clear(); });
    emit ended(k);
    start_next(k);
}

QString AlarmProgram::event_text(const AlarmEvent &event) const
{
    return QStringLiteral("%1 %2 at %3")
        .arg(setup_.names.value(event.channel - 1, QStringLiteral("channel %1").arg(event.channel)),
             alarm_word(event.kind), QString::fromStdString(format_timestamp(event.local_time_us)));
}

void AlarmProgram::conclude()
{
    if (concluded_)
        return;
    concluded_ = true;
    deadline_.stop();
    let_running_be(true);
    emit finished();
}

void AlarmProgram::let_running_be(bool say)
{
    for (Channel &channel : channels_) {
        if (channel.process && channel.process->state() != QProcess::NotRunning) {
            if (say)
                emit problem(QStringLiteral("The alarm program %1 is still running for %2; it is "
                                            "left running.")
                                 .arg(setup_.program, event_text(channel.current)));
            disconnect(channel.process.get(), nullptr, this, nullptr);
            left_running().push_back(channel.process.release());
        }
        channel.process.reset();
        for (const AlarmEvent &event : channel.waiting)
            if (say)
                emit problem(QStringLiteral("The alarm program %1 was not run for %2: it was "
                                            "still running for an earlier event of the channel.")
                                 .arg(setup_.program, event_text(event)));
        channel.waiting.clear();
    }
}
