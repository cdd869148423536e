// What 10,000 markers add to opening a run.
#include "markers_open.h"

#include "app_bench.h"
#include "core/csv_text.h"
#include "core/data_files.h"
#include "core/markers_file.h"
#include "figure.h"
#include "run_markers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <qcustomplot.h>

#include <string>

namespace {

// Times how long one window takes to open and draw a run, with and without markers beside it.
// measure_markers_open writes one CSV file, copies it and puts the markers next to the copy. It
// then opens the two in turn with openMs and reports the median of each. The files must be
// complete before the first timing, and a failure while preparing them returns the result with its
// zeros.
constexpr int ROWS = 86'400;
constexpr int MARKERS = 10'000;
constexpr int ROUNDS = 7;

bool writeRun(const QString &path)
{
    const std::vector<QList<qint64>> counts = shape_counts(SignalShape::Jitter, ROWS);
    std::string text = "time,rel_time,PTS 1_res,PTS 2_res,PTS 3_res,PTS 4_res\r\n";
    const qint64 start = local_time_now_us();
    for (int r = 0; r < ROWS; ++r) {
        SampleRow row{start + qint64(r) * 1000000, double(r), {}};
        for (std::size_t c = 0; c < 4; ++c)
            row.values[c] = 100.0 + 0.1 * double(counts[std::size_t(r)][qsizetype(c)]);
        append_sample_row(text, row);
    }
    // The local QFile closes on return, so the whole text is on hand when the caller copies the
    // file.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

bool writeMarkers(const QString &path, qint64 start)
{
    std::vector<Marker> markers;
    for (int m = 0; m < MARKERS; ++m) {
        // Spreads the markers evenly: 86,400 / 10,000 puts them 8.64 s apart, the last at
        // 86,391.36 s, still inside the run.
        const double elapsed = double(m) * ROWS / MARKERS;
        markers.push_back({start + qint64(elapsed * 1e6), elapsed,
                           QStringLiteral("marker %1, \"step\" %2").arg(m).arg(m % 7)});
    }
    return append_markers(path, markers).ok;
}

double openMs(UsbDemo &demo, const QString &path)
{
    bool opened = false;
    // Connected before the open, so that a signal sent during open_data itself is not missed.
    const QMetaObject::Connection done =
        QObject::connect(&demo, &UsbDemo::dataOpened, [&opened] { opened = true; });
    QElapsedTimer timer;
    timer.start();
    const bool ok = demo.open_data(path) && wait_until([&opened] { return opened; }, 600000);
    // Draws at once instead of queueing the repaint, so that the drawing falls inside the timed
    // span.
    demo.fig->replot(QCustomPlot::rpImmediateRefresh);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    // The lambda refers to the local `opened`, so the connection must not outlive this call.
    QObject::disconnect(done);
    return ok ? ms : -1;
}

} // namespace

MarkersOpenResult measure_markers_open(AppBench &app)
{
    MarkersOpenResult result;
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.csv"));
    const QString marked = dir.filePath(QStringLiteral("marked.csv"));
    if (!writeRun(plain) || !QFile::copy(plain, marked))
        return result;
    // writeRun takes its start from the clock and does not return it, so the markers get theirs
    // from the first row read back.
    const DataFileRead read = read_data_file(marked);
    if (!read.ok || !writeMarkers(markers_path(marked), read.contents.rows.front().local_time_us))
        return result;
    UsbDemo &d = *app.demo;
    std::vector<double> with;
    std::vector<double> without;
    // Each file once first, so that both are in the page cache alike.
    openMs(d, plain);
    openMs(d, marked);
    for (int round = 0; round < ROUNDS; ++round) {
        // Alternating the files spreads a slow drift of the machine over both medians.
        without.push_back(openMs(d, plain));
        with.push_back(openMs(d, marked));
        result.markers = int(d.run_markers->markers().size());
    }
    result.with_ms = quantile(with, 0.5);
    result.without_ms = quantile(without, 0.5);
    return result;
}
