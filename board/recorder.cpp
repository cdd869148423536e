// A measurement with no window: discovery, calibration and sampling as a window run does them,
// every reading appended to the auto-save log, a status line on standard error now and then, and
// each alarm of the limits said, kept beside the log and passed to the user's program.
#include "recorder.h"

#include "alarm_program.h"
#include "alarm_watch.h"
#include "board_discovery.h"
#include "board_return.h"
#include "board_sampler.h"
#include "board_thread.h"
#include "core/constants.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/marker_signal.h"
#include "core/markers_file.h"
#include "core/popup_texts.h"
#include "core/run_timing.h"
#include "core/status_line.h"
#include "core/stop_signals.h"
#include "port_order.h"
#include "run.h"
#include "run_plan.h"
#include "run_publishing.h"
#include "thread_jobs.h"
#include "tick_reading.h"
#include "usb_d/usb_demo_api.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTextStream>
#include <QTimer>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace {

constexpr int STATUS_EVERY_MS = 5000;
// How long the end waits for alarm programs still running before it lets them be.
constexpr int ALARM_PROGRAM_WAIT_MS = 3000;
// How long the end waits for rows still on their way to the broker.
constexpr int PUBLISH_END_WAIT_MS = 5000;

void say(const QString &line)
{
    QTextStream(stderr) << line << '\n';
}

// A wall-clock time as the recording's lines give it: HH:MM:SS, local.
QString clock_text(qint64 wall_us)
{
    return QDateTime::fromMSecsSinceEpoch(wall_us / 1000).toString(QStringLiteral("HH:mm:ss"));
}

class Recording
{
public:
    Recording(const RecordRequest &request, const QStringList &given_ports, QSettings &settings)
        : request_(request)
        , given_(given_ports)
        , settings_(settings)
    {}
    ~Recording()
    {
        sampler_->stop(tick_);
        board_.call([this] { usb_.reset(); });
    }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    int run();

private:
    // `not_found`, when given, receives what to say when no board answered.
    bool connect_board(bool report, PopupText *not_found = nullptr);
    void release_board();
    // The recording's lines for what the run says.
    void attach_run();
    // The limits watched on every row, and the alarm program, when the request has them.
    void watch_limits();
    // Every row published to the broker, when the request names one.
    void publish();
    // A marker at the latest row (SIGUSR2), appended to the markers file beside the log.
    void add_marker();
    void fail(int code, const QString &message);
    void finish();
    // The last line, once the alarm programs and the publisher have ended or been let be.
    void conclude();
    QString status() const;
    QString unit() const { return request_.celsius ? DEGREE : OHM; }

    const RecordRequest request_;
    const QStringList given_;
    QSettings &settings_;

    ThreadJobs context_; // the main thread's end of the readings' queue; outlives the board thread
    BoardThread board_;
    QEventLoop loop_;

    std::unique_ptr<usb_d::UsbDemoBoard> usb_; // used on the board thread only
    QSet<QString> not_board_;                  // likewise: ports that did not answer as the board
    BoardSampler *sampler_ =
        board_.adopt(new BoardSampler(board_.abort, {steady_seconds, utc_now_us}, context_));
    BoardSampler::RunHandle tick_; // the sampling

    // Main thread.
    QString port_;
    double origin_ = 0.0;
    std::unique_ptr<Run> run_;
    QTimer status_;
    std::unique_ptr<AlarmWatch> watch_;
    std::unique_ptr<AlarmProgram> programs_;
    std::unique_ptr<Publisher> publisher_;
    int still_ending_ = 0; // the alarm programs and the publisher, until each has ended
    bool finishing_ = false;
    int code_ = RECORD_DONE;
};

