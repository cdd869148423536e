// The command line: options, their checks, the help text and the exit codes.
#include "command_line.h"

#include "constants.h"
#include "exit_codes.h"
#include "run_timing.h"
#include "usb_d/utils.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <array>
#include <cmath>

// The version text comes from VELMARA_VERSION, which has to expand to a string literal:
// QStringLiteral builds its data at compile time and takes no variable.
QString program_version()
{
    return QStringLiteral(VELMARA_VERSION);
}

namespace {

// The options of a recording's limits and alarms.
struct LimitOptions
{
    // parse_command_line fills these fields by position, and they all have one type, so the
    // compiler would not notice two of them swapped. A change of order here needs the same change
    // in the initialisers there.
    QCommandLineOption low;
    QCommandLineOption high;
    QCommandLineOption hysteresis;
    QCommandLineOption delay;
    QCommandLineOption on_alarm;

    // Serves both the registration with the parser and the refusal of these options when --record
    // is absent. An option left out here would be unknown to the parser, and isSet() would report
    // it as not given.
    QList<QCommandLineOption> all() const { return {low, high, hysteresis, delay, on_alarm}; }
};

// The options of a recording's publishing to an MQTT broker.
struct BrokerOptionSet
{
    // Filled by position as well, so the order has to match the initialisers in
    // parse_command_line.
    QCommandLineOption url;
    QCommandLineOption ca;
    QCommandLineOption password_file;
    QCommandLineOption board;
    QCommandLineOption discovery;

