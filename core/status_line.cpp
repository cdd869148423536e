// The status line's words about the data on screen.
#include "status_line.h"

// Builds the status line's texts from the values passed in, keeping no state. data_status_text
// starts from a phrase for the kind of data, with rows_text for its count, then adds the missed
// periods after it and the simulated board before it. data_status_tooltip explains the same missed
// periods by cause.
QString board_on_text(const QString &port)
{
    return QStringLiteral("Board on ") + port;
}

QString board_lost_text(const QString &port)
{
    return QStringLiteral("Board lost on ") + port;
}

QString rows_text(long long rows, const QLocale &locale)
{
    if (rows == 1)
        return QStringLiteral("1 row");
    // Every form of the C locale (the system's too) writes the digits alone.
    const QLocale digits = locale.language() == QLocale::C ? QLocale::c() : locale;
    // With a US English locale 1200 reads "1,200 rows"; zero takes the plural too.
    return QStringLiteral("%1 rows").arg(digits.toString(rows));
}

QString data_status_text(const DataStatus &status, const QLocale &locale)
{
    QString text;
    switch (status.kind) {
    case DataStatus::Kind::None:
        break;
    case DataStatus::Kind::Log:
        text = QStringLiteral("Log %1: %2").arg(status.file, rows_text(status.rows, locale));
        break;
    case DataStatus::Kind::Unlogged:
        text = QStringLiteral("Not logged (Auto Save Data is off): %1")
                   .arg(rows_text(status.rows, locale));
        break;
    case DataStatus::Kind::Opened:
        text = QStringLiteral("Opened %1: %2").arg(status.file, rows_text(status.rows, locale));
        break;
    case DataStatus::Kind::Watched:
        text = QStringLiteral("Watched %1: %2").arg(status.file, rows_text(status.rows, locale));
        break;
    }
    if (status.missed.total() > 0)
        text += QStringLiteral(", ") + missed_count_text(status.missed.total());
    // Added last so that it stands before the whole text, as in "Simulated board; Log a.csv: 2
    // rows, 1 period missed". With no text yet it stands alone, without the semicolon.
    if (status.simulated)
        text = text.isEmpty() ? QStringLiteral("Simulated board")
                              : QStringLiteral("Simulated board; ") + text;
    return text;
}

QString data_status_tooltip(const DataStatus &status)
{
    // Without a cause the tooltip is empty, so the bare prefix is not shown.
    const QString causes = missed_causes_text(status.missed);
    return causes.isEmpty() ? QString() : QStringLiteral("Periods missed: ") + causes;
}