bool Recording::connect_board(bool report, PopupText *not_found)
{
    const QSet<QString> usb = usb_port_names();
    const QStringList ports = discovery_order(port_, given_, remembered_port(settings_, usb),
                                              usb_d::list_serial_ports(), usb);
    BoardSearch search;
    board_.call([&] {
        // The board the first search found is held: the second asks it through its open port.
        search = find_board(ports, {}, &board_.abort, std::move(usb_));
        usb_ = std::move(search.board);
        for (const QString &port : search.not_board)
            not_board_.insert(port);
    });
    if (report || !search.found())
        QTextStream(stderr) << discovery_report_text(search.report);
    if (not_found)
        *not_found = search.not_found();
    if (search.found()) {
        port_ = search.port;
        remember_port(settings_, search.port);
    }
    return search.found();
}

void Recording::release_board()
{
    board_.call([this] {
        if (usb_)
            usb_->disconnect();
        usb_.reset(); // the port belongs to this thread
    });
}

int Recording::run()
{
    // A marker asked for from here on is taken once the recording runs, never its end.
    const MarkerSignal marker_signal(&context_, [this] { add_marker(); });
    // Start's order: discovery, a second discovery for the calibration, its read, the release.
    PopupText not_found;
    if (!connect_board(true, &not_found) || !connect_board(false, &not_found)) {
        say(not_found.message);
        return RECORD_NO_BOARD;
    }
    RunPlan plan{request_.period, request_.celsius, std::nullopt};
    board_.call([this, &plan] {
        plan.calibration = usb_->get_calibration();
        // Released by its LED OFF as a start does, the port stays held for the recording.
        usb_->led_off();
    });
    if (const std::optional<QString> problem = plan.calibration_problem()) {
        say(QStringLiteral("Cannot record in %1: the board on %2 gave no usable calibration "
                           "values (%3).")
                .arg(DEGREE, port_, *problem));
        return RECORD_BAD_CALIBRATION;
    }
    if (request_.resume && !plan.calibration)
        say(QStringLiteral("The board gave no calibration values to know it by when it comes "
                           "back: a lost board ends the recording."));

    // A recording keeps its log only: a week of rows is not held in memory.
    run_ = std::make_unique<Run>(Run::Setup{plan, 0, request_.resume && plan.calibration, false,
                                            [this] { return steady_seconds() - origin_; }});
    const double stamp = static_cast<double>(utc_now_us()) / 1e6;
    const CreatedLog created = run_->create_log(
        log_path(QDir(request_.directory).absolutePath(), stamp, request_.name), DEFAULT_NAMES);
    if (!created.ok) {
        say(QStringLiteral("Cannot create the log %1: %2").arg(created.path, created.error));
        return RECORD_NO_LOG;
    }
    watch_limits();
    publish();
    say(QStringLiteral("Recording from the board on %1 every %2 s%3 to %4%5")
            .arg(port_, QString::number(request_.period),
                 request_.duration
                     ? QStringLiteral(" for %1 s").arg(QString::number(*request_.duration))
                     : QStringLiteral(" until Ctrl+C"),
                 run_->log_path(),
                 watch_ ? QStringLiteral("; alarms to ") + watch_->events_path() : QString()));

    const StopSignals stop_signals(&context_, [this] { finish(); });

    // The board thread samples: the first reading now, the slow blinking after it, then one
    // reading per period on a fixed grid.
    origin_ = steady_seconds();
    QObject::connect(&status_, &QTimer::timeout, &context_, [this] { say(status()); });
    status_.start(STATUS_EVERY_MS);
    attach_run();
    QObject::connect(sampler_, &BoardSampler::readingTaken, run_.get(), &Run::take);
    QObject::connect(sampler_, &BoardSampler::lookedAgain, run_.get(), &Run::looked_again);
    QObject::connect(sampler_, &BoardSampler::finished, &context_, [this] { finish(); });
    BoardSampler::Run sampling = plan.sampling(0, origin_, usb_);
    sampling.end = request_.duration;
    if (run_->resumes())
        sampling.look_again = look_for_board(usb_, [this] {
            return BoardReturn::Setup{usb_->device(), // the lost board's own port
                                      given_,
                                      *run_->plan().calibration,
                                      not_board_,
                                      usb_d::list_serial_ports,
                                      usb_serial_number,
                                      {},
                                      &board_.abort};
        });
    tick_ = sampler_->start(std::move(sampling));

    return loop_.exec();
}

