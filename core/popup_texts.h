#pragma once

#include <QString>
#include <QStringList>

// A popup's title and message, exactly as the window shows them.
struct PopupText
{
    QString title;
    QString message;
};

// Every popup title, and every whole popup, written once: the window, the recording's messages
// and the tests all read them here.
inline const QString DEVICE_CONNECTION_ERROR = QStringLiteral("Device Connection Error");
inline const QString ERROR_TITLE = QStringLiteral("Error");
inline const QString ACTIVE_PTS_ERROR = QStringLiteral("Active PTS Error");
inline const QString DATA_COLLECTION_ERROR = QStringLiteral("Data Collection Error");
inline const QString CUSTOM_Y_RANGE_ERROR = QStringLiteral("Custom Y-Range Error");
inline const QString VALUE_ERROR = QStringLiteral("Value Error");
inline const QString PERMISSIONS_ERROR = QStringLiteral("Permissions Error");
inline const QString FILE_NAME_ERROR = QStringLiteral("File Name Error");
inline const QString AUTO_SAVE_ERROR = QStringLiteral("Auto Save Error");
inline const QString SAVE_DATA_ERROR = QStringLiteral("Save Data Error");
inline const QString SAVE_FIGURE_ERROR = QStringLiteral("Save Figure Error");
inline const QString OPEN_DATA_ERROR = QStringLiteral("Open Data Error");
inline const QString WATCH_ERROR_TITLE = QStringLiteral("Watch Error");

inline const PopupText DEVICE_NOT_DETECTED{
    DEVICE_CONNECTION_ERROR, QStringLiteral("Cannot connect to device. Device not detected.")};
inline const PopupText COMMUNICATION_FAILED{ERROR_TITLE,
                                            QStringLiteral("Error communicating with device.")};
inline const PopupText NO_ACTIVE_PTS{ACTIVE_PTS_ERROR,
                                     QStringLiteral("Please select a PTS to evaluate.")};
inline const PopupText MEASUREMENT_FAILED{
    DATA_COLLECTION_ERROR, QStringLiteral("Unexpected error when taking measurement.")};
inline const PopupText Y_RANGE_EQUAL{CUSTOM_Y_RANGE_ERROR,
                                     QStringLiteral("Y-Axis range values cannot be equal.")};
inline const PopupText Y_RANGE_REVERSED{
    CUSTOM_Y_RANGE_ERROR, QStringLiteral("Minimum Y-Axis value must be less than Maximum.")};
inline const PopupText ROLLING_WINDOW_TOO_SHORT{
    VALUE_ERROR, QStringLiteral("Max rolling window time must be greater than the data rate.")};
inline const PopupText DIRECTORY_NOT_WRITABLE{
    PERMISSIONS_ERROR, QStringLiteral("Write permissions denied in selected directory.")};
// A board is watched only while the window shows no run of its own.
inline const PopupText WATCH_ERROR{WATCH_ERROR_TITLE,
                                   QStringLiteral("Stop the run before watching a board.")};
inline const PopupText INVALID_FILE_NAME{FILE_NAME_ERROR,
                                         QStringLiteral("Invalid character in file name.")};

// No board answered, and these ports (as a search names them) are held by another program: the
// likeliest reason of all.
inline PopupText port_in_use(const QStringList &ports)
{
    return {DEVICE_CONNECTION_ERROR,
            QStringLiteral("Cannot connect to device: in use by another program (%1).")
                .arg(ports.join(QStringLiteral(", ")))};
}

// Open Data while a run goes on: the shown run is the live one, so the file waits.
inline PopupText open_during_run(const QString &file_name)
{
    return {OPEN_DATA_ERROR, QStringLiteral("Stop the run before opening %1.").arg(file_name)};
}
