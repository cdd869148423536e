// A run's plan: its unit and calibration, the rows its readings make, and its sampling.
#include "run_plan.h"

#include "core/csv_text.h"
#include "usb_d/usb_demo_api.h"
#include "usb_d/utils.h"

// Holds a run's unit choice in one place. calibration_problem tries on four zeros the same
// usb_d::convert_res that row applies to readings, so a calibration it rejects shows up without a
// board exchange.
QString RunPlan::unit_name() const
{
    return celsius ? QStringLiteral("celsius") : QStringLiteral("ohms");
}

std::optional<QString> RunPlan::calibration_problem() const
{
    if (!celsius)
        return std::nullopt;
    try {
        usb_d::convert_res({0.0, 0.0, 0.0, 0.0}, calibration);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

SampleRow RunPlan::row(const QList<qint64> &counts, double elapsed, qint64 wall_us) const
{
    QList<double> values = usb_d::convert_adc_count(counts);
    if (celsius)
        values = usb_d::convert_res(values, calibration);
    // Four values are taken without a size check, so the caller must pass at least four counts.
    return {local_time_us(wall_us), elapsed, {values[0], values[1], values[2], values[3]}};
}

BoardSampler::Run RunPlan::sampling(quint64 id, double origin,
                                    const std::unique_ptr<usb_d::UsbDemoBoard> &board) const
{
    BoardSampler::Run run;
    run.id = id;
    run.origin = origin;
    run.period = period;
    // Captures the caller's unique_ptr by reference: that pointer must outlive the run's
    // functions.
    run.read = [&board] { return board->get_temp(); };
    run.after_first = [&board] { board->led_toggle(true); };
    return run;
}
