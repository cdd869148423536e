// The validator of the numeric entries.
#include "entry_validator.h"

#include "core/entry_text.h"

QValidator::State EntryValidator::validate(QString &input, int &) const
{
    return entry_text_acceptable(input) ? Acceptable : Invalid;
}
