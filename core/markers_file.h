#pragma once

#include "data_files.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Markers on a run: a moment of it with a note the user typed, kept beside the run's log in
// LOG_NAME.markers.csv (time, elapsed, note), one row appended per marker as it is made.

struct Marker
{
    qint64 local_time_us = 0; // local wall time, as SampleRow keeps it
    double elapsed = 0.0;     // seconds since the run's origin, as the log's rows count them
    QString note;             // plain text: commas, quotes and line breaks included

    bool operator==(const Marker &) const = default;
};

// The note of a marker asked for by a signal, with no one to type one.
inline const QString SIGNAL_MARKER_NOTE = QStringLiteral("marker");

// The markers file of a log (or of any data file opened as a run).
QString markers_path(const QString &log_path);
QStringList markers_header();
// A marker's fields: the time in the log's form, the elapsed seconds as the log writes them,
// and the note.
QStringList marker_fields(const Marker &marker);

// Appends `markers` to the file, writing the header first when the file is new.
FileResult append_markers(const QString &path, const std::vector<Marker> &markers);

struct MarkersRead
{
    std::vector<Marker> markers; // the rows that are whole markers, in the file's order
    int bad_lines = 0;           // rows (a wrong header included) that are not
    int first_bad_line = 0;      // counted from 1; 0 when every row was read
    QString error;               // the file exists and cannot be read
};

// Reads a markers file; a missing file has no markers and no fault. A row that is not a marker
// is counted and passed over; a quoting fault ends the read there, keeping the rows before it.
MarkersRead read_markers(const QString &path);

// What the status line says of a markers file with faults: "NAME: 2 lines could not be read
// (the first is line 5); 8 markers shown."; empty when there is nothing to say.
QString markers_fault_text(const QString &file_name, const MarkersRead &read);
