#pragma once

#include "core/command_line.h"
#include "core/exit_codes.h"

#include <QStringList>

class QSettings;

// A measurement with no window, in the running QCoreApplication: the board found through the
// same discovery and board thread as the window's Start, one reading per period on the same
// drift-free grid, each appended to the same auto-save log. Messages go to standard error; it
// ends on SIGINT, SIGTERM, SIGHUP or the end of the duration. `given_ports` ("DEVICE -
// description") are probed after the remembered port and before the platform's ports; `settings`
// keeps the port that answered.
int record(const RecordRequest &request, const QStringList &given_ports, QSettings &settings);
