// velmara-soak: a long run at the fastest period against the simulated board with occasional
// short replies, then checks that nothing was lost: rows in the log = rows in memory = whole
// replies the board sent; times strictly increasing; memory grown only by the rows held.
#include "app_bench.h"
#include "core/csv_text.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <fstream>
#include <unistd.h>

namespace {

// Runs the application against a simulated board for the chosen minutes, then compares what the
// board sent, what memory holds and what the log holds. Resident memory is sampled after a warm-up
// and again at the end, so only the growth between them is judged. The process exits with 0 when
// every check holds and with 1 when one fails or the run does not start.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The kernel gives these fields in pages, total size first and resident size second, hence the
    // product with the page size.
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Waits inside an event loop instead of sleeping, so that timers and signals on this thread go on
// working during the run.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &loop,
                       &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    // QApplication picks its platform when it is constructed, so the default must be set before
    // it. A platform the user has chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({{"minutes", "Length of the run.", "M", "10"},
                       {"truncate-every", "Every N-th reply is cut short.", "N", "37"},
                       {"no-memory-check", "Skip the resident-memory check (sanitizer builds)."}});
    parser.process(app);
    const double minutes = parser.value("minutes").toDouble();
    QTextStream out(stdout);

    sim::BoardConfig config;
    config.faults.truncate_every = parser.value("truncate-every").toInt();
    AppBench bench(config);
    UsbDemo &d = *bench.demo;
    QTemporaryDir dir;
    d.sav_directory.set(dir.path());
    d.rate.set(QStringLiteral("0.1"));
    bench.start();
    if (!d.collecting) {
        out << "the run did not start\n";
        return 1;
    }

    // Memory after a warm-up (the display buffer is full after 120 s at 0.1 s).
    const double warmup = std::min(150.0, minutes * 60 * 0.25);
    // The warm-up is a quarter of the run, capped at 150 s: 10 minutes give 150 s, 2 minutes give
    // 30 s.
    runFor(warmup);
    const long rssAfterWarmup = residentBytes();
    const std::size_t rowsAfterWarmup = d.output().size();
    runFor(minutes * 60 - warmup);
    // Sampled before the stop, so that whatever stopping allocates or frees does not count as
    // growth.
    const long rssAtEnd = residentBytes();
    bench.stop();

    QFile log(d.file);
    log.open(QIODevice::ReadOnly);
    // One line end belongs to the header. A log that cannot be opened reads as empty and gives -1,
    // which no row count in memory can equal.
    const qsizetype logRows = log.readAll().count("\r\n") - 1;
    bool increasing = true;
    // Each row is compared with the one before it on both clocks; two equal times already fail the
    // check.
    for (std::size_t i = 1; i < d.output().size(); ++i)
        increasing = increasing && d.output()[i].local_time_us > d.output()[i - 1].local_time_us &&
                     d.output()[i].elapsed > d.output()[i - 1].elapsed;

    const qsizetype memoryRows = static_cast<qsizetype>(d.output().size());
    const int goodReads = bench.board.goodTemperatureReads();
    // Used for the printout only; the 1 avoids a division by zero when no row came after the
    // warm-up.
    const double grownPerRow = static_cast<double>(rssAtEnd - rssAfterWarmup) /
                               std::max<double>(1, double(d.output().size() - rowsAfterWarmup));
    // The allowance grows with the rows: 4,500 rows since the warm-up allow 288,000 + 4,194,304 =
    // 4,482,304 bytes.
    const bool memoryOk =
        parser.isSet("no-memory-check") ||
        rssAtEnd - rssAfterWarmup <=
            static_cast<long>(d.output().size() - rowsAfterWarmup) * 64 + (4 << 20);

    out << "soak: " << minutes << " min at 0.1 s, every " << config.faults.truncate_every
        << "th reply cut short\n"
        << "  temperature reads sent:  " << bench.board.temperatureReads() << "\n"
        << "  whole replies (good):    " << goodReads << "\n"
        << "  rows in memory:          " << memoryRows << "\n"
        << "  rows in the log:         " << logRows << "\n"
        << "  times strictly rising:   " << (increasing ? "yes" : "NO") << "\n";
    if (parser.isSet("no-memory-check"))
        out << "  resident memory:         not checked (the sanitizers keep freed memory)\n";
    else
        out << "  resident memory:         " << rssAfterWarmup / 1024 << " KiB after warm-up, "
            << rssAtEnd / 1024 << " KiB at the end (" << grownPerRow
            << " bytes per row since; allowed: 64 per row and 4 MiB)\n";
    // The log is compared with memory and memory with the board, so all three counts must agree.
    const bool ok = memoryRows == goodReads && logRows == memoryRows && increasing && memoryOk;
    out << (ok ? "soak: nothing lost\n" : "soak: FAILED\n");
    return ok ? 0 : 1;
}
