#pragma once

#include "usb_d/utils.h"

#include <QList>

// Adds one row to the display buffer (times `t`, one value column per channel in `pix_res`).
// When it already holds `max_graph` rows, the oldest row is dropped first, so the new row is
// always last. Returns whether the oldest row was dropped.
bool push_display_row(QList<double> &t, QList<QList<double>> &pix_res, double elapsed,
                      const QList<double> &plotted, int max_graph);

// The seed row: time 0 and a zero in each of `columns` columns. It was never measured: it keeps
// the buffer's row count (and so the rolling window) but is never drawn nor scaled to.
void seed_display_buffer(QList<double> &t, QList<QList<double>> &pix_res, int columns);

// The display buffer's value columns in the other unit: column c with the calibration pair of
// channel channels[c], to temperature or back to resistance.
QList<QList<double>> convert_display_columns(const QList<QList<double>> &columns,
                                             const QList<int> &channels,
                                             const usb_d::CalibrationPairs &pairs, bool to_celsius);
