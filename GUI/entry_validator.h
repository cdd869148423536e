#pragma once

#include <QValidator>

// True for the texts the numeric entries take: empty, ".", "-", or a whole number text.
bool entry_text_acceptable(const QString &text);

// Refuses every edit whose result is not acceptable; nothing is reported.
class EntryValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
