/*
 * Turns the argument list into a CommandLine that the caller acts on; nothing is printed and the
 * program is not ended here. The options are all registered first, because the help text is built
 * from them and an error message includes that text. A parse error comes before help, and help
 * before version; each of these returns early with its exit code and output, leaving the ports and
 * other requests unread.
 */
#include "command_line.h"

#include "constants.h"

#include <QCommandLineParser>

QString program_version()
{
    return QStringLiteral(VELMARA_VERSION);
}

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
    parser.addOptions({help, version, port});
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
        // The value name makes the option take the next argument. Without it, "offscreen" in
        // "-platform offscreen" would be left as a positional argument and refused below.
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
    // The replacement stops before the first line break, so the rest of the generated text keeps
    // its layout.
    helpText.replace(0, helpText.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: ") + PROGRAM_NAME + QStringLiteral(" [options]"));
    CommandLine result;
    QString error;
    // parse() expects the program's name as the first element and skips it. Unlike process(), it
    // returns on an error, which lets the message be passed on in the result.
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (!parser.positionalArguments().isEmpty())
        error = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments()[0]);
    if (!error.isEmpty()) {
        // The caller can tell this from help or version by the code 2 and by output_is_error,
        // although the help text is part of all but the version output.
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
    // A repeated option yields its values in the order given; without the option the list is
    // empty.
    result.ports = parser.values(port);
#ifdef VELMARA_WITH_SIMULATOR
    result.simulate = parser.isSet(simulate);
#endif
    result.resource_queries = parser.values(resourcePath);
    return result;
}
