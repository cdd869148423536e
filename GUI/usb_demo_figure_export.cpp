// Save Figure As: the figure written as PNG, JPEG, BMP or PDF with the product watermarks.
#include "usb_demo.h"

#include "figure.h"

#include "core/watermarks.h"
#include "dialogs.h"

#include <QFileInfo>
#include <QMainWindow>
#include <qcustomplot.h>

void UsbDemo::save_figure()
{
    if (output.empty() || active_pixels == 0)
        return;
    const QString path = dialogs_->chooseSaveFile(
        window, QStringLiteral("Save Data Figure"), QString(),
        {QStringLiteral("PNG Image (.png) (*.png)"), QStringLiteral("JPEG Image (.jpg) (*.jpg)"),
         QStringLiteral("BMP Image (.bmp) (*.bmp)"), QStringLiteral("PDF (.pdf) (*.pdf)"),
         QStringLiteral("All Files (*.*)")},
        QStringLiteral("png"));
    if (path.isEmpty())
        return;

    for (const double height : watermark_heights(split.get(), active_pixels)) {
        auto *mark = new QCPItemText(fig);
        mark->setClipToAxisRect(false);
        mark->position->setType(QCPItemPosition::ptViewportRatio);
        // Figure coordinates count from the bottom edge; the anchor is the text's left end.
        mark->position->setCoords(watermark_x, 1.0 - height);
        mark->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        mark->setText(QStringLiteral("Velmara") + TM + QStringLiteral(" System"));
        QFont font(QStringLiteral("calibri"));
        font.setPointSizeF(32);
        mark->setFont(font);
        mark->setColor(QColor(0, 0, 0, 51)); // the default text colour at opacity 0.2
        mark->setLayer(QStringLiteral("overlay"));
    }
    fig->replot();

    const QString suffix = QFileInfo(path).suffix().toLower();
    bool written = false;
    if (suffix == QLatin1String("png"))
        written = fig->savePng(path);
    else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        written = fig->saveJpg(path);
    else if (suffix == QLatin1String("bmp"))
        written = fig->saveBmp(path);
    else if (suffix == QLatin1String("pdf"))
        written = fig->savePdf(path);
    else {
        error_popup(QStringLiteral("Save Figure Error"),
                    QStringLiteral("Cannot save a figure as \".%1\": choose PNG, JPEG, BMP or PDF.")
                        .arg(suffix));
        return;
    }
    if (!written)
        error_popup(QStringLiteral("Save Figure Error"),
                    QStringLiteral("Cannot write %1.").arg(path));
}
