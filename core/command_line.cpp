// The command line: options, their checks, the help text and the exit codes.
#include "command_line.h"

#include "constants.h"
#include "run_timing.h"
#include "usb_d/utils.h"

#include <QCommandLineParser>
#include <QDir>

#include <cmath>

QString program_version()
{
    return QStringLiteral(VELMARA_VERSION);
}

namespace {

// The recording's options, checked; an error text when one of them cannot be used.
QString record_request(const QCommandLineParser &parser, const QCommandLineOption &rate,
                       const QCommandLineOption &duration, const QCommandLineOption &celsius,
                       const QCommandLineOption &dir, const QCommandLineOption &name,
                       std::optional<RecordRequest> &request)
{
    RecordRequest r;
    if (parser.isSet(rate)) {
        // The same rule as the window's rate entry, out-of-range periods limited.
        QString rewritten;
        const std::optional<double> period = sampling_period(parser.value(rate), &rewritten);
        if (!period)
            return QStringLiteral("--rate needs a number of seconds, not '%1'.")
                .arg(parser.value(rate));
        r.period = *period;
    }
    if (parser.isSet(duration)) {
        const std::optional<double> seconds = usb_d::parse_float(parser.value(duration));
        if (!seconds || !std::isfinite(*seconds) || *seconds <= 0)
            return QStringLiteral("--duration needs a number of seconds above 0, not '%1'.")
                .arg(parser.value(duration));
        r.duration = *seconds;
    }
    r.celsius = parser.isSet(celsius);
    r.directory = parser.isSet(dir) ? parser.value(dir) : QDir::currentPath();
    if (r.directory.isEmpty())
        return QStringLiteral("--dir needs a directory.");
    r.name = parser.isSet(name) ? parser.value(name) : DEFAULT_FILE_NAME;
    if (r.name.isEmpty())
        return QStringLiteral("--name needs a text.");
    request = r;
    return {};
}

QString only_with_record(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options) {
        if (parser.isSet(option))
            return QStringLiteral("--%1 is an option of --record.").arg(option.names().first());
    }
    return {};
}

} // namespace

CommandLine parse_command_line(const QStringList &arguments)
{
    QCommandLineParser parser;
    // One dash or two: "-platform offscreen" is the toolkit's own spelling.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(APP_TITLE);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show these options and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral(
            "Probe DEVICE for the board before the platform's serial ports (repeatable)."),
        QStringLiteral("DEVICE"));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Record the board's readings to a log with no window, until Ctrl+C, "
                       "SIGTERM or the end of --duration."));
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
    parser.addOptions({help, version, port, record, rate, duration, celsius, dir, name, resume});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("A saved run (an auto-save log or a data export) "
                                                "to open at start."),
                                 QStringLiteral("[FILE]"));
#ifdef VELMARA_WITH_SIMULATOR
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Start a simulated demo board on a pseudo-terminal and probe it first."));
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
        QCommandLineOption toolkit(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        toolkit.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(toolkit);
    }
    QCommandLineOption reverse(QStringLiteral("reverse"));
    reverse.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(reverse);

    // Qt's usage line names the running executable, or "<executable_name>" before an
    // application object exists: this program names itself.
    QString helpText = parser.helpText();
    helpText.replace(0, helpText.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: ") + PROGRAM_NAME +
                         QStringLiteral(" [options] [FILE]"));
    CommandLine result;
    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (parser.positionalArguments().size() > 1)
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments()[1]);
    if (error.isEmpty()) {
        if (parser.isSet(record))
            error = record_request(parser, rate, duration, celsius, dir, name, result.record);
        else
            error = only_with_record(parser, {rate, duration, celsius, dir, name, resume});
        if (result.record)
            result.record->resume = parser.isSet(resume);
    }
    if (error.isEmpty() && result.record && !parser.positionalArguments().isEmpty())
        error = QStringLiteral("A recording opens no file: unexpected argument '%1'.")
                    .arg(parser.positionalArguments().constFirst());
    if (!error.isEmpty()) {
        result.record.reset();
        result.exit_code = 2;
        result.output = error + QStringLiteral("\n\n") + helpText;
        result.output_is_error = true;
        return result;
    }
    if (parser.isSet(help)) {
        result.exit_code = 0;
        result.output = helpText;
        return result;
    }
    if (parser.isSet(version)) {
        result.exit_code = 0;
        result.output = PROGRAM_NAME + QLatin1Char(' ') + program_version() + QLatin1Char('\n');
        return result;
    }
    result.ports = parser.values(port);
    result.file = parser.positionalArguments().value(0);
#ifdef VELMARA_WITH_SIMULATOR
    result.simulate = parser.isSet(simulate);
#endif
    result.resource_queries = parser.values(resourcePath);
    return result;
}