    QList<QCommandLineOption> all() const { return {url, ca, password_file, board, discovery}; }
    // The options that mean something only beside --mqtt, hence without `url`: record_request
    // refuses these when no broker URL was given.
    QList<QCommandLineOption> details() const { return {ca, password_file, board, discovery}; }
};

// One --low or --high, "CHANNEL=VALUE", into `limits`; an error text when it cannot be used.
QString channel_limit(const QString &option, const QString &text, bool high, Limits &limits,
                      std::array<QString, 4> &given)
{
    // The text is split at the first '='. For "1=95" the channel is 1 and the value text "95".
    // With no '=' at all, `isNumber` stays false and the check below refuses the text.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    bool isNumber = false;
    const int channel = equals < 0 ? 0 : text.left(equals).trimmed().toInt(&isNumber);
    if (!isNumber || channel < 1 || channel > 4)
        return QStringLiteral("--%1 needs CHANNEL=VALUE with a channel of 1 to 4, not '%2'.")
            .arg(option, text);
    const QString valueText = text.mid(equals + 1);
    // The finite check is separate because a text can parse as a number and still be infinite or
    // NaN, and neither can serve as a limit to compare a reading with.
    const std::optional<double> value = usb_d::parse_float(valueText);
    if (!value || !std::isfinite(*value))
        return QStringLiteral("--%1 needs a number for channel %2, not '%3'.")
            .arg(option)
            .arg(channel)
            .arg(valueText);
    // Channels count from 1 and the arrays from 0, so channel 4 is entry 3. The range check above
    // is what keeps this index inside the arrays.
    ChannelLimits &band = limits.channels[std::size_t(channel - 1)];
    std::optional<double> &limit = high ? band.high : band.low;
    // Each side of a channel can be set once: "--low 1=95 --low 1=96" is refused rather than
    // letting the last one win, while "--low 1=95 --high 1=120" fills both sides of one band.
    if (limit)
        return QStringLiteral("--%1 gives channel %2 twice.").arg(option).arg(channel);
    limit = *value;
    band.on = true;
    // The text is kept as typed, "1=95" and not just the number, so that limit_request can quote
    // it if the finished band turns out to be unusable.
    given[std::size_t(channel - 1)] = text;
    return {};
}

// The limits and the alarm program of a recording, checked; an error text when one of them
// cannot be used.
QString limit_request(const QCommandLineParser &parser, const LimitOptions &options,
                      RecordRequest &r)
{
    // What was typed for each channel, by index. An entry stays empty when that side was not
    // given, and shows as nothing in the message below.
    std::array<QString, 4> lows;
    std::array<QString, 4> highs;
    for (const QString &text : parser.values(options.low))
        if (QString error = channel_limit(QStringLiteral("low"), text, false, r.limits, lows);
            !error.isEmpty())
            return error;
    for (const QString &text : parser.values(options.high))
        if (QString error = channel_limit(QStringLiteral("high"), text, true, r.limits, highs);
            !error.isEmpty())
            return error;
    // Done after both loops, so that channel_problem sees a channel with both of its sides in
    // place, whatever order they were typed in. The three texts go into one arg() call, which
    // replaces the markers together: a '%' sequence in what the user typed is not taken for a
    // marker.
    for (int k = 1; k <= 4; ++k)
        if (const std::optional<QString> problem = r.limits.channel_problem(k))
            return QStringLiteral("--low %1 and --high %2: %3.")
                .arg(lows[std::size_t(k - 1)], highs[std::size_t(k - 1)], *problem);
    if (parser.isSet(options.hysteresis)) {
        const QString text = parser.value(options.hysteresis);
        // A text that does not parse becomes NaN instead of being refused here, which leaves the
        // verdict and its wording to shared_problem.
        r.limits.hysteresis = usb_d::parse_float(text).value_or(qQNaN());
        if (const std::optional<QString> problem = r.limits.shared_problem())
            return QStringLiteral("--hysteresis '%1': %2.").arg(text, *problem);
    }
    if (parser.isSet(options.delay)) {
        const QString text = parser.value(options.delay);
        bool isWhole = false;
        // toInt() gives 0 for a text such as "2.5" or "ten", and 0 then stands in `r` for a
        // moment. The return below ends the request before it is used, because record_request
        // hands over `r` only when nothing failed.
        r.limits.delay = text.trimmed().toInt(&isWhole);
        if (!isWhole)
            return QStringLiteral("--alarm-delay needs a whole number of rows, not '%1'.")
                .arg(text);
        // Asked again because the delay was not yet set when the hysteresis was checked. A typed
        // hysteresis has passed by now, so what is found here is reported against the delay.
        if (const std::optional<QString> problem = r.limits.shared_problem())
            return QStringLiteral("--alarm-delay '%1': %2.").arg(text, *problem);
    }
    if (parser.isSet(options.on_alarm)) {
        const QString text = parser.value(options.on_alarm);
        // An empty text gets its own message before any lookup, since it names neither a path nor
        // a command.
        if (text.isEmpty())
            return QStringLiteral("--on-alarm needs a program.");
        // Found now, as a shell would find it: a later change of folder or PATH changes nothing.
        const QString found = text.contains(QLatin1Char('/'))
                                  ? QFileInfo(text).absoluteFilePath()
                                  : QStandardPaths::findExecutable(text);
        // findExecutable() returns an empty string when PATH has no such program, so a bare name
        // fails at the first check. The checks after it matter mainly for a text with a slash,
        // which was only made absolute: "bin/alarm" typed in /srv becomes /srv/bin/alarm whether
        // or not it exists.
        const QFileInfo program(found);
        if (found.isEmpty() || !program.exists())
            return QStringLiteral("--on-alarm '%1': no such program.").arg(text);
        // Has to come before the test for an executable: on Unix a directory normally carries the
        // execute permission and would pass that test.
        if (program.isDir())
            return QStringLiteral("--on-alarm '%1' is a directory, not a program.").arg(text);
        if (!program.isExecutable())
            return QStringLiteral("--on-alarm '%1' is not executable.").arg(text);
        // The absolute path is stored, not the text typed, so the program run later is the one
        // checked here.
        r.on_alarm = found;
    }
    return {};
}

// Refuses options given without the option they belong to. It returns an error naming the first
// one set, in the order of the list, or an empty string when none is. It does not look at `main`
// itself, so call it only once that option is known to be absent. For instance --rate 1 without
// --record gives "--rate is an option of --record."
QString only_with(const QString &main, const QCommandLineParser &parser,
                  const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options) {
        if (parser.isSet(option))
            return QStringLiteral("--%1 is an option of --%2.").arg(option.names().first(), main);
    }
    return {};
}

