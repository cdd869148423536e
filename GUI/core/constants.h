#pragma once

#include <QString>
#include <QStringList>

// Module constants of the application, shared by the controller and its helpers.

inline const QString PANTONE541 = QStringLiteral("#003f72");
inline const QString LIGHT_BLUE = QStringLiteral("#ced9e7");
inline const QString DARK_GRAY = QStringLiteral("#58585A");
inline const QString MAGENTA = QStringLiteral("#880058");
inline const QString YELLOW = QStringLiteral("#E7B24C");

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
