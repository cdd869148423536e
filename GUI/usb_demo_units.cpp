// Switching between ohms and degrees Celsius: labels, read-outs, Y-range fields and the series.
#include "usb_demo.h"

#include "bindings.h"
#include "core/display_buffer.h"
#include "limit_alarms.h"
#include "usb_d/utils.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>

namespace {

QString oneDecimal(double value)
{
    return QString::number(value, 'f', 1);
}

// The pairs of a calibration vector that converts every channel the given way; throws when it
// cannot.
usb_d::CalibrationPairs convertible(const std::optional<QStringList> &vector, bool to_celsius)
{
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(vector);
    if (to_celsius)
        for (int k = 1; k <= 4; ++k)
            usb_d::resistance_to_temperature(0.0, pairs, k);
    return pairs;
}

double converted(double value, const usb_d::CalibrationPairs &pairs, int channel, bool to_celsius)
{
    return to_celsius ? usb_d::resistance_to_temperature(value, pairs, channel)
                      : usb_d::temperature_to_resistance(value, pairs, channel);
}

} // namespace

void UsbDemo::change_units(ObservableFlag &button1, ObservableFlag &button2,
                           const std::function<void()> &then)
{
    if (!swap_checkbuttons(button1, {&button2})) {
        if (then)
            then();
        return;
    }
    // The boxes wait for the board's calibration; nothing else shows the new unit before it.
    set_state(ohms_cb, ControlState::Disabled);
    set_state(celsius_cb, ControlState::Disabled);
    switching_units_ = true;
    auto answer = std::make_shared<CalibrationAnswer>();
    ask_board(
        [this, answer, ports = discovery_ports()] {
            try {
                answer->vector = get_calibration(ports);
            } catch (const BoardLinkError &) {
                answer->failure = DEVICE_NOT_DETECTED.message;
            } catch (const std::exception &e) {
                answer->failure = QStringLiteral("Cannot switch units: %1.")
                                      .arg(QString::fromStdString(e.what()));
            }
        },
        [this, &button1, &button2, answer, then] {
            switching_units_ = false;
            if (!starting_) {
                set_state(ohms_cb, ControlState::Normal);
                set_state(celsius_cb, ControlState::Normal);
            }
            finish_unit_switch(button1, button2, *answer);
            if (then)
                then();
        });
}

void UsbDemo::finish_unit_switch(ObservableFlag &button1, ObservableFlag &button2,
                                 const CalibrationAnswer &answer)
{
    const bool toCelsius = celsius.get();
    // The calibration is checked before anything shows the new unit, so that a failed switch
    // leaves every box, label, field and series in the old one.
    QString failure = answer.failure;
    std::optional<usb_d::CalibrationPairs> fresh;
    if (failure.isEmpty()) {
        try {
            fresh = convertible(answer.vector, toCelsius);
            board_calibration_ = answer.vector;
            // Rows opened from a file carry no calibration: from now on they use the board's.
            if (!output().empty() && !calibration_vals)
                calibration_vals = answer.vector;
            if (!output().empty())
                convertible_run_calibration(toCelsius);
        } catch (const std::exception &e) {
            failure =
                QStringLiteral("Cannot switch units: %1.").arg(QString::fromStdString(e.what()));
        }
    }
    if (!failure.isEmpty()) {
        swap_checkbuttons(button2, {&button1});
        error_popup(DEVICE_CONNECTION_ERROR, failure);
        return;
    }

    show_unit(toCelsius ? DEGREE : OHM);

    // Every number is read before anything is written.
    const QList<QLineEdit *> readouts = readout_entries();
    QList<std::optional<double>> shown;
    for (QLineEdit *readout : readouts)
        shown << usb_d::parse_float(readout->text());
    for (int k = 1; k <= 4; ++k) {
        QLineEdit *readout = readouts[k - 1];
        if (readout->text() != QLatin1String("0.0") && shown[k - 1])
            replace_text(readout, oneDecimal(converted(*shown[k - 1], *fresh, k, toCelsius)));
    }
    convert_y_fields(*fresh, toCelsius);
    convert_limits(output().empty() ? *fresh : convertible_run_calibration(toCelsius), toCelsius);

    convert_all();
    if (output().empty())
        callback();
}

