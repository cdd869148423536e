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

// The sections of --help after the options; help2man makes each heading a man page section.
const char *const HELP_EPILOGUE =
    "\nExit status:\n"
    "  0  stopped by Ctrl+C, SIGTERM or SIGHUP, or unplugged by --unplug-at\n"
    "  1  the pseudo-terminal or the --link could not be made\n"
    "  2  a wrong option or value\n"
    "\nExamples:\n"
    "  velmara-board-sim --link /tmp/board0\n"
    "      A board at /tmp/board0 until Ctrl+C: velmara-sensor-gui --port /tmp/board0\n"
    "  velmara-board-sim --counts 512,500,520,530 --jitter 0\n"
    "      A board whose counts never move: 150.7, 152.1, 149.7 and 148.5 ohms.\n"
    "  velmara-board-sim --unplug-at 20 --log commands.txt\n"
    "      A board that goes away at its 20th reading, writing each command it hears.\n"
    "\nFiles:\n"
    "  /dev/pts/N\n"
    "      The board's device, printed on standard output at start; gone when it stops.\n"
    "  PATH of --link\n"
    "      A symbolic link to that device: a name that stays the same from run to run.\n";

// Handlers here only store to a flag of this type, because joining a thread, taking a mutex or
// closing the terminal may not be done from a signal handler. The loop in main() reads the flag
// and leaves by an ordinary return, so the board's destructor does that work.
volatile std::sig_atomic_t stopRequested = 0;

// Interrupt, terminate or hang-up: leave the serving loop and close the terminal on the way out.
void requestStop(int)
{
    stopRequested = 1;
}

// SIGUSR1 pulls the board's cable, the next one plugs it in again.
volatile std::sig_atomic_t replugRequested = 0;

// A flag, not a counter: two signals that arrive within one sleep of the loop in main() act as
// one, and the cable changes state once.
void requestReplug(int)
{
    replugRequested = 1;
}

// Eight calibration values separated by "/", or nothing when the text is not that.
std::optional<QStringList> calibrationValues(const QString &text)
{
    // split() keeps empty parts, so the count is one more than the number of slashes. Only that
    // count is checked; the values stay text, as BoardConfig holds them.
    const QStringList values = text.split(QLatin1Char('/'));
    return values.size() == 8 ? std::optional(values) : std::nullopt;
}

// Gives the fallback when the option is absent and ends the program with status 2 when its text is
// no whole number. std::exit() does not destroy the locals of main(), so this is to be called only
// before the board exists: its terminal and link are cleared away by its destructor.
int intOption(const QCommandLineParser &parser, const QString &name, int fallback)
{
    if (!parser.isSet(name))
        return fallback;
    // toInt() returns 0 on failure, so only this flag tells "0" from "abc" or from a number too
    // large for an int.
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok) {
        QTextStream(stderr) << "--" << name << " takes a whole number\n";
        std::exit(2);
    }
    return value;
}

} // namespace

