// Save Figure As: the figure written as PNG, JPEG, BMP or PDF with the product watermarks.
#include "usb_demo.h"

#include "figure.h"

#include "core/watermarks.h"
#include "dialogs.h"

#include <QFileInfo>
#include <QMainWindow>

#include <functional>
#include <qcustomplot.h>

namespace {

// Text on the figure whose point is the left end of its baseline.
class BaselineText : public QCPItemText
{
public:
    using QCPItemText::QCPItemText;

protected:
    void draw(QCPPainter *painter) override
    {
        painter->setFont(mainFont());
        painter->setPen(mainColor());
        painter->drawText(position->pixelPosition(), text());
    }
};

} // namespace

void UsbDemo::save_figure()
{
    if (output().empty() || active_pixels == 0)
        return;
    const QString path = dialogs_->chooseSaveFile(
        window, QStringLiteral("Save Data Figure"), QString(),
        {QStringLiteral("PNG Image (.png) (*.png)"), QStringLiteral("JPEG Image (.jpg) (*.jpg)"),
         QStringLiteral("BMP Image (.bmp) (*.bmp)"), QStringLiteral("PDF (.pdf) (*.pdf)"),
         QStringLiteral("All Files (*.*)")},
        QStringLiteral("png"));
    if (path.isEmpty())
        return;

    // The format follows the file's extension.
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QHash<QString, std::function<bool()>> writers{
        {QStringLiteral("png"), [&] { return fig->savePng(path); }},
        {QStringLiteral("jpg"), [&] { return fig->saveJpg(path); }},
        {QStringLiteral("jpeg"), [&] { return fig->saveJpg(path); }},
        {QStringLiteral("bmp"), [&] { return fig->saveBmp(path); }},
        {QStringLiteral("pdf"), [&] { return fig->savePdf(path); }}};
    const auto writer = writers.constFind(suffix);
    if (writer == writers.constEnd()) {
        error_popup(SAVE_FIGURE_ERROR,
                    QStringLiteral("Cannot save a figure as \".%1\": choose PNG, JPEG, BMP or PDF.")
                        .arg(suffix));
        return;
    }

    for (const double height : watermark_heights(split.get(), active_pixels)) {
        auto *mark = new BaselineText(fig);
        mark->setClipToAxisRect(false);
        mark->position->setType(QCPItemPosition::ptViewportRatio);
        // Figure coordinates count from the bottom edge.
        mark->position->setCoords(watermark_x, 1.0 - height);
        mark->setText(QStringLiteral("Velmara") + TM + QStringLiteral(" System"));
        QFont font(QStringLiteral("calibri"));
        font.setPointSizeF(32);
        mark->setFont(font);
        mark->setColor(QColor(0, 0, 0, 51)); // the default text colour at opacity 0.2
        mark->setLayer(QStringLiteral("overlay"));
    }
    fig->replot(QCustomPlot::rpQueuedReplot);

    // A file is drawn smooth, also in the middle of a run.
    const bool live = fig->live();
    fig->setLive(false);
    use_vector_markers(true);
    const bool written = (*writer)();
    use_vector_markers(false);
    fig->setLive(live);
    if (!written)
        error_popup(SAVE_FIGURE_ERROR, QStringLiteral("Cannot write %1.").arg(path));
}
