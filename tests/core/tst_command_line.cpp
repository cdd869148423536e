// The command line, parsed and through the real program.
#include "core/command_line.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// Checks the command line at two levels: the parser is called in-process and its result compared
// field by field, while the tests near the end start the built program and compare exit status,
// standard output and standard error. Qt Test joins the methods in pairs, running a `_data` method
// first to fill a table and then its partner once for each row. Rows that expect an error carry
// the message alone; the partner wraps it with usage_error(), compares it with the whole output
// and returns before it reads the columns meant for success. Limits is declared a metatype because
// limitOptions() keeps its expected value in such a table.
Q_DECLARE_METATYPE(Limits)

// What a usage error prints: the program's name, the error, then the pointer to --help.
static QString usage_error(const QString &error)
{
    // Compared with the whole output, so a second error line or a missing line break fails a test
    // as surely as a wrong word.
    return PROGRAM_NAME + QStringLiteral(": ") + error + QLatin1Char('\n') + try_help();
}

// Qt Test finds the tests through the private slots and pairs them by name: `parse_data` feeds
// `parse`. A helper must stay out of that section, or it would be run as a test.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void recordOptions_data();
    void recordOptions();
    void limitOptions_data();
    void limitOptions();
    void rateOutOfRangeSaysWhichPeriod_data();
    void rateOutOfRangeSaysWhichPeriod();
    void listPortsOptions_data();
    void listPortsOptions();
    void watchOptions_data();
    void watchOptions();
    void helpListsTheOptionsOnly();
    void helpSaysWhatWhereAndHow();
    void missingDisplay_data();
    void missingDisplay();
    void withoutDisplay_data();
    void withoutDisplay();
    void failedWriteIsAnError_data();
    void failedWriteIsAnError();
    void readmeNamesEveryOption();

private:
    // The program is expected in the same directory as the test's own binary. This is a function,
    // not a constant, because applicationDirPath() needs the application object, which exists only
    // once main has begun.
    static QString program()
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/velmara-sensor-gui");
    }
};

using Args = QStringList;

void TestCommandLine::parse_data()
{
    // Column names are plain strings that QFETCH and QTEST look up at run time, so a renamed
    // column must be renamed in parse() too. Each row must stream its values in this order and
    // with exactly these types.
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("exitCode"); // -1: the window starts
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("outputStart");
    QTest::addColumn<Args>("ports");
    QTest::addColumn<Args>("resources");

    const Args none;
    QTest::newRow("nothing") << Args{} << -1 << false << "" << none << none;
    // The devices are deliberately out of alphabetical order: the parser must keep the order
    // typed, whether the value follows a space or an equals sign.
    QTest::newRow("ports in order") << Args{"--port", "/dev/b", "--port=/dev/a"} << -1 << false
                                    << "" << Args{"/dev/b", "/dev/a"} << none;
    // A long option is accepted with a single dash too; it is not split into the letters p, o, r,
    // t.
    QTest::newRow("one dash") << Args{"-port", "/dev/x"} << -1 << false << "" << Args{"/dev/x"}
                              << none;
    // Options of the toolkit are let through without an error. Two of them take a value, and
    // 'offscreen' or 'Fusion' must not end up as the FILE argument; parse() checks that the file
    // stays empty here.
    QTest::newRow("toolkit options pass")
        << Args{"-platform", "offscreen", "--style", "Fusion", "-reverse", "--port", "/dev/x"} << -1
        << false << "" << Args{"/dev/x"} << none;
    // The parser only collects the paths and sets no exit code. Printing the answers is up to the
    // program, which a row of withoutDisplay() covers.
    QTest::newRow("resource query") << Args{"--resource-path", "a.png", "--resource-path", "b"}
                                    << -1 << false << "" << none << Args{"a.png", "b"};
    // Just the first line is compared, since outputStart is a prefix; the rest of the help has
    // tests of its own.
    QTest::newRow("--help") << Args{"--help"} << 0 << false
                            << "Usage: velmara-sensor-gui [options] [FILE]\n"
                            << none << none;
    // Once help is asked for, nothing else is reported: the port given before -h is expected to be
    // absent from the result.
    QTest::newRow("-h wins over a port") << Args{"--port", "/dev/x", "-h"} << 0 << false
                                         << "Usage: velmara-sensor-gui [options] [FILE]\n"
                                         << none << none;
    QTest::newRow("--version") << Args{"--version"} << 0 << false
                               << "velmara-sensor-gui " + program_version() + "\n"
                               << none << none;
    QTest::newRow("unknown option: one line and a pointer to --help")
        << Args{"--bogus"} << 2 << true
        << "velmara-sensor-gui: unknown option --bogus.\nTry 'velmara-sensor-gui --help' for "
           "more.\n"
        << none << none;
    // An unknown option as it was typed, without its value.
    QTest::newRow("unknown, one dash")
        << Args{"-bogus"} << 2 << true << "velmara-sensor-gui: unknown option -bogus.\n"
        << none << none;
    // The error names the option up to its equals sign, and the valid port before it is dropped
    // from the result.
    QTest::newRow("unknown, with a value") << Args{"--port", "/dev/x", "--bogus=1"} << 2 << true
                                           << "velmara-sensor-gui: unknown option --bogus.\n"
                                           << none << none;
    // The order typed does not matter: a wrong option later on the line still turns a request for
    // help into an error with exit code 2.
    QTest::newRow("unknown beats --help")
        << Args{"--help", "--bogus"} << 2 << true << "velmara-sensor-gui: unknown option --bogus."
        << none << none;
    QTest::newRow("missing value")
        << Args{"--port"} << 2 << true << "velmara-sensor-gui: missing value after '--port'."
        << none << none;
    // The table has no column for the file. parse() looks for this very name in the arguments, so
    // a row with another file name needs a change there as well.
    QTest::newRow("file argument") << Args{"data.csv"} << -1 << false << "" << none << none;
    // One file is allowed, so the error names the second one, not the first.
    QTest::newRow("two files") << Args{"a.csv", "b.csv"} << 2 << true
                               << "velmara-sensor-gui: unexpected argument 'b.csv'." << none
                               << none;
#ifdef VELMARA_WITH_SIMULATOR
    // Whether --simulate exists is decided when the program is built, so the same argument is a
    // valid option in one build and an unknown one in the other.
    QTest::newRow("--simulate") << Args{"--simulate"} << -1 << false << "" << none << none;
#else
    QTest::newRow("no simulator") << Args{"--simulate"} << 2 << true
                                  << "velmara-sensor-gui: unknown option --simulate." << none
                                  << none;
#endif
}

