// The markers drawn on an axes.
#include "marker_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor MARKER_COLOUR(0x5b, 0x2a, 0x86);
constexpr int LABEL_MAX_PX = 160;
constexpr int LABEL_PAD_PX = 3;

} // namespace

QString note_line(const QString &note)
{
    QString line = note;
    // The pair goes first: replaced one character at a time, a "\r\n" would leave two spaces
    // instead of one.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

MarkerLines::MarkerLines(QCustomPlot *plot, QCPAxisRect *rect,
                         std::shared_ptr<const std::vector<Marker>> markers)
    : QCPAbstractItem(plot)
    , markers_(std::move(markers))
{
    // The clip rect is also how RunMarkers::draw() finds out which axes this item belongs to.
    setClipAxisRect(rect);
    setClipToAxisRect(true);
    setSelectable(false);
}

void MarkerLines::draw(QCPPainter *painter)
{
    // Cleared before the early return, so the counts describe the last replot even when it drew
    // nothing.
    lines_ = 0;
    notes_.clear();
    QCPAxisRect *rect = clipAxisRect();
    if (!rect || !markers_)
        return;
    const QCPAxis *time = rect->axis(QCPAxis::atBottom);
    const QCPRange range = time->range();
    // Two binary searches pick the markers from the range's lower to its upper end, both included.
    // They rely on the markers being sorted by elapsed time.
    const auto first =
        std::lower_bound(markers_->cbegin(), markers_->cend(), range.lower,
                         [](const Marker &marker, double t) { return marker.elapsed < t; });
    const auto last =
        std::upper_bound(first, markers_->cend(), range.upper,
                         [](double t, const Marker &marker) { return t < marker.elapsed; });
    const QRect area = rect->rect();
    QFont font = painter->font();
    font.setPointSizeF(8.5);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    painter->setPen(QPen(MARKER_COLOUR, 1.2));
    int lastColumn = std::numeric_limits<int>::min();
    double labelsEnd = -std::numeric_limits<double>::infinity();
    for (auto marker = first; marker != last; ++marker) {
        const double x = time->coordToPixel(marker->elapsed);
        const int column = int(std::lround(x));
        // Markers at 100.2 and 100.4 px both round to column 100: the second gets neither a line
        // nor a note.
        if (column == lastColumn)
            continue;
        lastColumn = column;
        painter->drawLine(QLineF(x, area.top(), x, area.bottom()));
        ++lines_;
        if (x < labelsEnd || marker->note.isEmpty())
            continue;
        const QString text =
            metrics.elidedText(note_line(marker->note), Qt::ElideRight, LABEL_MAX_PX);
        const QRectF box(x + LABEL_PAD_PX, area.top() + LABEL_PAD_PX,
                         metrics.horizontalAdvance(text) + 2 * LABEL_PAD_PX, metrics.height());
        painter->fillRect(box, QColor(255, 255, 255, 210));
        painter->drawText(box, Qt::AlignCenter, text);
        // With x = 100 and a text 50 px wide, the box runs from 103 to 159 and labelsEnd is 162. A
        // marker at 161 gets its line without a note; one at 162 gets both.
        labelsEnd = box.right() + LABEL_PAD_PX;
        notes_ << marker->note;
    }
}
