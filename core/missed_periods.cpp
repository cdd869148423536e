// The words for a run's periods that got no row.
#include "missed_periods.h"

#include <QStringList>

// Puts counts of missed periods into words, keeping no state. missed_causes_text leaves out a
// cause whose count is zero and joins the rest in the order busy, failed, away; missed_count_text
// uses the plural for every number but 1, zero included.
QString missed_causes_text(const MissedPeriods &missed)
{
    QStringList causes;
    if (missed.busy > 0)
        causes << QStringLiteral("%1 skipped while a read was still answering").arg(missed.busy);
    if (missed.failed > 0)
        causes << QStringLiteral("%1 with a failed read").arg(missed.failed);
    if (missed.away > 0)
        causes << QStringLiteral("%1 while the board was away").arg(missed.away);
    return causes.join(QStringLiteral(", "));
}

QString missed_count_text(long long periods)
{
    return periods == 1 ? QStringLiteral("1 period missed")
                        : QStringLiteral("%1 periods missed").arg(periods);
}