void TestCommandLine::parse()
{
    // The first argument is a full path, as a shell may pass it, yet the expected messages begin
    // with the bare program name.
    QFETCH(Args, args);
    QFETCH(int, exitCode);
    const CommandLine command = parse_command_line(Args{"/opt/x/velmara-sensor-gui"} + args);
    // The exit code is optional, and none means that the program goes on. Mapping none to -1 lets
    // one int column hold both cases.
    QCOMPARE(command.exit_code.value_or(-1), exitCode);
    QTEST(command.output_is_error, "isError");
    QFETCH(QString, outputStart);
    // Every string starts with the empty string, so a prefix test would accept any output here. A
    // row that expects no output needs the exact comparison.
    if (outputStart.isEmpty())
        QCOMPARE(command.output, QString());
    else
        QVERIFY2(command.output.startsWith(outputStart), qPrintable(command.output));
    // A usage error is its own line and the pointer to --help, never the whole help.
    if (command.output_is_error)
        QCOMPARE(command.output.section(QLatin1Char('\n'), 1), try_help());
    QTEST(command.ports, "ports");
    QTEST(command.resource_queries, "resources");
    // Derived from the row instead of a column: in a build without the simulator the same argument
    // gives exit code 2, and then the flag must stay false.
    QCOMPARE(command.simulate, args.contains("--simulate") && exitCode == -1);
    QCOMPARE(command.file, exitCode == -1 && args.contains("data.csv") ? "data.csv" : QString());
    // No row of this table gives --record, so a recording request here would mean that one was
    // made up from other options.
    QVERIFY(!command.record);
}

