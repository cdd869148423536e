#pragma once

#include <QTableWidget>

// The statistics of what is in view, one row per channel; Ctrl+C copies the selected cells as
// tab-separated text with their column headings.
class StatisticsTable : public QTableWidget
{
    Q_OBJECT
public:
    explicit StatisticsTable(QWidget *parent = nullptr);

    // Headings with the unit sign shown, and one row of texts per channel.
    void show_rows(const QString &unit_sign, const QList<QStringList> &rows);
    // The selected cells (the whole table when none is selected) as tab-separated lines.
    QString selected_text() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