// Options are parsed and checked in full before the board is made, so a wrong one ends with status
// 2 and no terminal opened. After that the board serves on its own thread, and this one only
// watches flags.
int main(int argc, char *argv[])
{
    // Needed for arguments() and the version text below. Its event loop is never run; nothing here
    // depends on one.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmara-board-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMARA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated Velmara sensor demo board on a pseudo-terminal, for trying\n"
        "velmara-sensor-gui, or any serial client, without hardware. It prints the\n"
        "device's path and answers the board's commands there until it is stopped. Its\n"
        "four sensors follow slow curves near room temperature, each read moved by a\n"
        "count or two. The options fix the counts and the calibration, record what it\n"
        "hears, and make it misbehave as a faulty board or cable would."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("link"),
         QStringLiteral("Also make the device reachable as PATH, a symbolic link. Something "
                        "already at PATH is left alone and the board does not start, unless it "
                        "is a link that a killed board left behind."),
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
    // parse() rather than process(), which would print its own message and exit with status 1;
    // HELP_EPILOGUE promises 2 for a wrong option.
    if (!parser.parse(QCoreApplication::arguments())) {
        QTextStream(stderr) << parser.errorText() << "\nTry 'velmara-board-sim --help' for more.\n";
        return 2;
    }
    // Printed here and not by showHelp(), which would exit before the epilogue could follow.
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText() << HELP_EPILOGUE;
        return 0;
    }
    // showVersion() exits the program, so nothing below runs.
    if (parser.isSet(version))
        parser.showVersion();

    sim::BoardConfig config;
    if (parser.isSet(QStringLiteral("counts"))) {
        const QStringList parts = parser.value(QStringLiteral("counts")).split(QLatin1Char(','));
        std::array<int, 4> counts{};
        bool ok = parts.size() == 4;
        // Each toInt() overwrites ok, and the loop tests it before touching the next part. With
        // three parts ok starts false and no index is used; with "512,x,520,530" it turns false at
        // i = 1 and the loop stops there.
        for (int i = 0; ok && i < 4; ++i)
            counts[i] = parts[i].toInt(&ok);
        if (!ok) {
            QTextStream(stderr) << "--counts takes four whole numbers: A,B,C,D\n";
            return 2;
        }
        config.counts = counts;
    }
    // Left empty without --return-calibration, and plugIn() then keeps the calibration the board
    // already had.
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
    // A reference, so the lines below write into config itself. All of it must be set before the
    // board is constructed, since the board takes its own copy.
    sim::BoardFaults &faults = config.faults;
    faults.silent = parser.isSet(QStringLiteral("silent"));
    // The fallbacks of -1 and 0 here and below repeat the defaults of BoardFaults, so an absent
    // option leaves its fault off. Change them together.
    faults.silent_after_reads = intOption(parser, QStringLiteral("silent-after"), -1);
    faults.reply_delay_ms = intOption(parser, QStringLiteral("delay"), 0);
    faults.truncate_temp_to = intOption(parser, QStringLiteral("truncate"), -1);
    faults.truncate_every = intOption(parser, QStringLiteral("truncate-every"), 0);
    faults.extra_trailing = parser.value(QStringLiteral("extra-bytes")).toUtf8();
    faults.invalid_utf8_led_on = parser.isSet(QStringLiteral("invalid-utf8"));
    faults.ack_off_by_one = parser.isSet(QStringLiteral("ack-off-by-one"));
    faults.unplug_at_read = intOption(parser, QStringLiteral("unplug-at"), -1);
    config.jitter_counts = intOption(parser, QStringLiteral("jitter"), config.jitter_counts);
    // Read as an int and then converted: -1 wraps to the largest unsigned value, while a seed
    // above the int range is refused by intOption().
    config.seed = static_cast<unsigned>(intOption(parser, QStringLiteral("seed"), 2026));

    // Installed before the board starts, so that once a terminal or link exists, these signals end
    // the loop instead of killing the process and leaving the link behind.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    // A closed terminal or a dropped ssh session ends the board cleanly, unless it was started
    // to outlive them (nohup).
    if (std::signal(SIGHUP, requestStop) == SIG_IGN)
        std::signal(SIGHUP, SIG_IGN);
    // Without a handler, SIGUSR1 would end the process.
    std::signal(SIGUSR1, requestReplug);

    sim::SimulatedBoard board(config);
    QString error;
    // Must come before makeLink(), which links to the device path that start() sets.
    if (!board.start(&error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    if (parser.isSet(QStringLiteral("log")))
        board.setLogFile(parser.value(QStringLiteral("log")));
    // On failure the return destroys the board, which stops its thread and closes the terminal
    // just opened.
    if (parser.isSet(QStringLiteral("link")) &&
        !board.makeLink(parser.value(QStringLiteral("link")), &error)) {
        QTextStream(stderr) << error << "\n";
        return 1;
    }
    // Printed last, when the log and the link are in place, so a script that waits for this line
    // can use either name. Qt::endl flushes, so the line reaches a pipe at once.
    QTextStream(stdout) << board.devicePath() << Qt::endl;

    // A board unplugged by SIGUSR1 waits to be plugged in again; one that unplugged itself
    // (--unplug-at) is gone for good.
    bool pulled = false;
    // unplugged() is true in both cases, so pulled tells them apart: after SIGUSR1 it keeps the
    // loop going, while after --unplug-at it is still false and the loop ends with status 0.
    while ((pulled || !board.unplugged()) && !stopRequested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!replugRequested)
            continue;
        // Cleared before acting, so a signal that arrives during unplug() or plugIn() is kept for
        // the next round.
        replugRequested = 0;
        if (!pulled) {
            board.unplug();
            QTextStream(stdout) << "unplugged" << Qt::endl;
        } else if (board.plugIn(returnCalibration, &error)) {
            // The path is printed again because plugIn() opened a new terminal; a link made with
            // --link keeps its name.
            QTextStream(stdout) << board.devicePath() << Qt::endl;
        } else {
            QTextStream(stderr) << error << "\n";
            return 1;
        }
        // Reached only when the step succeeded: the first signal makes it true, the second false
        // again.
        pulled = !pulled;
    }
    return 0;
}