// The recording's options, checked; an error text when one of them cannot be used.
QString record_request(const QCommandLineParser &parser, const QCommandLineOption &rate,
                       const QCommandLineOption &duration, const QCommandLineOption &celsius,
                       const QCommandLineOption &dir, const QCommandLineOption &name,
                       const LimitOptions &limits, const BrokerOptionSet &broker,
                       std::optional<RecordRequest> &request, QStringList &notes)
{
    // All values are collected in a local request and copied out at the very end. On an error
    // `request` stays empty, which parse_command_line relies on when it tests result.record.
    // `notes` can already hold a line by then, and the caller clears it.
    RecordRequest r;
    // value() returns the last value of an option given more than once, so "--rate 1 --rate 2"
    // samples every 2 s. The same holds for the other options here that are read with value().
    if (parser.isSet(rate)) {
        // The same rule as the window's rate entry, out-of-range periods limited; but a
        // command line says which period it uses, and takes no empty (the entry's default),
        // infinite or undefined one.
        const QString text = parser.value(rate);
        if (text.trimmed().isEmpty())
            return QStringLiteral("--rate needs a number of seconds.");
        QString rewritten;
        // sampling_period returns the limited period, which no longer shows what was typed. The
        // text is therefore parsed a second time, to refuse an infinite number that limiting would
        // have turned into a usable period, and to tell whether the value was changed.
        const std::optional<double> period = sampling_period(text, &rewritten);
        const std::optional<double> given = usb_d::parse_float(text);
        if (!period || (given && !std::isfinite(*given)))
            return QStringLiteral("--rate needs a number of seconds, not '%1'.").arg(text);
        r.period = *period;
        // An adjusted period is not an error, only a line for the user. With --rate 500 the period
        // is 300, the two differ, and the note says that a row is recorded every 300 s.
        if (given && *given != *period)
            notes << QStringLiteral("--rate %1 is outside 0.1 to 300 s: recording every %2 s.")
                         .arg(text, QString::number(*period));
    }
    if (parser.isSet(duration)) {
        // NaN is neither above nor below 0 and would pass the comparison, so the finite check is
        // needed beside it. Without --duration the field stays empty, meaning that the recording
        // runs until it is stopped.
        const std::optional<double> seconds = usb_d::parse_float(parser.value(duration));
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
            return QStringLiteral("--duration needs a number of seconds above 0, not '%1'.")
                .arg(parser.value(duration));
        r.duration = *seconds;
    }
    r.celsius = parser.isSet(celsius);
    // The working directory stands in only when --dir is absent. An empty value, as a shell passes
    // for --dir "$UNSET", is refused below instead of quietly putting the log in the current
    // folder.
    r.directory = parser.isSet(dir) ? parser.value(dir) : QDir::currentPath();
    if (r.directory.isEmpty())
        return QStringLiteral("--dir needs a directory.");
    // Checked before any port hears a byte: a recording that cannot log should not start.
    const QFileInfo folder(r.directory);
    // Also the answer for a path that does not exist, because isDir() is false for it. The
    // directory is not created here.
    if (!folder.isDir())
        return QStringLiteral("--dir '%1' is not a directory.").arg(r.directory);
    if (!folder.isWritable())
        return QStringLiteral("--dir '%1' is not writable.").arg(r.directory);
    // As with --dir, the default replaces a missing option and not an empty one.
    r.name = parser.isSet(name) ? parser.value(name) : DEFAULT_FILE_NAME;
    if (r.name.isEmpty())
        return QStringLiteral("--name needs a text.");
    // The name is part of a file name in --dir, never a way into another folder.
    if (r.name.contains(QLatin1Char('/')) || r.name.contains(QLatin1Char('\\')))
        return QStringLiteral("--name '%1' contains a path separator; the log goes in --dir.")
            .arg(r.name);
    // Fills r.limits and r.on_alarm. It may leave `r` half filled when it fails, which does no
    // harm because `r` is then dropped.
    if (QString error = limit_request(parser, limits, r); !error.isEmpty())
        return error;
    if (parser.isSet(broker.url)) {
        // Filled by position: URL, certificate authority, password file, board name, discovery,
        // then the password from the environment. Both sources of a password are passed along, and
        // choosing between them is left to broker_options.
        const BrokerRequest typed{parser.value(broker.url),           parser.value(broker.ca),
                                  parser.value(broker.password_file), parser.value(broker.board),
                                  parser.isSet(broker.discovery),     environment_password()};
        QString error;
        r.broker = broker_options(typed, &error);
        // An empty result is the sign of failure, and the reason is then in `error`.
        if (!r.broker)
            return error;
    } else if (QString error = only_with(QStringLiteral("mqtt"), parser, broker.details());
               !error.isEmpty()) {
        return error;
    }
    // Reached only when every check has passed, so a request that is set is a complete one, apart
    // from `resume`, which the caller adds.
    request = r;
    return {};
}

