// Observable flags and texts shared between a control and the controller.
#include "observable.h"

// Holds a value and announces its changes. Both setters store before they emit, so a slot that
// calls get() sees the new value, and they ignore an equal value, which ends the echo when two
// connected sides set each other.
ObservableFlag::ObservableFlag(int value, QObject *parent)
    : QObject(parent)
    , value_(value ? 1 : 0)
{}

void ObservableFlag::set(int value)
{
    // Comparing after normalising means that setting 5 over a stored 1 emits nothing.
    const int normalised = value ? 1 : 0;
    if (normalised == value_)
        return;
    value_ = normalised;
    emit changed(value_);
}

ObservableText::ObservableText(const QString &value, QObject *parent)
    : QObject(parent)
    , value_(value)
{}

void ObservableText::set(const QString &value)
{
    if (value == value_)
        return;
    value_ = value;
    emit changed(value_);
}
