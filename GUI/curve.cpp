// A channel's curve, stroked in the way that stays fast on a jittering signal.
#include "curve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

bool finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The polyline without antialiasing, as one vertical run per pixel column: the rows that a
// stroke of `width` covers in that column. A scanline rasterizer pays for every row of every
// near-vertical segment, which is what a jittering curve is made of; a run per column is one
// small rectangle fill. Points are in device pixels, left to right.
void drawColumnRuns(QCPPainter *painter, const QVector<QPointF> &points, double width)
{
    const double half = width / 2;
    const int runWidth = std::max(1, static_cast<int>(std::ceil(width)));
    QVector<QRect> runs;
    runs.reserve(points.size() + 16);
    bool open = false;
    int column = 0;
    double low = 0;
    double high = 0;
    const auto flush = [&] {
        if (!open)
            return;
        const int top = static_cast<int>(std::lround(low - half));
        const int bottom = std::max(top + 1, static_cast<int>(std::lround(high + half)));
        runs.append(QRect(column, top, runWidth, bottom - top));
        open = false;
    };
    const auto take = [&](int x, double y0, double y1) {
        if (open && x != column)
            flush();
        if (!open) {
            open = true;
            column = x;
            low = std::min(y0, y1);
            high = std::max(y0, y1);
            return;
        }
        low = std::min({low, y0, y1});
        high = std::max({high, y0, y1});
    };
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        if (!finite(a) || !finite(b)) {
            flush(); // a gap: no run bridges it
            continue;
        }
        const int first = static_cast<int>(std::floor(a.x()));
        const int last = static_cast<int>(std::floor(b.x()));
        if (first == last) {
            take(first, a.y(), b.y());
            continue;
        }
        // A segment over several columns: in each, the part of it that lies there.
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        for (int x = first; x <= last; ++x) {
            const double from = std::max<double>(x, a.x());
            const double to = std::min<double>(x + 1, b.x());
            take(x, a.y() + (from - a.x()) * slope, a.y() + (to - a.x()) * slope);
        }
    }
    flush();
    const QColor colour = painter->pen().color();
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    // Tall columns whose ends move little from one to the next (many rows in each pixel column,
    // as in a long run or a noisy one) fill faster along the rows. Short columns, or columns that
    // wander (a few rows per column), would break into more rectangles than they are.
    qint64 area = 0;
    qint64 wander = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        area += runs[i].height();
        if (i > 0)
            wander += std::abs(runs[i].top() - runs[i - 1].top()) +
                      std::abs(runs[i].bottom() - runs[i - 1].bottom());
    }
    const bool alongRows = area > 8 * qint64(runs.size()) && area > 4 * wander;
    painter->drawRects(alongRows ? along_rows(runs) : runs);
    painter->restore();
}

// Whether the points go left to right, as column runs need them; a reversed axis turns them.
bool leftToRight(const QVector<QPointF> &points)
{
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (finite(points[i - 1]) && finite(points[i]) && points[i].x() < points[i - 1].x())
            return false;
    }
    return true;
}

} // namespace

void Curve::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    const QPen &pen = painter->pen();
    if (pen.style() != Qt::SolidLine || painter->modes().testFlag(QCPPainter::pmVectorized)) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    if (pen.color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    // Unsmoothed on a plain pixel grid (a live run): one run per pixel column.
    if (!painter->testRenderHint(QPainter::Antialiasing) &&
        painter->deviceTransform().type() <= QTransform::TxTranslate &&
        keyAxis()->orientation() == Qt::Horizontal && leftToRight(lines)) {
        drawColumnRuns(painter, lines, pen.widthF());
        return;
    }
    QVector<QLineF> segments;
    segments.reserve(lines.size());
    // A point that is not a number is a gap: no segment reaches it.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (finite(lines[i - 1]) && finite(lines[i]))
            segments.append(QLineF(lines[i - 1], lines[i]));
    }
    painter->drawLines(segments);
}

// A rectangle is filled row by row: tall columns that overlap their neighbours cost one short
// fill per row each (3.9 ms for a whole run of white noise across 1,500 columns); along the rows
// they are a few long fills (0.5 ms with the sweep), and rows alike are one rectangle.
QVector<QRect> along_rows(const QVector<QRect> &columns)
{
    if (columns.isEmpty())
        return {};
    struct Edge
    {
        int y;
        qsizetype column;
        int step; // +1 where the column starts, -1 below its last row
    };
    std::vector<Edge> edges;
    edges.reserve(std::size_t(columns.size()) * 2);
    int left = columns.front().left();
    int right = columns.front().right();
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QRect &column = columns[c];
        left = std::min(left, column.left());
        right = std::max(right, column.right());
        edges.push_back({column.top(), c, 1});
        edges.push_back({column.bottom() + 1, c, -1});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge &a, const Edge &b) { return a.y < b.y; });
    // Per pixel of the row: how many columns cover it, and one bit for "any", so that a row's
    // runs are found a word of 64 pixels at a time.
    const int width = right - left + 1;
    const int words = (width + 63) / 64;
    std::vector<int> cover(std::size_t(width), 0);
    std::vector<quint64> covered(std::size_t(words), 0);
    // The first pixel from `x` on whose bit is `set`; `width` where there is none.
    const auto next = [&](int x, bool set) {
        int w = x / 64;
        quint64 bits =
            (set ? covered[std::size_t(w)] : ~covered[std::size_t(w)]) & (~quint64(0) << (x % 64));
        while (bits == 0 && ++w < words)
            bits = set ? covered[std::size_t(w)] : ~covered[std::size_t(w)];
        return bits == 0 ? width : std::min(width, w * 64 + std::countr_zero(bits));
    };
    QVector<QRect> rows;
    for (std::size_t e = 0; e < edges.size();) {
        const int y = edges[e].y;
        for (; e < edges.size() && edges[e].y == y; ++e) {
            const QRect &column = columns[edges[e].column];
            for (int x = column.left() - left; x <= column.right() - left; ++x) {
                int &count = cover[std::size_t(x)];
                count += edges[e].step;
                const quint64 bit = quint64(1) << (x % 64);
                if (count > 0)
                    covered[std::size_t(x / 64)] |= bit;
                else
                    covered[std::size_t(x / 64)] &= ~bit;
            }
        }
        if (e == edges.size())
            break;
        const int height = edges[e].y - y; // the rows until the next edge are alike
        for (int from = next(0, true); from < width;) {
            const int to = next(from, false);
            rows.append(QRect(left + from, y, to - from, height));
            from = to < width ? next(to, true) : width;
        }
    }
    return rows;
}
