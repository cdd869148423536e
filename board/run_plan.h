#pragma once

#include "board_sampler.h"
#include "core/sample_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace usb_d {
class UsbDemoBoard;
}

// What a run starts from, the same for a window's run and a recording without a window: its
// sampling period, its unit and the calibration the board gave at its start. Every reading of
// the run becomes a row through it.
struct RunPlan
{
    double period = 0.25;
    bool celsius = false;
    std::optional<QStringList> calibration;

    // The unit of the run's rows as the log's header names it: "celsius" or "ohms".
    QString unit_name() const;
    // Why the run cannot turn counts into its unit (a run in °C needs calibration values the
    // conversion can use); nothing when it can.
    std::optional<QString> calibration_problem() const;
    // The row a reading's four counts make, in the run's unit. Throws what the conversion
    // throws for a calibration it cannot use.
    SampleRow row(const QList<qint64> &counts, double elapsed, qint64 wall_us) const;
    // The sampler's run `id`: its grid starts at `origin`, each reading is one exchange with
    // `board`, and the slow blinking follows the first.
    BoardSampler::Run sampling(quint64 id, double origin,
                               const std::unique_ptr<usb_d::UsbDemoBoard> &board) const;
};
