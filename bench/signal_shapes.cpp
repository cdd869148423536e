// The signals the drawing benchmarks run on, and the file that hands the same points to the peer.
#include "signal_shapes.h"

#include "sim/firmware_model.h"
#include "usb_d/utils.h"

#include <QFile>
#include <QTextStream>

#include <random>

// Turns a SignalShape into its names, into rows of four counts, and into a text file of the
// converted values. shape_counts makes the rows, and write_shape_points takes such rows and
// numbers their times from zero. No state is kept between calls.
const char *shape_key(SignalShape shape)
{
    switch (shape) {
    case SignalShape::Constant:
        return "constant";
    case SignalShape::Jitter:
        return "jitter";
    case SignalShape::Noise:
        return "noise";
    }
    return "";
}

QString shape_heading(SignalShape shape)
{
    switch (shape) {
    case SignalShape::Constant:
        return QStringLiteral("constant counts");
    case SignalShape::Jitter:
        return QStringLiteral("±3 counts of jitter");
    case SignalShape::Noise:
        return QStringLiteral("white noise");
    }
    return {};
}

std::vector<QList<qint64>> shape_counts(SignalShape shape, int rows)
{
    std::vector<QList<qint64>> counts;
    counts.reserve(static_cast<std::size_t>(rows));
    sim::BoardConfig config;
    config.jitter_counts = 3;
    // The board model and the generator are made anew in each call, the generator with a fixed
    // seed, so one call cannot shift the rows of the next.
    sim::FirmwareModel board(config);
    std::mt19937 random(2026);
    // Both bounds are included: 1,024 possible counts.
    std::uniform_int_distribution<int> anywhere(0, 1023);
    for (int i = 0; i < rows; ++i) {
        switch (shape) {
        case SignalShape::Constant:
            counts.push_back({512, 500, 520, 530});
            break;
        case SignalShape::Jitter: {
            // The model is asked by time in seconds: row 25 is read at 2.5 s.
            const std::array<int, 4> c = board.countsAt(i * 0.1);
            counts.push_back({c[0], c[1], c[2], c[3]});
            break;
        }
        case SignalShape::Noise:
            // Braces evaluate from left to right, so the draws reach the channels in a fixed
            // order.
            counts.push_back(
                {anywhere(random), anywhere(random), anywhere(random), anywhere(random)});
            break;
        }
    }
    return counts;
}

bool write_shape_points(const QString &path, const std::vector<QList<qint64>> &counts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&file);
    // 17 significant digits let a double be read back exactly; the stream's default of 6 would
    // round the points.
    out.setRealNumberPrecision(17);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        out << static_cast<double>(i) * 0.1;
        for (const double value : usb_d::convert_adc_count(counts[i]))
            out << ',' << value;
        out << '\n';
    }
    // Empties the stream's buffer before the check, so that a write failing only now is still
    // seen.
    out.flush();
    return file.error() == QFile::NoError;
}
