#pragma once

#include <QString>

// Full path of a data file: the resources folder beside the program, then the installed data
// folder, then the working directory (the last one is returned even when the file is missing).
QString resource_path(const QString &relative_path);