void Recording::attach_run()
{
    Run *run = run_.get();
    QObject::connect(run, &Run::readFailed, &context_, [](double asked, TickReading::Kind kind) {
        say(kind == TickReading::Kind::NoReply
                ? QStringLiteral("Warning: a reading at %1 s got no reply in time; nothing was "
                                 "recorded for it.")
                      .arg(asked, 0, 'f', 1)
                : QStringLiteral("Warning: a reading at %1 s failed (a reply with too few counts, "
                                 "or a garbled one); nothing was recorded for it.")
                      .arg(asked, 0, 'f', 1));
    });
    QObject::connect(run, &Run::boardLost, &context_, [this](double, qint64 wall_us, bool waiting) {
        if (!waiting) {
            fail(RECORD_BOARD_LOST, QStringLiteral("The board on %1 stopped answering. %2")
                                        .arg(port_, DEVICE_NOT_DETECTED.message));
            return;
        }
        say(QStringLiteral("The board on %1 stopped answering at %2; waiting for it to come back.")
                .arg(port_, clock_text(wall_us)));
    });
    QObject::connect(run, &Run::differentBoard, &context_, [](const QString &port) {
        say(QStringLiteral("A different board is on %1; it is left alone.").arg(port));
    });
    QObject::connect(run, &Run::boardBack, &context_, [this](const QString &port, double away) {
        port_ = port;
        say(QStringLiteral("The board is back on %1 after %2 s; the recording goes on.")
                .arg(port_)
                .arg(std::llround(away)));
    });
    QObject::connect(run, &Run::logFailed, &context_, [this](const QString &error) {
        fail(RECORD_NO_LOG, QStringLiteral("Cannot append to %1: %2").arg(run_->log_path(), error));
    });
}

void Recording::watch_limits()
{
    if (!request_.limits.watches_any())
        return;
    watch_ = std::make_unique<AlarmWatch>();
    watch_->set_limits(request_.limits);
    watch_->attach(*run_, DEFAULT_NAMES);
    if (!request_.on_alarm.isEmpty()) {
        programs_ = std::make_unique<AlarmProgram>(AlarmProgram::Setup{
            request_.on_alarm, run_->log_path(), run_->plan().unit_name(), DEFAULT_NAMES});
        QObject::connect(programs_.get(), &AlarmProgram::problem, &context_, &say);
    }
    QObject::connect(
        watch_.get(), &AlarmWatch::alarmChanged, &context_, [this](const AlarmEvent &event) {
            say(alarm_event_text(DEFAULT_NAMES.value(event.channel - 1), event, unit()));
            if (programs_)
                programs_->run(event);
            if (publisher_)
                publisher_->publish_alarm(event);
        });
    QObject::connect(watch_.get(), &AlarmWatch::eventsFailed, &context_,
                     [this](const QString &error) {
                         say(QStringLiteral("Cannot append to %1: %2. The recording goes on; its "
                                            "alarms are said here only.")
                                 .arg(watch_->events_path(), error));
                     });
}

void Recording::publish()
{
    if (!request_.broker)
        return;
    publisher_ = std::make_unique<Publisher>(*request_.broker);
    QObject::connect(publisher_.get(), &Publisher::said, &context_, &say);
    PublishedRun description;
    description.board = board_topic_level(request_.broker->board, usb_serial_number(port_),
                                          run_->plan().calibration);
    description.names = DEFAULT_NAMES;
    description.channels = {1, 2, 3, 4};
    description.start_utc_ms = utc_now_us() / 1000;
    publish_run(*run_, *publisher_, description);
    say(QStringLiteral("Publishing to %1 as %2/%3/reading")
            .arg(request_.broker->url.shown_host(), request_.broker->url.prefix,
                 description.board));
}