// Why the parser refused the command line, with an unknown option shown as it was typed.
QString parse_error(const QCommandLineParser &parser, const QStringList &arguments)
{
    // With no unknown name the parser failed for another reason, such as a missing value after
    // --rate, and its own message is used. That message starts with a capital, which is lowered
    // because the text follows the program's name and a colon.
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
        QString error = parser.errorText();
        if (!error.isEmpty())
            error[0] = error[0].toLower();
        return error;
    }
    // The parser reports the bare name without its dashes. Two dashes are the fallback if the loop
    // does not find the argument it came from.
    QString typed = QStringLiteral("--") + unknown.first();
    for (const QString &argument : arguments.mid(1)) {
        // The part before '=' is compared without its one or two dashes. For "-colour=red" that
        // leaves "colour", which matches the parser's name, and the message shows "-colour" as
        // typed and not "--colour". The first argument, the program itself, is skipped.
        const QString option = argument.section(QLatin1Char('='), 0, 0);
        if (argument.startsWith(QLatin1Char('-')) &&
            QStringView(option).mid(option.startsWith(QLatin1String("--")) ? 2 : 1) ==
                unknown.first()) {
            typed = option;
            break;
        }
    }
    return QStringLiteral("unknown option %1.").arg(typed);
}

// What the program does, shown under the usage line of --help and in the man page.
const QString DESCRIPTION =
    APP_TITLE +
    QStringLiteral(": finds the Velmara USB demo board among the serial\n"
                   "ports, reads its calibration, samples its four temperature sensors every "
                   "0.1 to\n300 s, plots them live in ohms or degrees Celsius and logs every "
                   "sample to a CSV\nfile as it arrives. A saved log opens in the window for "
                   "review. With --record\nit measures and logs with no window and no "
                   "display.");

// The sections of --help after the options; help2man turns each heading into a man page
// section.
QString help_epilogue()
{
    QString text = QStringLiteral("\nExit status:\n");
    // The list is built from the table of exit codes, so a code added there appears in the help
    // without an edit here.
    for (const ExitCodeMeaning &ending : EXIT_CODE_MEANINGS)
        text +=
            QStringLiteral("  %1  %2\n").arg(ending.code).arg(QString::fromUtf8(ending.meaning));
    // Both values go into one arg() call, which replaces each occurrence of %1 with the program's
    // name and of %2 with the default log name. A literal '%' followed by a digit in this text
    // would be taken for a marker too.
    text += QStringLiteral(
                "\nExamples:\n"
                "  %1 --port /dev/ttyACM0\n"
                "      The window, looking for the board on /dev/ttyACM0 first.\n"
                "  %1 --record --rate 1 --duration 3600 --celsius --dir ~/logs\n"
                "      An hour's recording in degrees Celsius, one row a second, with no window.\n"
                "  %1 --record --low 1=95 --high 1=120 --on-alarm ~/bin/alarm\n"
                "      Alarms when PTS 1 leaves 95 to 120 ohms: each one a line on standard\n"
                "      error and a row of the events file, and ~/bin/alarm run for it.\n"
                "  %1 ~/logs/1765810800_PTS_Data.csv\n"
                "      A saved log opened in the window, as File > Open Data does.\n"
                "  %1 --list-ports --probe\n"
                "      Which serial port the board is on, by the names that stay with it.\n"
                "\nFiles:\n"
                "  ~/.config/Velmara/%1.conf\n"
                "      The settings: the USB serial port the board last answered on\n"
                "      (board/port), by its stable name where it has one, tried after the --port\n"
                "      devices by the next window or recording (a --simulate session leaves it\n"
                "      be); whether a run waits for a lost board (run/resume_when_back); whether\n"
                "      the statistics table is shown (view/statistics).\n"
                "  DIRECTORY/SECONDS_NAME.csv\n"
                "      The log of a run, one row per sample, written as it arrives. SECONDS is\n"
                "      the run's start in whole seconds since 1970. DIRECTORY and NAME are\n"
                "      those of the window's fields (at start the working directory and\n"
                "      %2), or --dir and --name of a recording.\n"
                "  DIRECTORY/SECONDS_NAME.events.csv\n"
                "      Beside the log of a run with limits: one row per alarm raised, cleared\n"
                "      or still raised at the run's end.\n")
                .arg(PROGRAM_NAME, DEFAULT_FILE_NAME);
    return text;
}

} // namespace

