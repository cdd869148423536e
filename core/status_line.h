#pragma once

#include "missed_periods.h"

#include <QLocale>
#include <QString>

// The board's status between runs: "Board on PORT", or "Board lost on PORT" once a run lost it.
QString board_on_text(const QString &port);
QString board_lost_text(const QString &port);

// A count of rows in words: "1 row", "2 rows", the digits grouped as `locale` groups them (the C
// locale does not).
QString rows_text(long long rows, const QLocale &locale = QLocale::c());

// What the status line says about the data: where a run's rows go, or which file was opened.
struct DataStatus
{
    enum class Kind {
        None,     // nothing run or opened since the start or the last Reset
        Log,      // a run writing its auto-save log
        Unlogged, // a run with Auto Save Data off: its rows are in memory only
        Opened,   // a file opened with Open Data
        Watched,  // a board's run followed through a broker: `file` names the board
    };
    Kind kind = Kind::None;
    QString file;           // the log's or the opened file's name, without its folder
    long long rows = 0;     // in the log, in memory, or in the opened file
    bool simulated = false; // the run's board is the simulated one
    MissedPeriods missed;   // a run's periods that got no row
};

// In the user's locale unless told otherwise.
QString data_status_text(const DataStatus &status, const QLocale &locale = QLocale());
// What the status line's data text shows when pointed at: why periods were missed.
QString data_status_tooltip(const DataStatus &status);
