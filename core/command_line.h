#pragma once

#include "broker_address.h"
#include "limits.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// A measurement with no window (--record): what to sample, for how long, and where the log goes.
struct RecordRequest
{
    double period = 0.25;           // --rate, limited as the window's rate entry limits it
    std::optional<double> duration; // --duration in seconds; none: until stopped
    bool celsius = false;           // --celsius: rows in degrees instead of ohms
    QString directory;              // --dir; the working directory when not given
    QString name;                   // --name, the log's file name after its start time
    bool resume = false;            // --resume: a lost board is waited for, not the end
    Limits limits;                  // --low, --high, --hysteresis, --alarm-delay
    QString on_alarm; // --on-alarm: the program run for each alarm event, by its absolute path
    std::optional<BrokerOptions> broker; // --mqtt and its options: every row published there
};

// The program's name on the command line, and its version.
inline const QString PROGRAM_NAME = QStringLiteral("velmara-sensor-gui");
QString program_version();

// What the command line asks for. Parsed before any window exists, so that --help, --version
// and a wrong option work without a display. When `exit_code` is set the program prints
// `output` (on standard error when `output_is_error`: a usage error, which starts with the
// program's name) and ends with that code.
struct CommandLine
{
    std::optional<int> exit_code;
    QString output;
    bool output_is_error = false;

    QStringList ports;                   // --port DEVICE, in the order given
    QString file;                        // a saved run to open at start
    bool list_ports = false;             // --list-ports: the serial ports, then the end
    bool probe = false;                  // --probe: ask each listed port for the board
    bool simulate = false;               // --simulate (only where the simulated board is built)
    std::optional<RecordRequest> record; // --record and its options
    std::optional<WatchTarget> watch;    // --watch URL: a board's run followed through a broker
    QStringList resource_queries; // --resource-path NAME (hidden): where a data file is found
    QStringList notes; // lines for standard error before anything starts: values adjusted
};

// `arguments` as main() receives them, the program itself first. The GUI toolkit's own
// options (-platform, -style, ...) are accepted and left to the toolkit.
CommandLine parse_command_line(const QStringList &arguments);

// The line after a usage error that points to --help.
QString try_help();

// Why a window could not be shown, before the toolkit tries and aborts: empty when a display
// looks reachable (or the chosen platform needs none). `arguments` as for parse_command_line.
QString missing_display(const QStringList &arguments, const QProcessEnvironment &environment);