void TestCommandLine::recordOptions_data()
{
    // The number columns are doubles, so rows write 0.0 and not 0: Qt Test demands the column's
    // exact type and does not convert an int.
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("error"); // the start of the error; empty: a recording
    QTest::addColumn<double>("period");
    QTest::addColumn<double>("duration"); // 0: until stopped
    QTest::addColumn<bool>("celsius");
    QTest::addColumn<QString>("dir"); // empty: the working directory
    QTest::addColumn<QString>("name");

    // What a bare --record means: a row every 0.25 s, no end, and the log in the working
    // directory.
    QTest::newRow("defaults") << Args{"--record"} << "" << 0.25 << 0.0 << false << ""
                              << "PTS_Data";
    // The temporary directory serves as --dir because the parser checks that the directory exists.
    const QString temp = QDir::tempPath();
    QTest::newRow("every option") << Args{"--record",  "--rate", "2.5",   "--duration=90",
                                          "--celsius", "--dir",  temp,    "--name",
                                          "Oven run",  "--port", "/dev/a"}
                                  << "" << 2.5 << 90.0 << true << temp << "Oven run";
    // A rate out of range is moved to the nearest bound and not refused: 0.01 becomes 0.1. The
    // note that tells the user so is checked in rateOutOfRangeSaysWhichPeriod().
    QTest::newRow("rate below 0.1 is limited")
        << Args{"--record", "--rate", "0.01"} << "" << 0.1 << 0.0 << false << ""
        << "PTS_Data";
    // Exponents are read as numbers: 1e4 is 10000, which is cut to 300.
    QTest::newRow("rate above 300 is limited")
        << Args{"--record", "--rate", "1e4"} << "" << 300.0 << 0.0 << false << ""
        << "PTS_Data";
    // A command line says which period it means; only the window's entry has a default for none.
    QTest::newRow("empty rate") << Args{"--record", "--rate="}
                                << "--rate needs a number of seconds." << 0.0 << 0.0 << false << ""
                                << "";
    // A blank counts as empty: the message is the one without the quoted value.
    QTest::newRow("blank rate") << Args{"--record", "--rate", " "}
                                << "--rate needs a number of seconds." << 0.0 << 0.0 << false << ""
                                << "";
    QTest::newRow("rate not a number")
        << Args{"--record", "--rate", "fast"} << "--rate needs a number of seconds, not 'fast'."
        << 0.0 << 0.0 << false << ""
        << "";
    // QString reads "nan" and "inf" as valid doubles, so a successful conversion is not enough.
    // Limiting to a range would not help with nan either, as its comparisons are all false.
    QTest::newRow("rate nan") << Args{"--record", "--rate", "nan"}
                              << "--rate needs a number of seconds, not 'nan'." << 0.0 << 0.0
                              << false << ""
                              << "";
    // Unlike the rate, a duration out of range is an error. Zero is refused as well; a recording
    // without an end is asked for by leaving the option out. addRow() is used because it formats
    // the row's name, which newRow() does not.
    for (const char *bad : {"0", "-5", "inf", "soon"})
        QTest::addRow("duration %s", bad)
            << Args{"--record", "--duration", bad}
            << QStringLiteral("--duration needs a number of seconds above 0, not '%1'.")
                   .arg(QLatin1String(bad))
            << 0.0 << 0.0 << false << ""
            << "";
    QTest::newRow("empty name") << Args{"--record", "--name="} << "--name needs a text." << 0.0
                                << 0.0 << false << ""
                                << "";
    QTest::newRow("rate inf") << Args{"--record", "--rate", "inf"}
                              << "--rate needs a number of seconds, not 'inf'." << 0.0 << 0.0
                              << false << ""
                              << "";
    // A sign, capitals and the long spelling of infinity lead to the same refusal, and the value
    // is quoted as typed.
    QTest::newRow("rate -Infinity")
        << Args{"--record", "--rate", "-Infinity"}
        << "--rate needs a number of seconds, not '-Infinity'." << 0.0 << 0.0 << false << ""
        << "";
    // The name becomes part of a file name, so it may not lead to another directory. The backslash
    // is refused too, even where the system does not treat it as a separator.
    for (const char *separator : {"a/b", "../up", "a\\b"})
        QTest::addRow("name %s", separator)
            << Args{"--record", "--name", separator}
            << QStringLiteral("--name '%1' contains a path separator; the log goes in --dir.")
                   .arg(QLatin1String(separator))
            << 0.0 << 0.0 << false << ""
            << "";
    const QString missing = temp + QStringLiteral("/velmara-no-such-directory");
    QTest::newRow("missing directory")
        << Args{"--record", "--dir", missing}
        << QStringLiteral("--dir '%1' is not a directory.").arg(missing) << 0.0 << 0.0 << false
        << ""
        << "";
    // This path exists but is no directory; it gets the same message as a path that does not
    // exist.
    const QString file = QStringLiteral(VELMARA_SOURCE_DIR "/README.md");
    QTest::newRow("directory is a file")
        << Args{"--record", "--dir", file}
        << QStringLiteral("--dir '%1' is not a directory.").arg(file) << 0.0 << 0.0 << false << ""
        << "";
    // An empty --dir is an error and does not fall back to the working directory, as leaving the
    // option out does.
    QTest::newRow("empty directory")
        << Args{"--record", "--dir", ""} << "--dir needs a directory." << 0.0 << 0.0 << false << ""
        << "";
    // These four options take a value, so each is given "1"; without one the parser would complain
    // about the missing value first.
    for (const char *option : {"rate", "duration", "dir", "name"})
        QTest::addRow("--%s without --record", option)
            << Args{QStringLiteral("--%1").arg(QLatin1String(option)), "1"}
            << QStringLiteral("--%1 is an option of --record.").arg(QLatin1String(option)) << 0.0
            << 0.0 << false << ""
            << "";
    // Kept out of the loop above because --celsius takes no value: a "1" after it would be read as
    // a file argument.
    QTest::newRow("--celsius without --record")
        << Args{"--celsius"} << "--celsius is an option of --record." << 0.0 << 0.0 << false << ""
        << "";
    // recordOptions() holds the expected prefix, board and discovery for this row as fixed texts,
    // so a second row with a valid broker would have to use the same ones.
    QTest::newRow("a broker") << Args{"--record",     "--mqtt", "mqtt://lab@broker/ovens",
                                      "--mqtt-board", "oven-1", "--mqtt-discovery"}
                              << "" << 0.25 << 0.0 << false << ""
                              << "PTS_Data";
    QTest::newRow("malformed broker URL")
        << Args{"--record", "--mqtt", "broker:1883"}
        << "--mqtt 'broker:1883': a broker's URL starts with mqtt:// or mqtts://." << 0.0 << 0.0
        << false << ""
        << "";
    QTest::newRow("a password in the broker URL")
        << Args{"--record", "--mqtt", "mqtt://ann:pw@broker"}
        << "--mqtt 'mqtt://ann:pw@broker': a password does not belong in the URL, where other "
           "users see it: give it in a file (--mqtt-password-file) or in VELMARA_MQTT_PASSWORD."
        << 0.0 << 0.0 << false << ""
        << "";
    QTest::newRow("--mqtt without --record")
        << Args{"--mqtt", "mqtt://h"} << "--mqtt is an option of --record." << 0.0 << 0.0 << false
        << ""
        << "";
    // With --record present the error names the nearer option that is missing, --mqtt. In
    // watchOptions_data() the same option without --record is reported as one of --record.
    QTest::newRow("--mqtt-board without --mqtt")
        << Args{"--record", "--mqtt-board", "x"} << "--mqtt-board is an option of --mqtt." << 0.0
        << 0.0 << false << ""
        << "";
    QTest::newRow("a file with --record")
        << Args{"--record", "run.csv"}
        << "a recording opens no file: unexpected argument 'run.csv'." << 0.0 << 0.0 << false << ""
        << "";
}

