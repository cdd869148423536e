// The texts the numeric entries take.
#include "entry_text.h"

#include "usb_d/utils.h"

bool entry_text_acceptable(const QString &text)
{
    return text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("-") ||
           usb_d::parse_float(text).has_value();
}