QString try_help()
{
    return QStringLiteral("Try '%1 --help' for more.\n").arg(PROGRAM_NAME);
}

// Works in stages: the options are declared and registered, the help text is taken, the arguments
// are parsed, and the combinations are checked. The checks are guarded by `error` being empty, so
// the first problem found is the one reported and later stages do not run on a failed parse. Then
// exactly one ending is chosen: a usage error, the help, the version, or a filled result to go on
// with. Nothing is printed here and the process is not ended; the caller acts on `exit_code` and
// `output`.
CommandLine parse_command_line(const QStringList &arguments)
{
    // One consequence of the mode set below is that short names cannot be bundled: "-hv" is read
    // as a single option named "hv", not as -h and -v.
    QCommandLineParser parser;
    // One dash or two: "-platform offscreen" is the toolkit's own spelling.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(DESCRIPTION);
    // Declared by hand rather than with addHelpOption(), because the text shown has its own usage
    // line and the sections of help_epilogue added.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show these options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Probe DEVICE for the board first, before the remembered port and the "
                       "platform's serial ports (repeatable)."),
        QStringLiteral("DEVICE"));
    // An option declared without a value name is a plain flag. In "--record run.csv" the second
    // word is therefore a positional argument, which is refused further down because a recording
    // opens no file.
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record the board's readings to a log with no window, until Ctrl+C, "
                       "SIGTERM, SIGHUP or the end of --duration."));
    const QCommandLineOption rate(
        QStringLiteral("rate"),
        QStringLiteral("With --record: the sampling period, 0.1 to 300 (default 0.25)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption duration(
        QStringLiteral("duration"),
        QStringLiteral("With --record: stop after SECONDS (default: when stopped)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption celsius(
        QStringLiteral("celsius"),
        QStringLiteral("With --record: record temperatures in degrees Celsius, not ohms."));
    const QCommandLineOption dir(
        QStringLiteral("dir"),
        QStringLiteral("With --record: write the log in DIRECTORY (default: the working "
                       "directory)."),
        QStringLiteral("DIRECTORY"));
    const QCommandLineOption name(
        QStringLiteral("name"),
        QStringLiteral("With --record: the log's name after its start time (default %1).")
            .arg(DEFAULT_FILE_NAME),
        QStringLiteral("TEXT"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("With --record: when the board is lost, wait for the same board to come "
                       "back and go on in the same log."));
    // The initialisers follow the order of the fields in LimitOptions. The defaults quoted in the
    // help are read from a fresh Limits, so the text cannot drift from the values a recording
    // starts with.
    const LimitOptions limits{
        {QStringLiteral("low"),
         QStringLiteral("With --record: raise an alarm when channel CHANNEL (1 to 4) falls below "
                        "VALUE, in the recording's unit (repeatable)."),
         QStringLiteral("CHANNEL=VALUE")},
        {QStringLiteral("high"),
         QStringLiteral("With --record: raise an alarm when channel CHANNEL (1 to 4) rises above "
                        "VALUE, in the recording's unit (repeatable)."),
         QStringLiteral("CHANNEL=VALUE")},
        {QStringLiteral("hysteresis"),
         QStringLiteral("With --record: an alarm clears once its channel is back inside its "
                        "limit by VALUE (default %1).")
             .arg(Limits().hysteresis),
         QStringLiteral("VALUE")},
        {QStringLiteral("alarm-delay"),
         QStringLiteral("With --record: ROWS rows in a row beyond a limit raise its alarm "
                        "(default %1).")
             .arg(Limits().delay),
         QStringLiteral("ROWS")},
        {QStringLiteral("on-alarm"),
         QStringLiteral("With --record: run PROGRAM (no arguments, no shell) for each alarm "
                        "raised, cleared, or still raised at the end, with the event in its "
                        "environment: VELMARA_CHANNEL, VELMARA_EVENT, VELMARA_VALUE, "
                        "VELMARA_LIMIT, VELMARA_UNIT, VELMARA_TIME, VELMARA_LOG."),
         QStringLiteral("PROGRAM")},
    };
    // In the order of the fields in BrokerOptionSet. The last one has no value name and is a flag,
    // so it is read with isSet() and not value().
    const BrokerOptionSet broker{
        {QStringLiteral("mqtt"),
         QStringLiteral("With --record: publish every row, the run's description, its status "
                        "and its alarms to the MQTT broker at URL: mqtt://[USER@]HOST[:PORT]"
                        "[/PREFIX], or mqtts://... over TLS (default prefix velmara)."),
         QStringLiteral("URL")},
        {QStringLiteral("mqtt-ca"),
         QStringLiteral("With --mqtt mqtts://...: trust the broker's certificate when FILE's "
                        "certificate authority signed it (default: the system's store)."),
         QStringLiteral("FILE")},
        {QStringLiteral("mqtt-password-file"),
         QStringLiteral("With --mqtt: the password of the URL's user, read from FILE (otherwise "
                        "from %1).")
             .arg(QString::fromLatin1(MQTT_PASSWORD_VARIABLE)),
         QStringLiteral("FILE")},
        {QStringLiteral("mqtt-board"),
         QStringLiteral("With --mqtt: the board's name in the topics (default: its USB serial "
                        "number, or a short hash of its calibration values)."),
         QStringLiteral("NAME")},
        {QStringLiteral("mqtt-discovery"),
         QStringLiteral("With --mqtt: publish Home Assistant discovery configs, so the four "
                        "sensors appear there without configuration.")},
    };
    const QCommandLineOption watch(
        QStringLiteral("watch"),
        QStringLiteral("Open the window watching a board that another program publishes: its "
                       "run is shown live from the broker at URL, mqtt://[USER@]HOST[:PORT]/"
                       "[PREFIX/]BOARD (default prefix velmara), or mqtts://... over TLS. "
                       "--mqtt-ca and --mqtt-password-file apply as with --mqtt."),
        QStringLiteral("URL"));
    const QCommandLineOption listPorts(
        QStringLiteral("list-ports"),
        QStringLiteral("List every serial port, the --port devices first, with its stable name, "
                       "USB vendor and product and serial number, and exit. No port hears a "
                       "byte unless --probe is given."));
    const QCommandLineOption probe(
        QStringLiteral("probe"),
        QStringLiteral("With --list-ports: ask each port whether it is the board, as a start "
                       "does (\"LED ON\"); a board that answers is let go again, its LED off."));
    // Has to come before both helpText() and parse(), which know only the options added so far.
    // The order of the calls is also the order in the help.
    parser.addOptions({help, version, port, record, rate, duration, celsius, dir, name, resume});
    parser.addOptions(limits.all());
    parser.addOptions(broker.all());
    parser.addOptions({watch, listPorts, probe});
    // This only describes FILE in the help. The parser accepts any number of positional arguments,
    // which is why their count is checked after parsing.
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A saved run (an auto-save log or a data export) "
                                                "to open at start."),
                                 QStringLiteral("[FILE]"));
#ifdef VELMARA_WITH_SIMULATOR
    // Declared only in builds with the simulator; in others --simulate is refused as an unknown
    // option and does not appear in the help.
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated demo board on a pseudo-terminal and look for it "
                       "first: the whole program can be tried with no board attached. Its "
                       "sensors drift slowly near room temperature. At start it prints its "
                       "device and the kill -USR1 command that pulls its cable. "
                       "(velmara-board-sim serves the same board to other programs, with faults "
                       "on request.)"));
    parser.addOption(simulate);