void UsbDemo::convert_y_fields(const usb_d::CalibrationPairs &pairs, bool to_celsius)
{
    const std::optional<double> low = usb_d::parse_float(min_y_entry->text());
    const std::optional<double> high = usb_d::parse_float(max_y_entry->text());
    // The fields go through the group (min, max, min, max): the second pass writes over the
    // first unless a field reads "0.0" by then.
    const std::pair<QLineEdit *, std::optional<double>> writes[] = {
        {min_y_entry, low}, {max_y_entry, high}, {min_y_entry, low}, {max_y_entry, high}};
    for (int k = 1; k <= 4; ++k) {
        const auto &[field, value] = writes[k - 1];
        if (!value || field->text() == QLatin1String("0.0"))
            continue;
        replace_text(field, oneDecimal(converted(*value, pairs, k, to_celsius)));
        set_state(field, max_y_range.get() ? ControlState::Normal : ControlState::ReadOnly);
    }
}

void UsbDemo::convert_limits(const std::optional<usb_d::CalibrationPairs> &pairs, bool to_celsius)
{
    limit_alarms->convert(to_celsius ? DEGREE : OHM,
                          [&pairs, to_celsius](int channel, double value) -> std::optional<double> {
                              if (!pairs)
                                  return std::nullopt;
                              try {
                                  const double limit =
                                      converted(value, *pairs, channel, to_celsius);
                                  if (std::isfinite(limit))
                                      return limit;
                              } catch (const std::exception &) {
                                  // Out of the conversion's range: the limit is switched off.
                              }
                              return std::nullopt;
                          });
}

void UsbDemo::y_fields_follow_unit(const std::optional<QStringList> &calibration)
{
    const bool to_celsius = celsius.get();
    try {
        convert_y_fields(convertible(calibration, to_celsius), to_celsius);
        convert_limits(convertible(calibration, to_celsius), to_celsius);
    } catch (const std::exception &) {
        convert_limits(std::nullopt, to_celsius);
        // Nothing to convert through: ohms get their start texts; degrees have none, and their
        // fields stay empty for the user to fill.
        replace_text(min_y_entry, to_celsius ? QString() : DEFAULT_MIN_Y);
        replace_text(max_y_entry, to_celsius ? QString() : DEFAULT_MAX_Y);
    }
    // Custom Range keeps to the fields, so the axis never shows the other unit's numbers; with
    // no limits to apply, the axis ranges itself.
    if (max_y_range.get() && !update_y() && !error)
        auto_range();
}

void UsbDemo::show_unit(const QString &sign)
{
    unit = sign;
    if (limit_alarms)
        limit_alarms->show_unit(sign);
    actual_text.set(QStringLiteral("Actual (") + sign + QStringLiteral(") "));
    min_y_unit.set(sign);
    max_y_unit.set(sign);
}

usb_d::CalibrationPairs UsbDemo::convertible_run_calibration(bool to_celsius) const
{
    const usb_d::CalibrationPairs pairs = usb_d::parse_calibration(calibration_vals);
    if (to_celsius)
        for (const int k : active_pixels_list)
            usb_d::resistance_to_temperature(0.0, pairs, k);
    return pairs;
}

void UsbDemo::convert_all()
{
    if (output().empty())
        return;
    // The last run's own calibration, column c with the pair of the run's c-th channel.
    const bool toCelsius = celsius.get();
    const usb_d::CalibrationPairs pairs = convertible_run_calibration(toCelsius);
    disp_data = convert_display_columns(disp_data, active_pixels_list, pairs, toCelsius);
    rebuild_summary();
    split_curves();
}
