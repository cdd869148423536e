#pragma once

#include "core/csv_text.h"
#include "core/data_files.h"

#include <QStringList>

// A data file's read as lines of text: the refusal with its line, or the unit, the names and
// every row, each number in its shortest exact form. Two reads are the same when these are.
inline QStringList described(const DataFileRead &read)
{
    if (!read.ok)
        return {QStringLiteral("refused at line %1: %2").arg(read.line).arg(read.error)};
    QStringList lines{read.contents.last_data + QLatin1Char(' ') +
                      read.contents.names.join(QLatin1Char('|'))};
    for (const SampleRow &row : read.contents.rows) {
        std::string line = format_timestamp(row.local_time_us);
        for (const double value :
             {row.elapsed, row.values[0], row.values[1], row.values[2], row.values[3]})
            line += ' ' + format_number(value);
        lines << QString::fromStdString(line);
    }
    return lines;
}
