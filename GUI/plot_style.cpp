// Curve markers and line styles mapped onto the plotting component, and the swatches.
#include "plot_style.h"

#include "core/constants.h"

#include <cmath>

// Turns the texts of the option boxes into codes, and the codes into plot shapes, pens and style
// sheets. A box item passes through marker_code() or style_code() first; the code then goes to the
// scatter functions or to pen_style(). Unknown texts raise no error: a marker falls back to none
// and a line to solid. The sole state is the set of lookup tables and a cache of drawn markers
// that lasts as long as the program.
QCPScatterStyle::ScatterShape scatter_shape(const QString &curve_marker)
{
    static const QHash<QString, QCPScatterStyle::ScatterShape> shapes{
        {QStringLiteral("."), QCPScatterStyle::ssDisc},
        {QStringLiteral("o"), QCPScatterStyle::ssDisc},
        {QStringLiteral("s"), QCPScatterStyle::ssSquare},
        {QStringLiteral("^"), QCPScatterStyle::ssTriangle},
        {QStringLiteral("+"), QCPScatterStyle::ssPlus},
        {QStringLiteral("x"), QCPScatterStyle::ssCross}};
    return shapes.value(curve_marker, QCPScatterStyle::ssNone);
}

QCPScatterStyle scatter_style(const QString &curve_marker, const QColor &colour)
{
    const QCPScatterStyle::ScatterShape shape = scatter_shape(curve_marker);
    if (shape == QCPScatterStyle::ssNone)
        return QCPScatterStyle(QCPScatterStyle::ssNone);
    // A point is a small dot; the other markers are drawn at full size and filled.
    const double size = curve_marker == QLatin1String(".") ? 4 : 7;
    return QCPScatterStyle(shape, QPen(colour, 1.5), QBrush(colour), size);
}

QCPScatterStyle screen_scatter_style(const QString &curve_marker, const QColor &colour)
{
    const QCPScatterStyle vector = scatter_style(curve_marker, colour);
    // Without a shape there is nothing to stamp, and the empty style is returned before it can
    // reach the cache.
    if (vector.isNone())
        return vector;
    static QHash<QString, QPixmap> cache;
    const QString key = curve_marker + colour.name();
    // A key not seen before gets a null pixmap here, which is the sign to draw it; later calls
    // with the same marker and colour reuse the result.
    QPixmap &stamp = cache[key];
    if (stamp.isNull()) {
        // Room for the shape, its pen and a pixel on either side: a full-size marker needs ceil(7
        // + 1.5) + 2 = 11 pixels, a point ceil(4 + 1.5) + 2 = 8.
        const int side = static_cast<int>(std::ceil(vector.size() + vector.pen().widthF())) + 2;
        stamp = QPixmap(side, side);
        // A new pixmap has undefined content, so it must be cleared before anything is drawn on
        // it.
        stamp.fill(Qt::transparent);
        QCPPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        vector.applyTo(&painter, vector.pen());
        vector.drawShape(&painter, side / 2.0, side / 2.0);
    }
    return QCPScatterStyle(stamp);
}

Qt::PenStyle pen_style(const QString &curve_style)
{
    if (curve_style == QLatin1String("dotted"))
        return Qt::DotLine;
    if (curve_style == QLatin1String("dashed"))
        return Qt::DashLine;
    if (curve_style == QLatin1String("dashdot"))
        return Qt::DashDotLine;
    if (curve_style == QLatin1String("none"))
        return Qt::NoPen;
    // "solid" has no test of its own; it lands here together with any code not listed above.
    return Qt::SolidLine;
}

QString marker_code(const QString &item)
{
    static const QHash<QString, QString> codes{{QStringLiteral("None"), QStringLiteral("None")},
                                               {QStringLiteral("Point"), QStringLiteral(".")},
                                               {QStringLiteral("Circle"), QStringLiteral("o")},
                                               {QStringLiteral("Square"), QStringLiteral("s")},
                                               {QStringLiteral("Triangle"), QStringLiteral("^")},
                                               {QStringLiteral("Plus"), QStringLiteral("+")},
                                               {QStringLiteral("X"), QStringLiteral("x")}};
    // "None" is not in scatter_shape()'s table, so it ends as a curve without markers.
    return codes.value(item, QStringLiteral("None"));
}

QString style_code(const QString &item)
{
    // Lower case is enough because pen_style() compares with lower-case words: "Dashed" becomes
    // "dashed".
    return item.toLower();
}

QString swatch_style_sheet(const QString &colour)
{
    // %1 colours the text and the box's border, %2 is the background and %3 the channel's colour.
    // Ticking changes the border alone, so the channel's colour stays visible in both states.
    return QStringLiteral("QCheckBox { color: %1; background: %2; font: 10pt \"Calibri\"; }"
                          "QCheckBox::indicator { width: 14px; height: 14px; background: %3;"
                          " border: 1px solid %1; }"
                          "QCheckBox::indicator:checked { border: 2px solid #ffffff; }")
        .arg(PANTONE541, LIGHT_BLUE, colour);
}
