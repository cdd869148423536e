#pragma once

#include <QString>

// True for the texts the numeric entries take: empty, ".", "-", or a whole number text.
bool entry_text_acceptable(const QString &text);
