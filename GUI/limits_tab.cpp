// The "Limits" tab: each channel's band and the alarms' shared settings, as the user enters them.
#include "limits_tab.h"

#include "core/constants.h"
#include "grid_place.h"
#include "usb_d/utils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Makes a right-aligned entry field about six characters wide. The accessible name is the field's
// label for assistive tools, since the Low and High columns have a heading but no buddy label per
// field.
QLineEdit *field(const QString &name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setAccessibleName(name);
    e->setFixedWidth(width_in_chars(e, 6));
    e->setAlignment(Qt::AlignRight);
    return e;
}

// The label starts hidden, so a grid row without a problem takes no height; showProblem() brings
// it up when there is text.
QLabel *problemLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(ALARM_RED));
    l->setWordWrap(true);
    l->hide();
    return l;
}

// A limit that is not set becomes a blank field, and fieldValue() reads a blank field back as no
// limit, so the two agree in both directions.
QString limitField(const std::optional<double> &limit)
{
    return limit ? limit_text(*limit) : QString();
}

// A field's number, none when it is blank, or nothing usable (`ok` false).
std::optional<double> fieldValue(const QLineEdit *edit, bool &ok)
{
    // A blank field is a valid entry that means "no limit", so `ok` stays true for it. Both a
    // blank and an unreadable field return nothing; callers must look at `ok` to tell them apart.
    ok = true;
    if (edit->text().trimmed().isEmpty())
        return std::nullopt;
    const std::optional<double> value = usb_d::parse_float(edit->text());
    ok = value.has_value();
    return value;
}

// An empty text hides the label, so the same call both reports a refusal and takes it back.
void showProblem(QLabel *label, const QString &problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
}

} // namespace

LimitsTab::LimitsTab(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(new QLabel(QStringLiteral("Low")), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("High")), 0, 2, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("On")), 0, 4, Qt::AlignCenter);
    for (int k = 1; k <= 4; ++k) {
        Row &row = rows_[std::size_t(k - 1)];
        const QString channel = DEFAULT_NAMES[k - 1];
        row.name = new QLabel(channel);
        row.low = field(QStringLiteral("PTS %1 low limit").arg(k), this);
        row.high = field(QStringLiteral("PTS %1 high limit").arg(k), this);
        row.on = new QCheckBox;
        row.on->setAccessibleName(QStringLiteral("Watch PTS %1 limits").arg(k));
        row.problem = problemLabel(this);
        auto *unit = new QLabel;
        unit_labels_ << unit;
        // Channel k has two grid rows: its fields at 2k - 1 and its problem line below at 2k.
        // Channel 4 ends at row 8, which is why the shared settings start at row 9; another
        // channel would have to move them down.
        const int r = 2 * k - 1;
        grid->addWidget(row.name, r, 0);
        grid->addWidget(row.low, r, 1);
        grid->addWidget(row.high, r, 2);
        grid->addWidget(unit, r, 3);
        grid->addWidget(row.on, r, 4, Qt::AlignCenter);
        grid->addWidget(row.problem, r + 1, 0, 1, 5);
        // editingFinished comes on Enter and on leaving the field, but not from setText(), so
        // write_fields() can fill the fields without being taken for an entry.
        for (QLineEdit *edit : {row.low, row.high})
            connect(edit, &QLineEdit::editingFinished, this, [this, k] { take_channel(k); });
        // clicked, unlike toggled, is not emitted by setChecked(), so writing the box from code
        // does not start take_channel().
        connect(row.on, &QCheckBox::clicked, this, [this, k] { take_channel(k); });
    }

    hysteresis_ = field(QStringLiteral("Hysteresis"), this);
    delay_ = field(QStringLiteral("Delay in rows"), this);
    auto *hysteresisLabel = new QLabel(QStringLiteral("Hysteresis"));
    hysteresisLabel->setBuddy(hysteresis_);
    auto *delayLabel = new QLabel(QStringLiteral("Delay"));
    delayLabel->setBuddy(delay_);
    auto *hysteresisUnit = new QLabel;
    unit_labels_ << hysteresisUnit;
    grid->addWidget(hysteresisLabel, 9, 0);
    grid->addWidget(hysteresis_, 9, 1);
    grid->addWidget(hysteresisUnit, 9, 2);
    grid->addWidget(delayLabel, 10, 0);
    grid->addWidget(delay_, 10, 1);
    grid->addWidget(new QLabel(QStringLiteral("rows")), 10, 2);
    shared_problem_ = problemLabel(this);
    grid->addWidget(shared_problem_, 11, 0, 1, 5);
    for (QLineEdit *edit : {hysteresis_, delay_})
        connect(edit, &QLineEdit::editingFinished, this, &LimitsTab::take_shared);

    notify_ = new QCheckBox(QStringLiteral("Notify the Desktop"));
    grid->addWidget(notify_, 12, 0, 1, 5);
    connect(notify_, &QCheckBox::clicked, this, &LimitsTab::notifyChanged);
    note_ = problemLabel(this);
    grid->addWidget(note_, 13, 0, 1, 5);
    grid->setRowStretch(14, 1);
    // Spare height goes to the empty row 14 and spare width to the empty column 5, which keeps the
    // fields together at the top left.
    grid->setColumnStretch(5, 1);
    write_fields();
}