void TestCommandLine::recordOptions()
{
    QFETCH(Args, args);
    QFETCH(QString, error);
    const CommandLine command = parse_command_line(Args{PROGRAM_NAME} + args);
    // Everything after this block reads columns that hold only fillers in error rows, hence the
    // return.
    if (!error.isEmpty()) {
        QCOMPARE(command.exit_code.value_or(-1), 2);
        QVERIFY(command.output_is_error);
        QCOMPARE(command.output, usage_error(error));
        // An error leaves no half-filled request behind that a caller could start by mistake.
        QVERIFY(!command.record);
        return;
    }
    QVERIFY(!command.exit_code);
    // QVERIFY returns from the test when it fails, so the optional is not dereferenced below while
    // empty.
    QVERIFY(command.record);
    const RecordRequest &r = *command.record;
    QTEST(r.period, "period");
    // None is mapped to 0.0 for the comparison. This hides nothing, since the parser refuses a
    // duration of 0.
    QTEST(r.duration.value_or(0.0), "duration");
    QTEST(r.celsius, "celsius");
    QFETCH(QString, dir);
    // The request holds a real directory even when --dir was not given: the current one is filled
    // in by the parser.
    QCOMPARE(r.directory, dir.isEmpty() ? QDir::currentPath() : dir);
    QTEST(r.name, "name");
    // Checked in both directions: a broker must be there with --mqtt, and must not appear without
    // it.
    QCOMPARE(r.broker.has_value(), args.contains("--mqtt"));
    if (r.broker) {
        QCOMPARE(r.broker->url.prefix, QStringLiteral("ovens"));
        QCOMPARE(r.broker->board, QStringLiteral("oven-1"));
        QVERIFY(r.broker->discovery);
    }
}

namespace {

// `limits` with channel `channel` watched between `low` and `high` (either may be none).
Limits band(Limits limits, int channel, std::optional<double> low, std::optional<double> high)
{
    // Channels count from 1 for the user but from 0 in the array, so channel 3 is written to index
    // 2. The limits come in by value, so calls can be nested and the caller's object stays
    // unchanged.
    limits.channels[std::size_t(channel - 1)] = {true, low, high};
    return limits;
}

} // namespace

void TestCommandLine::limitOptions_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("error"); // the error after the program's name; empty: a recording
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<QString>("onAlarm");

    const Limits none;
    QTest::newRow("no limits") << Args{"--record"} << "" << none << "";
    // Channel 1 has both limits and channel 3 only an upper one: a missing side must stay none and
    // not become 0, which would be a real limit.
    Limits two = band(band(none, 1, 95.0, 120.5), 3, std::nullopt, 1000.0);
    two.hysteresis = 0.5;
    two.delay = 3;
    // "--high=3=1e3" has two equals signs. The first ends the option's name, leaving "3=1e3", and
    // the second parts channel 3 from the value 1000. Options for different channels may be mixed
    // in any order.
    QTest::newRow("two channels, hysteresis and delay")
        << Args{"--record",     "--low",        "1=95", "--high",        "1=120.5",
                "--high=3=1e3", "--hysteresis", "0.5",  "--alarm-delay", "3"}
        << "" << two << "";
    // Spaces around the channel and the value are ignored, so " 4 = -20.5 " gives channel 4 and
    // -20.5. A minus sign after the equals sign belongs to the number.
    QTest::newRow("negative limits, spaces around")
        << Args{"--record", "--low", " 4 = -20.5 ", "--high", "4=-1"} << ""
        << band(none, 4, -20.5, -1.0) << "";
    QTest::newRow("alarm program by its path")
        << Args{"--record", "--high", "2=1", "--on-alarm", "/bin/sh"} << ""
        << band(none, 2, std::nullopt, 1.0) << "/bin/sh";
    // Found in PATH as the shell would, and kept by its path.
    QTest::newRow("alarm program by its name")
        << Args{"--record", "--high", "2=1", "--on-alarm", "sh"} << ""
        << band(none, 2, std::nullopt, 1.0) << QStandardPaths::findExecutable("sh");

    // Puts --record in front of the arguments, since without it each of these options would be
    // refused for that reason alone.
    const auto error = [&](const char *name, const Args &args, const QString &message) {
        QTest::newRow(name) << Args{"--record"} + args << message << none << "";
    };
    // The ways a channel can be wrong: outside 1 to 4, no equals sign, not a number, empty, and
    // "1.0", which equals 1 but is not a whole number as written.
    for (const char *given : {"5=1", "0=1", "1", "x=1", "=1", "1.0=1"})
        QTest::addRow("channel '%s'", given)
            << Args{"--record", "--high", given}
            << QStringLiteral("--high needs CHANNEL=VALUE with a channel of 1 to 4, not '%1'.")
                   .arg(QLatin1String(given))
            << none << "";
    // Here the channel is valid, so the message can name it and blames just the value. The empty
    // text is the case of "2=" with nothing after it.
    for (const char *value : {"hot", "", "nan", "-inf"})
        QTest::addRow("limit '%s'", value)
            << Args{"--record", "--low", QStringLiteral("2=") + QLatin1String(value)}
            << QStringLiteral("--low needs a number for channel 2, not '%1'.")
                   .arg(QLatin1String(value))
            << none << "";
    // --high comes first in the arguments but --low first in the message: the pair is compared
    // once both are known, whatever their order.
    error("low above high", {"--high", "2=120", "--low", "2=130"},
          "--low 2=130 and --high 2=120: the low limit must be below the high limit.");
    // Equal limits are refused too. They are compared as numbers, 120 against 120.0, while the
    // message repeats each as it was typed.
    error("low at high", {"--low", "3=120", "--high", "3=120.0"},
          "--low 3=120 and --high 3=120.0: the low limit must be below the high limit.");
    // A repeated channel is an error; the later value does not silently replace the earlier one.
    error("one channel twice", {"--high", "1=3", "--high", "1=4"}, "--high gives channel 1 twice.");
    for (const char *value : {"-1", "x", "inf", ""})
        QTest::addRow("hysteresis '%s'", value)
            << Args{"--record", "--hysteresis", value}
            << QStringLiteral("--hysteresis '%1': the hysteresis must be a number of at least 0.")
                   .arg(QLatin1String(value))
            << none << "";
    // Both are whole numbers and so pass the first check; it is the range that refuses them, with
    // another message than for the values in the next loop.
    for (const char *value : {"0", "-2"})
        QTest::addRow("delay %s", value)
            << Args{"--record", "--alarm-delay", value}
            << QStringLiteral("--alarm-delay '%1': the delay must be at least 1 row.")
                   .arg(QLatin1String(value))
            << none << "";
    for (const char *value : {"1.5", "soon", ""})
        QTest::addRow("delay '%s'", value)
            << Args{"--record", "--alarm-delay", value}
            << QStringLiteral("--alarm-delay needs a whole number of rows, not '%1'.")
                   .arg(QLatin1String(value))
            << none << "";
    // An absolute path is looked up as it stands, a bare name in PATH. Both failures give the same
    // message.
    const QString missing = QDir::temp().filePath(QStringLiteral("velmara-no-such-program"));
    error("no such program", {"--on-alarm", missing},
          QStringLiteral("--on-alarm '%1': no such program.").arg(missing));
    error("no such program in PATH", {"--on-alarm", "velmara-no-such-program"},
          "--on-alarm 'velmara-no-such-program': no such program.");
    // Directories usually carry the execute permission, so a test for "executable" alone would
    // accept one; hence a check and a message of its own.
    error("a directory", {"--on-alarm", QDir::tempPath()},
          QStringLiteral("--on-alarm '%1' is a directory, not a program.").arg(QDir::tempPath()));
    // A file that exists but has no execute permission. The row relies on the source tree keeping
    // the README that way.
    const QString readme = QStringLiteral(VELMARA_SOURCE_DIR "/README.md");
    error("not executable", {"--on-alarm", readme},
          QStringLiteral("--on-alarm '%1' is not executable.").arg(readme));
    error("no program", {"--on-alarm="}, "--on-alarm needs a program.");
    // "1=1" is no valid number for --hysteresis or --alarm-delay, yet the expected error is about
    // --record: a missing --record is reported ahead of a bad value.
    for (const char *option : {"low", "high", "hysteresis", "alarm-delay", "on-alarm"})
        QTest::addRow("--%s without --record", option)
            << Args{QStringLiteral("--%1").arg(QLatin1String(option)), "1=1"}
            << QStringLiteral("--%1 is an option of --record.").arg(QLatin1String(option)) << none
            << "";
}

