#pragma once

#include "sample_row.h"

#include <QString>
#include <QStringList>

#include <deque>

// Writing the auto-save log and the data export. Each call opens the file, writes and closes
// it again, so nothing stays open between events and other programs can read the log.

struct FileResult
{
    bool ok = true;
    QString error; // the operating system's text for the failure
};

// How a failure to create the auto-save log is reported.
enum class LogFailure { PermissionDenied, BadFileName, Other };
LogFailure classify_log_failure(const QString &error);

// Creates (or empties) the log and writes its header row.
FileResult create_log(const QString &path, const QStringList &header);

// Appends one row to the log, creating the file when it is missing.
FileResult append_log_row(const QString &path, const SampleRow &row);

// Writes the header and every row; rows are formatted in large blocks.
FileResult write_export(const QString &path, const QStringList &header,
                        const std::deque<SampleRow> &rows);
