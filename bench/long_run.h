#pragma once

#include "app_bench.h"
#include "bench_table.h"

#include <QTextStream>

// A day's run at 0.1 s: 864,000 rows.
inline constexpr int day_rows = 864'000;

// Whole Run and the run summary: the benchmarks, registered with the others.
void register_long_run_benchmarks(AppBench &app);
// Their tables, after the benchmarks have run; the Open Data rows run the program again (the
// --open-long-run mode) so that its memory is that of a fresh window.
void print_long_run_tables(QTextStream &out, const Collector &collector, AppBench &app,
                           double bytes_per_row);
// --open-long-run PATH: opens PATH in this fresh window and prints the milliseconds to the first
// frame of the whole run, the longest GUI-thread event meanwhile (ms) and the peak resident
// memory (MB).
int open_long_run(BenchApplication &app, AppBench &bench, const QString &path);
// Resident memory per row while `rows` rows go into a run's rows and its summary.
double bytes_per_row_with_summary(int rows);
