#pragma once

#include <QString>
#include <QStringList>

// Module constants of the application, shared by the controller and its helpers.

inline const QString PANTONE541 = QStringLiteral("#003f72");
inline const QString LIGHT_BLUE = QStringLiteral("#ced9e7");
inline const QString DARK_GRAY = QStringLiteral("#58585A");
inline const QString MAGENTA = QStringLiteral("#880058");
inline const QString YELLOW = QStringLiteral("#E7B24C");
// A channel in alarm: its read-out, its legend entry and the reasons a limit is refused.
inline const QString ALARM_RED = QStringLiteral("#C8102E");

inline const QString OHM = QStringLiteral("\u2126");
inline const QString DEGREE = QStringLiteral("\u00b0C");
inline const QString TM = QStringLiteral("\u00ae");
inline const QString BULLET = QStringLiteral("\u2022");

// The board's whole reply to "LED ON": echo, CR LF, status line, CR LF CR LF.
inline const QString LED_ON_RET = QStringLiteral("LED ON\r\r\nLED is ON\r\n\r\n");

inline constexpr int SKIP_INDEX = 0;
inline constexpr int MAX_X = 300;
inline constexpr int MAX_GRAPH = 4 * MAX_X;

inline const QStringList linestyles{QStringLiteral("Solid"), QStringLiteral("Dotted"),
                                    QStringLiteral("Dashed"), QStringLiteral("Dashdot")};
inline const QStringList markers{QStringLiteral("None"),     QStringLiteral("Point"),
                                 QStringLiteral("Circle"),   QStringLiteral("Square"),
                                 QStringLiteral("Triangle"), QStringLiteral("Plus"),
                                 QStringLiteral("X")};

inline const QString APP_TITLE =
    QStringLiteral("Velmara") + TM + QStringLiteral(" Sensor USB Interface");

// Start-up values of the settings; Reset to Default brings back the same ones.
inline const QString DEFAULT_RATE = QStringLiteral("0.25");
inline const QString DEFAULT_MAX_X = QStringLiteral("60");
inline const QString DEFAULT_MIN_Y = QStringLiteral("90.0");
inline const QString DEFAULT_MAX_Y = QStringLiteral("200.0");
inline const QString DEFAULT_FILE_NAME = QStringLiteral("PTS_Data");
inline const QStringList DEFAULT_NAMES{QStringLiteral("PTS 1"), QStringLiteral("PTS 2"),
                                       QStringLiteral("PTS 3"), QStringLiteral("PTS 4")};
inline const QStringList DEFAULT_COLORS{PANTONE541, DARK_GRAY, MAGENTA, YELLOW};
inline const QString DEFAULT_MARKER = QStringLiteral("None");
inline const QString DEFAULT_STYLE = QStringLiteral("solid");
inline const QString DEFAULT_GRID_LINE = QStringLiteral("solid");
inline const QString DEFAULT_GRID_VIEW = QStringLiteral("both");
// Whether View, Statistics was on, remembered from one launch to the next.
inline const QString STATISTICS_KEY = QStringLiteral("view/statistics");

// Menu entries, whose labels are also their identifiers: the blanks line up the shortcuts.
inline const QString OPEN_DATA_ENTRY = QStringLiteral("Open Data...         Ctrl+o");
inline const QString RESET_ENTRY = QStringLiteral("Reset                      Ctrl+r");
inline const QString SAVE_DATA_ENTRY = QStringLiteral("Save Data As...      Ctrl+s");
inline const QString SAVE_FIGURE_ENTRY = QStringLiteral("Save Figure As...   Ctrl+Shift+s");
inline const QString EXIT_ENTRY = QStringLiteral("Exit                         Alt+F4");
inline const QString GRIDLINES_ENTRY = QStringLiteral("Show Gridlines...");
inline const QString BACKGROUND_ENTRY = QStringLiteral("Set Plot Background Color...");
inline const QString DEFAULT_ENTRY = QStringLiteral("Reset to Default                      Ctrl+d");
inline const QString STATISTICS_ENTRY = QStringLiteral("Statistics");
inline const QString CLOCK_TIME_ENTRY = QStringLiteral("Clock Time");
inline const QString PUBLISH_ENTRY = QStringLiteral("Publish to Broker...");
inline const QString WATCH_ENTRY = QStringLiteral("Watch a Board on a Broker...");
inline const QString HELP_ENTRY = QStringLiteral("Help       Ctrl+h");