void TestCommandLine::limitOptions()
{
    QFETCH(Args, args);
    QFETCH(QString, error);
    const CommandLine command = parse_command_line(Args{PROGRAM_NAME} + args);
    if (!error.isEmpty()) {
        QCOMPARE(command.exit_code.value_or(-1), 2);
        QCOMPARE(command.output, usage_error(error));
        QVERIFY(!command.record);
        return;
    }
    QVERIFY(!command.exit_code);
    QVERIFY(command.record);
    // Read only now because the error rows carry default limits, which would say nothing about the
    // result.
    QFETCH(Limits, limits);
    // Compares the limits as a whole, hysteresis and delay included, so channels that a row does
    // not mention must still have their defaults.
    QVERIFY(command.record->limits == limits);
    QTEST(command.record->on_alarm, "onAlarm");
}

void TestCommandLine::helpListsTheOptionsOnly()
{
    const QString help = parse_command_line({PROGRAM_NAME, "--help"}).output;
    // The value's placeholder is part of each text, so a changed placeholder fails as well. The
    // list is kept by hand: a new option is checked here only after it is added.
    for (const char *shown :
         {"-h, --help", "-v, --version", "--port <DEVICE>", "--record", "--rate <SECONDS>",
          "--duration <SECONDS>", "--celsius", "--dir <DIRECTORY>", "--name <TEXT>",
          "--low <CHANNEL=VALUE>", "--high <CHANNEL=VALUE>", "--hysteresis <VALUE>",
          "--alarm-delay <ROWS>", "--on-alarm <PROGRAM>", "--list-ports", "--probe"})
        QVERIFY2(help.contains(QLatin1String(shown)), shown);
    // The parser accepts these but the help keeps quiet about them. "-style" is also found inside
    // "--style", so neither spelling may appear.
    for (const char *hidden : {"--resource-path", "-platform", "-style", "-reverse"})
        QVERIFY2(!help.contains(QLatin1String(hidden)), hidden);
    QVERIFY(help.contains(QString::fromUtf8("Velmara\u00ae Sensor USB Interface")));
}

