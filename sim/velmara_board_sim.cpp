// velmara-board-sim: the simulated demo board on a pseudo-terminal, for trying the application
// and any serial client without hardware. Prints the device path, serves until interrupted.
#include "simulated_board.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// Interrupt or terminate: leave the serving loop and close the terminal on the way out.
void requestStop(int)
{
    stopRequested = 1;
}

// SIGUSR1 pulls the board's cable, the next one plugs it in again.
volatile std::sig_atomic_t replugRequested = 0;

void requestReplug(int)
{
    replugRequested = 1;
}

// Eight calibration values separated by "/", or nothing when the text is not that.
std::optional<QStringList> calibrationValues(const QString &text)
{
    const QStringList values = text.split(QLatin1Char('/'));
    return values.size() == 8 ? std::optional(values) : std::nullopt;
}

int intOption(const QCommandLineParser &parser, const QString &name, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok) {
        QTextStream(stderr) << "--" << name << " takes a whole number\n";
        std::exit(2);
    }
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmara-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMARA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated Velmara sensor demo board on a pseudo-terminal. Prints the device path."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("link"), QStringLiteral("Also make the device reachable as PATH."),
         QStringLiteral("PATH")},
        {QStringLiteral("counts"), QStringLiteral("Fixed ADC counts of channels 1 to 4."),
         QStringLiteral("A,B,C,D")},
        {QStringLiteral("calibration"), QStringLiteral("Calibration slope1/R01/.../slope4/R04."),
         QStringLiteral("VALUES")},
        {QStringLiteral("log"),
         QStringLiteral("Append each received command with its time to FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("silent"), QStringLiteral("Never answer.")},
        {QStringLiteral("silent-after"),
         QStringLiteral("Answer N temperature reads, then nothing."), QStringLiteral("N")},
        {QStringLiteral("delay"), QStringLiteral("Wait MS milliseconds before each reply."),
         QStringLiteral("MS")},
        {QStringLiteral("truncate"), QStringLiteral("Cut temperature replies to N bytes."),
         QStringLiteral("N")},
        {QStringLiteral("truncate-every"),
         QStringLiteral("Cut every N-th temperature reply to 9 bytes."), QStringLiteral("N")},
        {QStringLiteral("extra-bytes"), QStringLiteral("Append TEXT to every reply."),
         QStringLiteral("TEXT")},
        {QStringLiteral("invalid-utf8"),
         QStringLiteral("Answer LED ON with bytes that are not UTF-8.")},
        {QStringLiteral("ack-off-by-one"),
         QStringLiteral("Answer LED ON with one character changed.")},
        {QStringLiteral("unplug-at"), QStringLiteral("Disconnect at the N-th temperature read."),
         QStringLiteral("N")},
        {QStringLiteral("jitter"),
         QStringLiteral("Move each count by up to N either way on every read (default 2)."),
         QStringLiteral("N")},
        {QStringLiteral("seed"), QStringLiteral("Seed of the sensor noise."), QStringLiteral("N")},
        {QStringLiteral("return-calibration"),
         QStringLiteral("Come back from a SIGUSR1 unplug as another board, with these "
                        "calibration values."),
         QStringLiteral("VALUES")},
    });
    parser.process(app);

    sim::BoardConfig config;
    if (parser.isSet(QStringLiteral("counts"))) {
        const QStringList parts = parser.value(QStringLiteral("counts")).split(QLatin1Char(','));
        std::array<int, 4> counts{};
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i)
            counts[i] = parts[i].toInt(&ok);
        if (!ok) {
            QTextStream(stderr) << "--counts takes four whole numbers: A,B,C,D\n";
            return 2;
        }
        config.counts = counts;
    }
    std::optional<QStringList> returnCalibration;
    for (const QString &name :
         {QStringLiteral("calibration"), QStringLiteral("return-calibration")}) {
        if (!parser.isSet(name))
            continue;
        const std::optional<QStringList> values = calibrationValues(parser.value(name));
        if (!values) {
            QTextStream(stderr) << "--" << name << " takes eight values separated by /\n";
            return 2;
        }
        if (name == QLatin1String("calibration"))
            config.calibration = *values;
        else
            returnCalibration = values;
    }
    sim::BoardFaults &faults = config.faults;
    faults.silent = parser.isSet(QStringLiteral("silent"));
    faults.silent_after_reads = intOption(parser, QStringLiteral("silent-after"), -1);
    faults.reply_delay_ms = intOption(parser, QStringLiteral("delay"), 0);
    faults.truncate_temp_to = intOption(parser, QStringLiteral("truncate"), -1);
    faults.truncate_every = intOption(parser, QStringLiteral("truncate-every"), 0);
    faults.extra_trailing = parser.value(QStringLiteral("extra-bytes")).toUtf8();
    faults.invalid_utf8_led_on = parser.isSet(QStringLiteral("invalid-utf8"));
    faults.ack_off_by_one = parser.isSet(QStringLiteral("ack-off-by-one"));
    faults.unplug_at_read = intOption(parser, QStringLiteral("unplug-at"), -1);
    config.jitter_counts = intOption(parser, QStringLiteral("jitter"), config.jitter_counts);
    config.seed = static_cast<unsigned>(intOption(parser, QStringLiteral("seed"), 2026));

    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGUSR1, requestReplug);

    sim::SimulatedBoard board(config);
    QString error;
    if (!board.start(&error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    if (parser.isSet(QStringLiteral("log")))
        board.setLogFile(parser.value(QStringLiteral("log")));
    if (parser.isSet(QStringLiteral("link")) &&
        !board.makeLink(parser.value(QStringLiteral("link")), &error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    QTextStream(stdout) << board.devicePath() << Qt::endl;

    // A board unplugged by SIGUSR1 waits to be plugged in again; one that unplugged itself
    // (--unplug-at) is gone for good.
    bool pulled = false;
    while ((pulled || !board.unplugged()) && !stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!replugRequested)
            continue;
        replugRequested = 0;
        if (!pulled) {
            board.unplug();
            QTextStream(stdout) << "unplugged" << Qt::endl;
        } else if (board.plugIn(returnCalibration, &error)) {
            QTextStream(stdout) << board.devicePath() << Qt::endl;
        } else {
            QTextStream(stderr) << error << "\n";
            return 1;
        }
        pulled = !pulled;
    }
    return 0;
}
