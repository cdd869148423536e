// The display buffer: its seed row, its roll, and its columns converted between units.
#include "display_buffer.h"

// Keeps the plotted rows as parallel lists, one of times and one per value column, which must stay
// equally long so that an index means the same row in each. Seeding resets them to a single row,
// pushing rolls them once max_graph is reached, and conversion works on a copy, leaving the buffer
// itself as it was.
bool push_display_row(QList<double> &t, QList<QList<double>> &pix_res, double elapsed,
                      const QList<double> &plotted, int max_graph)
{
    const bool full = t.size() >= max_graph;
    if (full)
        t.removeFirst();
    t.append(elapsed);
    for (qsizetype c = 0; c < pix_res.size(); ++c) {
        if (full)
            pix_res[c].removeFirst();
        // When `plotted` is shorter than the columns, value() gives 0.0, so each column still
        // grows together with `t`.
        pix_res[c].append(plotted.value(c));
    }
    return full;
}

void seed_display_buffer(QList<double> &t, QList<QList<double>> &pix_res, int columns)
{
    t = {0.0};
    pix_res = QList<QList<double>>(columns, QList<double>{0.0});
}

QList<QList<double>> convert_display_columns(const QList<QList<double>> &columns,
                                             const QList<int> &channels,
                                             const usb_d::CalibrationPairs &pairs, bool to_celsius)
{
    QList<QList<double>> converted = columns;
    for (qsizetype c = 0; c < converted.size() && c < channels.size(); ++c) {
        const int channel = channels[c];
        for (double &value : converted[c])
            value = to_celsius ? usb_d::resistance_to_temperature(value, pairs, channel)
                               : usb_d::temperature_to_resistance(value, pairs, channel);
    }
    return converted;
}
