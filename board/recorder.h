#pragma once

#include "core/command_line.h"

#include <QStringList>

class QSettings;

// How a recording ends, as the program's exit code.
enum RecordExit : int {
    RECORD_DONE = 0,            // stopped by a signal or --duration; every reading written
    RECORD_NO_BOARD = 3,        // no port answered as the board
    RECORD_NO_LOG = 4,          // the log could not be created, or a row not appended
    RECORD_BOARD_LOST = 5,      // the board stopped answering; the rows so far are kept
    RECORD_BAD_CALIBRATION = 6, // --celsius with calibration values the conversion cannot use
};

// A measurement with no window, in the running QCoreApplication: the board found through the
// same discovery and board thread as the window's Start, one reading per period on the same
// drift-free grid, each appended to the same auto-save log. Messages go to standard error; it
// ends on SIGINT, SIGTERM or the end of the duration. `given_ports` ("DEVICE - description")
// are probed after the remembered port and before the platform's ports; `settings` keeps the
// port that answered.
int record(const RecordRequest &request, const QStringList &given_ports, QSettings &settings);