#endif
    QCommandLineOption resourcePath(
        QStringLiteral("resource-path"),
        QStringLiteral("Print where the data file NAME is found, and exit."),
        QStringLiteral("NAME"));
    resourcePath.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(resourcePath);
    // The GUI toolkit reads these itself when it starts.
    for (const char *name : {"platform", "platformtheme", "style", "stylesheet", "display",
                             "qwindowgeometry", "qwindowtitle"}) {
        // The value name matters although it is hidden: it makes the parser take the next word as
        // the option's value. Without it, "-platform offscreen" would leave "offscreen" behind as
        // the FILE to open.
        QCommandLineOption toolkit(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        toolkit.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(toolkit);
    }
    // Kept out of the loop above because it is a flag and takes no value.
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);

    // Qt's usage line names the running executable, or "<executable_name>" before an
    // application object exists: this program names itself.
    QString helpText = parser.helpText();
    // Only the first line is replaced, up to but not including its line break, so the description
    // and the option list below it stay as the parser laid them out.
    helpText.replace(0, helpText.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: ") + PROGRAM_NAME +
                         QStringLiteral(" [options] [FILE]"));
    CommandLine result;
    QString error;
    // parse() reports a failure and returns, where process() would print a message and end the
    // program by itself. One positional argument is allowed; with two, the second is the one named
    // in the error.
    if (!parser.parse(arguments))
        error = parse_error(parser, arguments);
    else if (parser.positionalArguments().size() > 1)
        error = QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments()[1]);
    if (error.isEmpty() && parser.isSet(listPorts) && parser.isSet(record))
        error = QStringLiteral("--list-ports and --record cannot be used together.");
    // Watching excludes recording, listing and opening a file. The board's name and discovery are
    // passed as empty and false, because the watched board is named in the URL itself.
    // watch_target puts its reason in `error` when the target cannot be used.
    if (error.isEmpty() && parser.isSet(watch)) {
        if (parser.isSet(record) || parser.isSet(listPorts))
            error = QStringLiteral("--watch and --%1 cannot be used together.")
                        .arg(parser.isSet(record) ? QStringLiteral("record")
                                                  : QStringLiteral("list-ports"));
        else if (!parser.positionalArguments().isEmpty())
            error = QStringLiteral("--watch opens no file: unexpected argument '%1'.")
                        .arg(parser.positionalArguments().constFirst());
        else
            result.watch = watch_target({parser.value(watch), parser.value(broker.ca),
                                         parser.value(broker.password_file), QString(), false,
                                         environment_password(), QStringLiteral("watch")},
                                        &error);
    }
    if (error.isEmpty()) {
        // Without --record its options are refused one and all, with one exception: under --watch,
        // --mqtt-ca and --mqtt-password-file are left out of the refused list because they apply
        // there too. So "--mqtt-ca ca.pem" alone is an error, and together with --watch it is not.
        if (parser.isSet(record))
            error = record_request(parser, rate, duration, celsius, dir, name, limits, broker,
                                   result.record, result.notes);
        else
            error = only_with(
                QStringLiteral("record"), parser,
                QList<QCommandLineOption>{rate, duration, celsius, dir, name, resume} +
                    limits.all() +
                    (parser.isSet(watch)
                         ? QList<QCommandLineOption>{broker.url, broker.board, broker.discovery}
                         : broker.all()));
        // record_request does not receive the resume option, so it is added here, once the request
        // is known to have passed its checks.
        if (result.record)
            result.record->resume = parser.isSet(resume);
    }
    if (error.isEmpty() && !parser.isSet(listPorts))
        error = only_with(QStringLiteral("list-ports"), parser, {probe});
    // A file can be opened only by a plain window start. The case of --watch was already refused
    // above, which leaves recording and listing to be refused here.
    if (error.isEmpty() && !parser.positionalArguments().isEmpty()) {
        const QString &file = parser.positionalArguments().constFirst();
        if (result.record)
            error =
                QStringLiteral("a recording opens no file: unexpected argument '%1'.").arg(file);
        else if (parser.isSet(listPorts))
            error =
                QStringLiteral("--list-ports opens no file: unexpected argument '%1'.").arg(file);
    }
    // Earlier stages may have left results behind. With "--record --rate 500 --probe" the request
    // and its note about 300 s are already stored when --probe is refused, so both are cleared and
    // the caller sees nothing but the error.
    if (!error.isEmpty()) {
        result.record.reset();
        result.watch.reset();
        result.notes.clear();
        result.exit_code = USAGE_ERROR;
        result.output =
            PROGRAM_NAME + QStringLiteral(": ") + error + QLatin1Char('\n') + try_help();
        result.output_is_error = true;
        return result;
    }
    // Comes after the error branch, so a wrong command line is reported even when --help is on it:
    // "--help --rate 1" ends with a usage error because --record is missing. When both --help and
    // --version are given, the help is shown.
    if (parser.isSet(help)) {
        result.exit_code = 0;
        result.output = helpText + help_epilogue();
        // A note about an adjusted value concerns a recording that will not start, so it is
        // dropped. The same goes for --version below.
        result.notes.clear();
        return result;
    }
    if (parser.isSet(version)) {
        result.exit_code = 0;
        result.output = PROGRAM_NAME + QLatin1Char(' ') + program_version() + QLatin1Char('\n');
        result.notes.clear();
        return result;
    }
    // From here on `exit_code` stays unset, which tells the caller to go on with what was asked
    // for.
    result.ports = parser.values(port);
    // value(0) gives an empty string when there is no positional argument, where indexing an empty
    // list would be invalid. An empty `file` thus means that none was given.
    result.file = parser.positionalArguments().value(0);
    result.list_ports = parser.isSet(listPorts);
    result.probe = parser.isSet(probe);