void Recording::add_marker()
{
    if (finishing_ || !run_)
        return;
    const std::optional<SampleRow> &latest = run_->latest();
    const Marker marker = latest
                              ? Marker{latest->local_time_us, latest->elapsed, SIGNAL_MARKER_NOTE}
                              : Marker{local_time_now_us(), run_->elapsed(), SIGNAL_MARKER_NOTE};
    const QString path = markers_path(run_->log_path());
    const FileResult appended = append_markers(path, {marker});
    if (!appended.ok) {
        say(QStringLiteral("Cannot append to %1: %2. The recording goes on without the marker.")
                .arg(path, appended.error));
        return;
    }
    say(QStringLiteral("Marker added at %1 s to %2").arg(marker.elapsed, 0, 'f', 1).arg(path));
}

void Recording::fail(int code, const QString &message)
{
    if (code_ != RECORD_DONE)
        return;
    say(message);
    code_ = code;
    finish();
}

void Recording::finish()
{
    if (finishing_)
        return;
    finishing_ = true;
    // The reading in flight completes and no other follows; then every reading is written.
    sampler_->stop(tick_);
    board_.call([] {});
    context_.run_pending();
    release_board();
    status_.stop();
    // Alarms still raised end here, and their programs start.
    run_->finish();
    still_ending_ = (programs_ ? 1 : 0) + (publisher_ ? 1 : 0) + 1;
    const auto ended = [this] {
        if (--still_ending_ == 0)
            conclude();
    };
    if (programs_) {
        QObject::connect(programs_.get(), &AlarmProgram::finished, &context_, ended);
        programs_->finish(ALARM_PROGRAM_WAIT_MS);
    }
    if (publisher_) {
        QObject::connect(
            publisher_.get(), &Publisher::ended, &context_, [this, ended](long long unpublished) {
                if (unpublished > 0)
                    say(QStringLiteral("Broker %1: %2 not published; the log holds "
                                       "them.")
                            .arg(request_.broker->url.shown_host(), rows_text(unpublished)));
                ended();
            });
        publisher_->end(PUBLISH_END_WAIT_MS);
    }
    ended();
}

void Recording::conclude()
{
    const QString written =
        QStringLiteral("%1 written to %2").arg(rows_text(run_->logged()), run_->log_path());
    const PeriodCount periods = run_->periods();
    const QString causes = missed_causes_text(periods.missed());
    say(causes.isEmpty()
            ? written
            : QStringLiteral("%1 periods, %2: %3").arg(periods.periods()).arg(causes, written));
    loop_.exit(code_);
}

QString Recording::status() const
{
    QString line = QStringLiteral("%1 in %2 s")
                       .arg(rows_text(run_->logged()))
                       .arg(steady_seconds() - origin_, 0, 'f', 1);
    const MissedPeriods missed = run_->periods().missed();
    if (missed.total() > 0)
        line += QStringLiteral(", %1 (%2)")
                    .arg(missed_count_text(missed.total()), missed_causes_text(missed));
    if (const std::optional<qint64> lost_at = run_->lost_at_us()) {
        line += QStringLiteral("; the board is away since %1, waiting for it")
                    .arg(clock_text(*lost_at));
    } else if (const std::optional<SampleRow> &latest = run_->latest()) {
        QStringList values;
        for (int k = 0; k < 4; ++k)
            values << QStringLiteral("%1 %2 %3")
                          .arg(DEFAULT_NAMES[k])
                          .arg(latest->values[std::size_t(k)], 0, 'f', 1)
                          .arg(unit());
        line += QStringLiteral("; latest: ") + values.join(QStringLiteral(", "));
    }
    return line;
}

} // namespace

int record(const RecordRequest &request, const QStringList &given_ports, QSettings &settings)
{
    Recording recording(request, given_ports, settings);
    return recording.run();
}