// Emits nothing: limitsChanged is kept for the user's own entries, so a caller can set limits from
// a handler of that signal without a loop.
void LimitsTab::set_limits(const Limits &limits)
{
    limits_ = limits;
    write_fields();
}

void LimitsTab::write_fields()
{
    for (int k = 1; k <= 4; ++k) {
        const Row &row = rows_[std::size_t(k - 1)];
        const ChannelLimits &band = limits_.channels[std::size_t(k - 1)];
        row.low->setText(limitField(band.low));
        row.high->setText(limitField(band.high));
        row.on->setChecked(band.on);
        showProblem(row.problem, QString());
    }
    hysteresis_->setText(limit_text(limits_.hysteresis));
    delay_->setText(QString::number(limits_.delay));
    showProblem(shared_problem_, QString());
}

// A list shorter than four is allowed; the channels it does not reach get their default names
// back.
void LimitsTab::set_names(const QStringList &names)
{
    for (int k = 1; k <= 4; ++k)
        rows_[std::size_t(k - 1)].name->setText(names.value(k - 1, DEFAULT_NAMES[k - 1]));
}

void LimitsTab::set_unit(const QString &unit)
{
    for (QLabel *label : std::as_const(unit_labels_))
        label->setText(unit);
}

void LimitsTab::set_note(const QString &note)
{
    showProblem(note_, note);
}

QString LimitsTab::note() const
{
    return note_->text();
}

bool LimitsTab::notify() const
{
    return notify_->isChecked();
}

void LimitsTab::set_notify(bool on)
{
    notify_->setChecked(on);
}

// Asks isHidden(), which reflects the label's own hide(), and not isVisible(), which would also be
// false while the whole tab is not on screen.
QString LimitsTab::problem(int channel) const
{
    const QLabel *label = rows_[std::size_t(channel - 1)].problem;
    return label->isHidden() ? QString() : label->text();
}

// Takes the whole row at once: both fields and the box. While one of the fields is refused, a
// click on the box is not taken either, and limits_ keeps the row's former band.
void LimitsTab::take_channel(int channel)
{
    const Row &row = rows_[std::size_t(channel - 1)];
    bool lowOk = true;
    bool highOk = true;
    // The entry is tried on a copy of the limits in force, with this channel's band alone
    // replaced. A refused text still standing in another row therefore has no part in it.
    Limits entered = limits_;
    ChannelLimits &band = entered.channels[std::size_t(channel - 1)];
    band.low = fieldValue(row.low, lowOk);
    band.high = fieldValue(row.high, highOk);
    band.on = row.on->isChecked();
    std::optional<QString> problem;
    if (!lowOk || !highOk)
        problem = QStringLiteral("a limit must be a number");
    else
        problem = entered.channel_problem(channel);
    showProblem(row.problem, problem.value_or(QString()));
    // Leaving a field without changing it also ends up here, so equal limits are not announced
    // again. The problem line was updated before this, so typing the old value back clears a
    // refusal even though nothing is emitted.
    if (problem || entered == limits_)
        return;
    // Stored before the signal, so that a slot that calls limits() already sees the new values.
    limits_ = entered;
    emit limitsChanged(limits_);
}

void LimitsTab::take_shared()
{
    Limits entered = limits_;
    bool ok = true;
    const std::optional<double> hysteresis = fieldValue(hysteresis_, ok);
    // A blank hysteresis counts as 0. Text that is no number is replaced by -1, and
    // shared_problem() judges that value.
    entered.hysteresis = ok ? hysteresis.value_or(0.0) : -1.0;
    bool delayOk = false;
    const int delay = delay_->text().trimmed().toInt(&delayOk);
    // Text that is not a whole number, such as "2.5" or a blank, becomes 0 before shared_problem()
    // judges it.
    entered.delay = delayOk ? delay : 0;
    const std::optional<QString> problem = entered.shared_problem();
    showProblem(shared_problem_, problem.value_or(QString()));
    if (problem || entered == limits_)
        return;
    limits_ = entered;
    emit limitsChanged(limits_);
}
