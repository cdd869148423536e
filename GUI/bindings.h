#pragma once

#include "core/observable.h"

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

// The three states of a control: normal, read-only (entries refuse edits, buttons still
// answer) and disabled (greyed, no response).
enum class ControlState { Normal, ReadOnly, Disabled };

void set_state(QWidget *control, ControlState state);
ControlState state_of(const QWidget *control);

// Two-way bindings between a control and the observable value it shows. The control writes
// the value when the user changes it; a change of the value by code shows at once.
void bind(QAbstractButton *check, ObservableFlag &flag);
void bind(QAction *check, ObservableFlag &flag);
void bind(QRadioButton *radio, ObservableText &text, const QString &value);
void bind(QLineEdit *entry, ObservableText &text);
void bind(QLabel *label, ObservableText &text);

// Replaces the text of an entry whatever its state, as code does for read-outs and defaults.
void replace_text(QLineEdit *entry, const QString &text);
