#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

// The signals every drawing benchmark runs on. A real board's converter never gives the same
// count twice, and a curve that zig-zags costs a plot far more than a straight line does.
enum class SignalShape {
    Constant, // the same four counts on every read: straight lines, the cheapest case
    Jitter,   // the simulated board's slow curves with up to 3 counts of jitter either way
    Noise,    // white noise over the whole converter range: every segment spans the axis
};

inline constexpr std::array<SignalShape, 3> all_signal_shapes{
    SignalShape::Constant, SignalShape::Jitter, SignalShape::Noise};

// "constant", "jitter", "noise": for benchmark names.
const char *shape_key(SignalShape shape);
// The column heading of the shape in the table.
QString shape_heading(SignalShape shape);

// The counts of `rows` readings 0.1 s apart; the same rows at every call.
std::vector<QList<qint64>> shape_counts(SignalShape shape, int rows);

// Writes "time,v1,v2,v3,v4" per row, the values in ohms as the window plots them, rows 0.1 s
// apart: the points the matplotlib peer draws. False when the file cannot be written.
bool write_shape_points(const QString &path, const std::vector<QList<qint64>> &counts);
