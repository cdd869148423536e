// The benchmark's tables: the figures collected from a run and the rows that print them.
#include "bench_table.h"

#include <fstream>
#include <unistd.h>

// Collects benchmark medians from Google Benchmark and prints them as rows of a Markdown table.
// ReportRuns() files each median under its benchmark's name, drawingName() builds the same kind of
// key, and lookUp() turns a name that was not collected into an empty optional. The row functions
// then judge each value against its limit, or print "not run" for a benchmark with no value.
std::string drawingName(const char *figure, SignalShape shape)
{
    return std::string(figure) + "/" + shape_key(shape);
}

void Collector::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        // Median aggregates exist only when a benchmark is repeated, so one run without
        // repetitions leaves both maps empty. The base class is not called, and its usual lines
        // are not printed.
        if (run.aggregate_name != "median")
            continue;
        const std::string name = run.run_name.function_name;
        // The adjusted time is in the run's own unit and the multiplier is units per second:
        // 2,500,000 ns * 1e3 / 1e9 = 2.5 ms.
        median_ms[name] =
            run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1.0;
        const auto items = run.counters.find("items_per_second");
        if (items != run.counters.end())
            items_per_second[name] = items->second;
    }
}

long residentBytes()
{
    // The second field of statm is the resident size in pages.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void row(QTextStream &out, const QString &figure, const QString &result, const QString &target,
         bool met)
{
    out << "| " << figure << " | " << result << " | " << target << " | " << (met ? "yes" : "NO")
        << " |\n";
}

void benchmarkRow(QTextStream &out, const QString &figure, std::optional<double> value,
                  const std::function<QString(double)> &result, const QString &target,
                  const std::function<bool(double)> &met)
{
    if (!value) {
        out << "| " << figure << " | not run | " << target << " | - |\n";
        return;
    }
    row(out, figure, result(*value), target, met(*value));
}

std::optional<double> lookUp(const std::map<std::string, double> &figures, const char *name)
{
    const auto found = figures.find(name);
    return found == figures.end() ? std::nullopt : std::optional<double>(found->second);
}

QString limitsText(const std::array<double, 3> &limits)
{
    QStringList parts;
    for (const double limit : limits)
        parts << QString::number(limit);
    return QStringLiteral("median <= %1 ms").arg(parts.join(QStringLiteral(" / ")));
}

QString msText(double ms)
{
    // Fewer decimals as the value grows: 9.876 gives "9.88 ms", 45.67 gives "45.7 ms", 123.4 gives
    // "123 ms".
    return QStringLiteral("%1 ms").arg(ms, 0, 'f', ms < 10 ? 2 : ms < 100 ? 1 : 0);
}

void drawingRow(QTextStream &out, const DrawingFigure &figure,
                const std::map<std::string, double> &medians, const QString &extra)
{
    out << "| " << figure.label << extra;
    bool met = true;
    bool any = false;
    for (std::size_t i = 0; i < all_signal_shapes.size(); ++i) {
        const auto value = lookUp(medians, drawingName(figure.name, all_signal_shapes[i]).c_str());
        if (!value) {
            out << " | not run";
            // One missing shape rules out "yes"; only a row with no values at all ends in "-".
            met = false;
            continue;
        }
        any = true;
        out << " | " << msText(*value);
        met = met && *value <= figure.limits_ms[i];
    }
    out << " | " << limitsText(figure.limits_ms) << " | "
        << (!any  ? "-"
            : met ? "yes"
                  : "NO")
        << " |\n";
}
