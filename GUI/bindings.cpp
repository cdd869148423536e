// Control states, and the bindings that keep a control and an observable value in step.
#include "bindings.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// Moves controls between three states and keeps them in step with observable values through
// signals. Each bind copies the value into the control before it connects the two, so setting up a
// binding does not write through its own connections. Each connection has the receiving side as
// its context and ends when either side is destroyed.
void set_state(QWidget *control, ControlState state)
{
    control->setEnabled(state != ControlState::Disabled);
    if (auto *entry = qobject_cast<QLineEdit *>(control))
        entry->setReadOnly(state == ControlState::ReadOnly);
}

ControlState state_of(const QWidget *control)
{
    // isEnabled() is also false while a parent is disabled, so a control set to Normal can read
    // back as Disabled.
    if (!control->isEnabled())
        return ControlState::Disabled;
    if (auto *entry = qobject_cast<const QLineEdit *>(control); entry && entry->isReadOnly())
        return ControlState::ReadOnly;
    return ControlState::Normal;
}

namespace {

// Check buttons and check entries alike: both toggle before their triggered/clicked command
// runs, so a command sees the new value.
template <typename Check> void bindCheckable(Check *check, ObservableFlag &flag)
{
    check->setCheckable(true);
    check->setChecked(flag.get());
    QObject::connect(&flag, &ObservableFlag::changed, check,
                     [check](int v) { check->setChecked(v); });
    // toggled comes only when the check really changes, which ends the round trip between flag and
    // control.
    QObject::connect(check, &Check::toggled, &flag, [&flag](bool on) { flag.set(on); });
}

} // namespace

void bind(QAbstractButton *check, ObservableFlag &flag)
{
    bindCheckable(check, flag);
}

void bind(QAction *check, ObservableFlag &flag)
{
    bindCheckable(check, flag);
}

void bind(QRadioButton *radio, ObservableText &text, const QString &value)
{
    radio->setChecked(text.get() == value);
    QObject::connect(&text, &ObservableText::changed, radio,
                     [radio, value](const QString &now) { radio->setChecked(now == value); });
    // When a group moves from one button to another, both emit toggled; only the one switched on
    // may write its value.
    QObject::connect(radio, &QRadioButton::toggled, &text, [&text, value](bool on) {
        if (on)
            text.set(value);
    });
}

void bind(QLineEdit *entry, ObservableText &text)
{
    entry->setText(text.get());
    // Typed text comes back here through the value; setting it again would move the cursor to the
    // end.
    QObject::connect(&text, &ObservableText::changed, entry, [entry](const QString &now) {
        if (entry->text() != now)
            entry->setText(now);
    });
    // textEdited reports the user's edits only, so a setText by code is not written to the value.
    QObject::connect(entry, &QLineEdit::textEdited, &text,
                     [&text](const QString &now) { text.set(now); });
}

void bind(QLabel *label, ObservableText &text)
{
    label->setText(text.get());
    QObject::connect(&text, &ObservableText::changed, label, &QLabel::setText);
}

void replace_text(QLineEdit *entry, const QString &text)
{
    entry->setText(text);
}
