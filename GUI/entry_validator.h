#pragma once

#include <QValidator>

// Refuses every edit whose result the numeric entries do not take; nothing is reported.
class EntryValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