void TestCommandLine::rateOutOfRangeSaysWhichPeriod_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<double>("period");
    QTest::addColumn<QString>("note"); // empty: nothing to say
    // The note repeats the rate as typed but gives the period really used, here 0.1.
    QTest::newRow("below") << "0.01" << 0.1
                           << "--rate 0.01 is outside 0.1 to 300 s: recording every 0.1 s.";
    QTest::newRow("above") << "1e4" << 300.0
                           << "--rate 1e4 is outside 0.1 to 300 s: recording every 300 s.";
    // A negative rate is a number below the range, so it is raised to 0.1 with a note, whereas a
    // negative duration is an error.
    QTest::newRow("negative") << "-2" << 0.1
                              << "--rate -2 is outside 0.1 to 300 s: recording every 0.1 s.";
    // The bounds belong to the range: exactly 0.1 or 300 is used without a note.
    QTest::newRow("lowest") << "0.1" << 0.1 << "";
    QTest::newRow("highest") << "300" << 300.0 << "";
}

void TestCommandLine::rateOutOfRangeSaysWhichPeriod()
{
    QFETCH(QString, rate);
    QFETCH(QString, note);
    const CommandLine command =
        parse_command_line({PROGRAM_NAME, "--record", QStringLiteral("--rate=") + rate});
    QVERIFY(command.record);
    QTEST(command.record->period, "period");
    // Compares the whole list, so a second note, or one for a rate within the range, fails too.
    QCOMPARE(command.notes, note.isEmpty() ? QStringList() : QStringList{note});
}

void TestCommandLine::listPortsOptions_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("error"); // empty: the ports are listed
    QTest::addColumn<bool>("probe");
    QTest::newRow("list") << Args{"--list-ports"} << "" << false;
    // With --list-ports, --port does not choose a device to open but adds one to those listed;
    // listPortsOptions() expects it in the ports.
    QTest::newRow("list and probe, --port devices too")
        << Args{"--list-ports", "--probe", "--port", "/dev/x"} << "" << true;
    QTest::newRow("probe alone") << Args{"--probe"} << "--probe is an option of --list-ports."
                                 << false;
    // Each of the two options decides what the program does as a whole, so together they are an
    // error and neither wins.
    QTest::newRow("with --record") << Args{"--list-ports", "--record"}
                                   << "--list-ports and --record cannot be used together." << false;
    QTest::newRow("with a file") << Args{"--list-ports", "run.csv"}
                                 << "--list-ports opens no file: unexpected argument 'run.csv'."
                                 << false;
}

void TestCommandLine::listPortsOptions()
{
    QFETCH(Args, args);
    QFETCH(QString, error);
    const CommandLine command = parse_command_line(Args{PROGRAM_NAME} + args);
    if (!error.isEmpty()) {
        QCOMPARE(command.exit_code.value_or(-1), 2);
        QCOMPARE(command.output, usage_error(error));
        // The request must be cleared on an error, even in rows where --list-ports itself was
        // given correctly.
        QVERIFY(!command.list_ports);
        return;
    }
    QVERIFY(!command.exit_code);
    QVERIFY(command.list_ports);
    QTEST(command.probe, "probe");
    QCOMPARE(command.ports, args.contains("/dev/x") ? Args{"/dev/x"} : Args{});
}

void TestCommandLine::watchOptions_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("board");  // when taken
    QTest::addColumn<QString>("prefix"); // when taken
    // The last level of the path is the board and what stands before it the prefix:
    // "climate/room-2/" gives "climate" and "room-2". The slash at the end does not count as an
    // empty board.
    QTest::newRow("prefix and board")
        << Args{"--watch", "mqtt://lab@broker:1884/climate/room-2/"} << ""
        << "room-2"
        << "climate";
    // A prefix may have several levels: "a/b/oven" is split at its last slash only.
    QTest::newRow("levels of prefix") << Args{"--watch", "mqtts://broker/a/b/oven"} << ""
                                      << "oven"
                                      << "a/b";
    // With a single level there is nothing left for the prefix, and the default "velmara" is used.
    QTest::newRow("the board only") << Args{"--watch", "mqtt://broker/oven"} << ""
                                    << "oven"
                                    << "velmara";
    QTest::newRow("no board") << Args{"--watch", "mqtt://broker"}
                              << "--watch 'mqtt://broker': the board is missing: "
                                 "mqtt://HOST/PREFIX/BOARD."
                              << ""
                              << "";
    // '#' would subscribe to many topics at once, but a watch is for one board, so wildcards are
    // refused.
    QTest::newRow("a wildcard for a board")
        << Args{"--watch", "mqtt://broker/velmara/#"}
        << "--watch 'mqtt://broker/velmara/#': the board '#' must be one topic level, without "
           "'+' or '#', not starting with '$'."
        << ""
        << "";
    QTest::newRow("a password in the URL")
        << Args{"--watch", "mqtt://ann:pw@broker/velmara/oven"}
        << "--watch 'mqtt://ann:pw@broker/velmara/oven': a password does not belong in the URL, "
           "where other users see it: give it in a file (--mqtt-password-file) or in "
           "VELMARA_MQTT_PASSWORD."
        << ""
        << "";
    // The URL is complete, with host, prefix and board, so the clash of the two options is the
    // only thing left to report.
    QTest::newRow("with a recording") << Args{"--watch", "mqtt://b/v/o", "--record"}
                                      << "--watch and --record cannot be used together."
                                      << ""
                                      << "";
    QTest::newRow("with a file") << Args{"--watch", "mqtt://b/v/o", "run.csv"}
                                 << "--watch opens no file: unexpected argument 'run.csv'."
                                 << ""
                                 << "";
    QTest::newRow("a board's name is a recording's")
        << Args{"--watch", "mqtt://b/v/o", "--mqtt-board", "x"}
        << "--mqtt-board is an option of --record."
        << ""
        << "";
}

