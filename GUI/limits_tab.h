#pragma once

#include "core/limits.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;

// The "Limits" tab of the graph options: per channel its name, Low, High and an on/off box, then
// the shared Hysteresis and Delay and "Notify the Desktop". Fields are taken when they are left
// or confirmed; a value refused (not a number, low at or above high) keeps the limits in force
// as they were and says why next to the field.
class LimitsTab : public QWidget
{
    Q_OBJECT
public:
    explicit LimitsTab(QWidget *parent = nullptr);

    // The limits in force: what the fields hold, except where they were refused.
    const Limits &limits() const { return limits_; }
    // Writes every field; the refusals shown go.
    void set_limits(const Limits &limits);
    void set_names(const QStringList &names);
    // The unit the limits are in, beside their fields.
    void set_unit(const QString &unit);
    // A line under the fields: why limits were switched off or are not in force; empty hides it.
    void set_note(const QString &note);
    QString note() const;
    bool notify() const;
    void set_notify(bool on);

    // Per channel, channel k at index k - 1.
    QLineEdit *low_field(int channel) const { return rows_[std::size_t(channel - 1)].low; }
    QLineEdit *high_field(int channel) const { return rows_[std::size_t(channel - 1)].high; }
    QCheckBox *on_box(int channel) const { return rows_[std::size_t(channel - 1)].on; }
    // Why the channel's last entry was refused; empty when it was taken.
    QString problem(int channel) const;
    QLineEdit *hysteresis_field() const { return hysteresis_; }
    QLineEdit *delay_field() const { return delay_; }
    QCheckBox *notify_box() const { return notify_; }

signals:
    // The limits in force changed (the user's entry or box); they apply from the next row.
    void limitsChanged(const Limits &limits);
    void notifyChanged(bool on);

private:
    struct Row
    {
        QLabel *name = nullptr;
        QLineEdit *low = nullptr;
        QLineEdit *high = nullptr;
        QCheckBox *on = nullptr;
        QLabel *problem = nullptr;
    };
    void take_channel(int channel);
    void take_shared();
    void write_fields();

    std::array<Row, 4> rows_;
    QLineEdit *hysteresis_ = nullptr;
    QLineEdit *delay_ = nullptr;
    QLabel *shared_problem_ = nullptr;
    QList<QLabel *> unit_labels_;
    QCheckBox *notify_ = nullptr;
    QLabel *note_ = nullptr;
    Limits limits_;
};
