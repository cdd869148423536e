#pragma once

#include "signal_shapes.h"

#include <QString>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Google Benchmark's medians (ms) and item rates, by benchmark name.
struct Collector : benchmark::ConsoleReporter
{
    std::map<std::string, double> median_ms;
    std::map<std::string, double> items_per_second;
    void ReportRuns(const std::vector<Run> &runs) override;
};

// The process's resident memory now.
long residentBytes();

// "FIGURE/SHAPE": the name of a drawing benchmark on one signal.
std::string drawingName(const char *figure, SignalShape shape);

void row(QTextStream &out, const QString &figure, const QString &result, const QString &target,
         bool met);
// A row for a benchmark's figure; one the run skipped (a filter) says so and is never met.
void benchmarkRow(QTextStream &out, const QString &figure, std::optional<double> value,
                  const std::function<QString(double)> &result, const QString &target,
                  const std::function<bool(double)> &met);
std::optional<double> lookUp(const std::map<std::string, double> &figures, const char *name);

// The drawing figures, each measured on every signal shape: benchmark name, the table's
// wording, and the most each shape may take (ms).
struct DrawingFigure
{
    const char *name;
    const char *label;
    std::array<double, 3> limits_ms;
};

QString limitsText(const std::array<double, 3> &limits);
QString msText(double ms);
// A row of the drawing table: the figure on each signal shape, each against its own limit.
void drawingRow(QTextStream &out, const DrawingFigure &figure,
                const std::map<std::string, double> &medians, const QString &extra = {});