void TestCommandLine::watchOptions()
{
    QFETCH(Args, args);
    QFETCH(QString, error);
    const CommandLine command = parse_command_line(Args{PROGRAM_NAME} + args);
    if (!error.isEmpty()) {
        // The text is compared before the exit code because its failure message tells more about
        // what went wrong.
        QCOMPARE(command.output, usage_error(error));
        QCOMPARE(command.exit_code.value_or(-1), 2);
        QVERIFY(!command.watch);
        return;
    }
    // Prints the parser's own message if a row that should be accepted is refused.
    QVERIFY2(!command.exit_code, qPrintable(command.output));
    QVERIFY(command.watch);
    QTEST(command.watch->board, "board");
    QTEST(command.watch->options.url.prefix, "prefix");
    // Fixed here and not in a column: a new row that is to be accepted must use the host "broker".
    QCOMPARE(command.watch->options.url.host, QString("broker"));
}

// What the program does, how it ends, how it is used and what it keeps, for --help and the
// man page made from it.
void TestCommandLine::helpSaysWhatWhereAndHow()
{
    const QString help = parse_command_line({PROGRAM_NAME, "--help"}).output;
    // The first paragraph, up to the first empty line.
    const QString description = help.section(QStringLiteral("\n\n"), 0, 0);
    QVERIFY2(description.contains(QStringLiteral("samples its four temperature sensors")),
             qPrintable(description));
    // Cuts out one section: the outer call takes what follows the heading, the inner one stops at
    // the next empty line. A missing heading gives an empty text, so the checks on it fail instead
    // of passing unnoticed.
    const auto section = [&help](const QString &heading) {
        return help.section(QStringLiteral("\n\n") + heading + QStringLiteral(":\n"), 1, 1)
            .section(QStringLiteral("\n\n"), 0, 0);
    };
    const QString exits = section(QStringLiteral("Exit status"));
    // Looks for each code at the start of a line, with two spaces on either side. The first line
    // needs startsWith() because the line break before it was cut off together with the heading.
    for (int code = 0; code <= 6; ++code)
        QVERIFY2(exits.contains(QStringLiteral("\n  %1  ").arg(code)) ||
                     exits.startsWith(QStringLiteral("  %1  ").arg(code)),
                 qPrintable(exits));
    const QString examples = section(QStringLiteral("Examples"));
    for (const char *example :
         {"velmara-sensor-gui --port /dev/ttyACM0\n",
          "velmara-sensor-gui --record --rate 1 --duration 3600 --celsius",
          "velmara-sensor-gui --record --low 1=95 --high 1=120 --on-alarm ", ".csv\n"})
        QVERIFY2(examples.contains(QLatin1String(example)), example);
    const QString files = section(QStringLiteral("Files"));
    QVERIFY2(files.contains(QStringLiteral("~/.config/Velmara/velmara-sensor-gui.conf")),
             qPrintable(files));
    QVERIFY2(files.contains(QStringLiteral("SECONDS_NAME.csv")), qPrintable(files));
    QVERIFY2(files.contains(QStringLiteral("SECONDS_NAME.events.csv")), qPrintable(files));
    // Every line fits a terminal of 80 columns.
    for (const QString &line : help.split(QLatin1Char('\n')))
        QVERIFY2(line.size() <= 80, qPrintable(line));
}

void TestCommandLine::missingDisplay_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QStringList>("environment"); // NAME=VALUE
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing set") << Args{} << QStringList{} << true;
    QTest::newRow("DISPLAY") << Args{} << QStringList{"DISPLAY=:0"} << false;
    // A variable that is set but empty counts as not set.
    QTest::newRow("empty DISPLAY") << Args{} << QStringList{"DISPLAY="} << true;
    QTest::newRow("Wayland") << Args{} << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
    // A platform chosen by name rules out the others: a running Wayland session does not help when
    // xcb is asked for.
    QTest::newRow("xcb asked for, only Wayland")
        << Args{} << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0"} << true;
    QTest::newRow("offscreen") << Args{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
    QTest::newRow("-platform offscreen")
        << Args{"-platform", "offscreen"} << QStringList{} << false;
    // The argument beats the variable: offscreen alone would need no display, but -platform xcb
    // does.
    QTest::newRow("-platform xcb over offscreen")
        << Args{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
    // The display may come from the arguments, so an empty environment is no proof that it is
    // missing.
    QTest::newRow("-display") << Args{"-display", ":1"} << QStringList{} << false;
    QTest::newRow("--platform=vnc") << Args{"--platform=vnc"} << QStringList{} << false;
}

void TestCommandLine::missingDisplay()
{
    QFETCH(Args, args);
    QFETCH(QStringList, environment);
    // Starts empty and does not inherit the variables of the test run, so the result is the same
    // on a desktop and on a machine without a display.
    QProcessEnvironment env;
    // Splits at the first equals sign only: "DISPLAY=:0" gives DISPLAY and ":0". "DISPLAY=" still
    // inserts the variable, with an empty value.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    const QString line = missing_display(Args{PROGRAM_NAME} + args, env);
    QFETCH(bool, missing);
    QCOMPARE(line.isEmpty(), !missing);
    // The line comes without a line break at its end; the rows of withoutDisplay_data() show that
    // the program prints one after it.
    if (missing)
        QCOMPARE(line, QStringLiteral("velmara-sensor-gui: no display to show the window on "
                                      "(DISPLAY is not set); 'velmara-sensor-gui --record' "
                                      "measures and logs without a window."));
}

void TestCommandLine::withoutDisplay_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("display"); // DISPLAY of the program; empty: none

    // Taken from the parser in this process, so the program must print exactly this text and
    // nothing around it.
    const QString usage = parse_command_line({PROGRAM_NAME, "--help"}).output;
    QTest::newRow("--help") << Args{"--help"} << 0 << usage << ""
                            << "";
    QTest::newRow("--version") << Args{"--version"} << 0
                               << "velmara-sensor-gui " + program_version() + "\n"
                               << ""
                               << "";
    QTest::newRow("unknown option")
        << Args{"--no-such-option"} << 2 << ""
        << "velmara-sensor-gui: unknown option --no-such-option.\n" + try_help() << "";
    // The answer is an absolute path next to the binary, whatever the working directory is. It
    // also shows that a resource query needs no display.
    QTest::newRow("resource query")
        << Args{"--resource-path", "Corvane-Logo.png"} << 0
        << QCoreApplication::applicationDirPath() + "/resources/Corvane-Logo.png\n"
        << ""
        << "";
    const QString record = QStringLiteral("'velmara-sensor-gui --record' measures and logs "
                                          "without a window.\n");
    const QString unset = "velmara-sensor-gui: no display to show the window on (DISPLAY is not "
                          "set); " +
                          record;
    QTest::newRow("a window") << Args{} << 2 << "" << unset << "";
#ifdef VELMARA_WITH_SIMULATOR
    QTest::newRow("a window with the simulated board")
        << Args{"--simulate"} << 2 << "" << unset << "";
#endif
    // DISPLAY is set, so missing_display() has nothing to object to; the failure shows only when
    // the display is tried. The row relies on no server running as :97.
    QTest::newRow("a display that is not there")
        << Args{} << 2 << ""
        << "velmara-sensor-gui: no display can be reached to show the window on "
           "(DISPLAY=:97); " +
               record
        << ":97";
}

