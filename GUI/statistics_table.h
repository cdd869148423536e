#pragma once

#include "board/run_summary.h"

#include <QTableWidget>

// One channel's line of the statistics table: its name and the statistics of its rows in view.
struct StatisticsRow
{
    QString channel;
    ChannelStats stats; // no rows: the cells stay empty but the count
};

// The statistics of what is in view, one row per channel, as tall as its rows need. The cells
// show two decimals more than the read-outs, so that spreads the read-outs would show alike
// differ; Ctrl+C copies the selected cells with their full values, tab-separated, under their
// headings.
class StatisticsTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit StatisticsTable(QWidget *parent = nullptr);

    // Headings with the unit sign shown, and one row per channel.
    void show_rows(const QString &unit_sign, const QList<StatisticsRow> &rows);
    // The selected cells (the whole table when none is selected) as tab-separated lines, each
    // number in full.
    QString selected_text() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
