#pragma once

#include "core/markers_file.h"

#include <qcustomplot.h>

#include <memory>
#include <vector>

// A run's markers on one axes: a vertical line at each marker's time with its note at the top.
// Only the markers in the axes' X range are drawn, at most one line per pixel column, and a note
// only where the one before leaves it room: ten thousand markers cost what a few hundred do.
class MarkerLines : public QCPAbstractItem
{
    Q_OBJECT
public:
    // `markers` are in time order; the item reads them at every replot.
    MarkerLines(QCustomPlot *plot, QCPAxisRect *rect,
                std::shared_ptr<const std::vector<Marker>> markers);

    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }
    // The lines and the notes of the last replot.
    int lines_drawn() const { return lines_; }
    QStringList notes_drawn() const { return notes_; }

protected:
    void draw(QCPPainter *painter) override;

private:
    std::shared_ptr<const std::vector<Marker>> markers_;
    int lines_ = 0;
    QStringList notes_;
};

// A note as one line of a label: its line breaks become spaces.
QString note_line(const QString &note);