// The real program, with no display of any kind and no platform chosen.
void TestCommandLine::withoutDisplay()
{
    QFETCH(Args, args);
    // The rest of the environment is kept, as the program may need PATH or library paths to start
    // at all.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM must go too: set to offscreen for a test run, it would let the window start
    // and the program would not end by itself.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QFETCH(QString, display);
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program(), args);
    // Fails both when the program cannot be started and when it is still running after 20 seconds,
    // as it would be if a window had opened.
    QVERIFY(process.waitForFinished(20000));
    // Checked before the exit code, which has no meaning after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QTEST(process.exitCode(), "exitCode");
    QTEST(QString::fromUtf8(process.readAllStandardOutput()), "out");
    // Compared exactly, so a stray warning from the toolkit on standard error fails the row.
    QTEST(QString::fromUtf8(process.readAllStandardError()), "err");
}

void TestCommandLine::failedWriteIsAnError_data()
{
    QTest::addColumn<Args>("args");
    QTest::newRow("--help") << Args{"--help"};
    QTest::newRow("--version") << Args{"--version"};
    // --port gives the listing a device that exists, so the row does not depend on what is plugged
    // in.
    QTest::newRow("--list-ports") << Args{"--list-ports", "--port", "/dev/null"};
}

// Output that cannot be written (a full disk) is no success: the exit status and a line on
// standard error say so.
void TestCommandLine::failedWriteIsAnError()
{
    QFETCH(Args, args);
    const QString full = QStringLiteral("/dev/full");
    // /dev/full can be opened, but each write to it fails as on a full disk. Not every system has
    // it, and there the test is skipped, not failed.
    if (!QFile::exists(full))
        QSKIP("needs /dev/full, a device that is always full");
    QProcess process;
    // Only standard output goes to the full device; standard error still comes back through the
    // pipe and can be read below. As output may be buffered, the error can show as late as the
    // flush, so the program has to check that too.
    process.setStandardOutputFile(full);
    process.start(program(), args);
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 1 sets a failed write apart from a usage error, which ends with 2.
    QCOMPARE(process.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(process.readAllStandardError());
    // The system's reason after the colon depends on platform and language, so only the start is
    // compared, along with the output being exactly one line.
    QVERIFY2(error.startsWith("velmara-sensor-gui: cannot write to standard output: ") &&
                 error.count('\n') == 1 && error.endsWith('\n'),
             qPrintable(error));
}

// Every option that --help shows is named in the README.
void TestCommandLine::readmeNamesEveryOption()
{
    QFile readme(QStringLiteral(VELMARA_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const QString help = parse_command_line({PROGRAM_NAME, "--help"}).output;
    // Needs two dashes and stops at the first character that is neither a lower-case letter nor a
    // dash, so "--port <DEVICE>" yields "--port". Options mentioned in the description or the
    // examples are found as well.
    const QRegularExpression option(QStringLiteral("--[a-z-]+"));
    int count = 0;
    for (const QRegularExpressionMatch &match : option.globalMatch(help)) {
        ++count;
        // Only the opening backtick is required, so the README may put a value after the option
        // inside the same code span.
        QVERIFY2(text.contains("`" + match.captured()), qPrintable(match.captured()));
    }
    // Without this the test would pass on an empty help text, where the loop finds nothing to
    // check.
    QVERIFY(count >= 3);
}

// Creates an application object without a GUI, so the tests themselves run without a display. The
// .moc file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
