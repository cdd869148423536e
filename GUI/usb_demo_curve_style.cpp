// Curve colours, markers and line styles, and the plot's background colour.
#include "usb_demo.h"

#include "figure.h"

#include "dialogs.h"
#include "plot_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <qcustomplot.h>

std::optional<QString> UsbDemo::color_picker(const QString &title)
{
    const QColor chosen = dialogs_->chooseColor(window, title);
    if (!chosen.isValid())
        return std::nullopt;
    return chosen.name(QColor::HexRgb);
}

void UsbDemo::set_background_color()
{
    // A cancelled chooser leaves the background as it was.
    if (const std::optional<QString> colour =
            color_picker(QStringLiteral("Set Plot Background Color"))) {
        fig->setBackground(QColor(*colour));
        fig->replot();
    }
}

void UsbDemo::set_curve_color(const QString &title, int pixel)
{
    QString *colours[] = {&pix1_color, &pix2_color, &pix3_color, &pix4_color};
    QCheckBox *swatches[] = {pix1_color_cb, pix2_color_cb, pix3_color_cb, pix4_color_cb};
    ObservableFlag *ticks[] = {&pix1_cb, &pix2_cb, &pix3_cb, &pix4_cb};
    const std::optional<QString> colour = color_picker(title);
    // The swatch is a button, not an option: the click's tick never stays.
    ticks[pixel - 1]->set(0);
    if (!colour)
        return;
    *colours[pixel - 1] = *colour;
    swatches[pixel - 1]->setStyleSheet(swatch_style_sheet(*colour));
    callback();
}

void UsbDemo::set_curve_marker()
{
    curve_marker = marker_code(marker_combo->currentText());
    callback();
}

void UsbDemo::set_curve_style()
{
    curve_style = style_code(style_combo->currentText());
    callback();
}