#ifdef VELMARA_WITH_SIMULATOR
    result.simulate = parser.isSet(simulate);
#endif
    // The names are only passed on, in the order typed. The answer is not composed here, so
    // `exit_code` stays unset for this option.
    result.resource_queries = parser.values(resourcePath);
    return result;
}

// Reads the raw arguments by itself, since parse_command_line accepts the toolkit's options but
// does not keep their values. It judges by settings alone and opens no connection, so an empty
// answer does not prove that a display works.
QString missing_display(const QStringList &arguments, const QProcessEnvironment &environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The toolkit's own choice of platform, then the one on the command line, which wins.
    QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    QString display = environment.value(QStringLiteral("DISPLAY"));
    // The scan starts after the program's name and runs to the end, so a repeated option overrides
    // the earlier one, and either overrides the environment.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Four spellings count: "-platform xcb", "--platform xcb", "-platform=xcb" and
        // "--platform=xcb". The '=' is part of the prefix compared, so "-platformtheme=x" is not
        // mistaken for a platform.
        for (const QString &option : {QStringLiteral("platform"), QStringLiteral("display")}) {
            QString value;
            // A trailing "-platform" with nothing after it fails this test and the next one, so
            // the loop moves on and the value from the environment stays in force.
            if ((argument == QLatin1Char('-') + option ||
                 argument == QStringLiteral("--") + option) &&
                i + 1 < arguments.size())
                value = arguments[i + 1];
            else if (argument.startsWith(QLatin1Char('-') + option + QLatin1Char('=')) ||
                     argument.startsWith(QStringLiteral("--") + option + QLatin1Char('=')))
                value = argument.section(QLatin1Char('='), 1);
            else
                continue;
            (option == QLatin1String("platform") ? platform : display) = value;
        }
    }
    // Other platforms (offscreen, Wayland, a frame buffer, VNC) find their own way or say so.
    const QString first = platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0);
    // Only the first platform of a list counts, without its parameters: "wayland;xcb" gives
    // "wayland" and "offscreen:size=1" gives "offscreen", and both return here. An empty name goes
    // on, because the toolkit will then choose for itself.
    if (!first.isEmpty() && first != QLatin1String("xcb"))
        return {};
    if (!display.isEmpty())
        return {};
    // A Wayland session is enough only when no platform was named. If xcb was asked for
    // explicitly, DISPLAY is needed even though WAYLAND_DISPLAY is set.
    if (first.isEmpty() && !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return {};
    return QStringLiteral("%1: no display to show the window on (DISPLAY is not set); "
                          "'%1 --record' measures and logs without a window.")
        .arg(PROGRAM_NAME);
#else
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    // Windows and macOS show windows without a DISPLAY variable, so there is nothing to test and
    // the answer is empty.
    return {};
#endif
}
