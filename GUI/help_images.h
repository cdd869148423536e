#pragma once

#include <QImage>
#include <QList>
#include <QString>

// A help image: its file name among the resources, and its pixels.
struct HelpImage
{
    QString file;
    QImage image;
};

// The help images, rendered from the panels and menus of a window as a first start shows it
// (no board, nothing remembered, an example folder). On the offscreen platform with the
// project's fonts, every run gives the same pixels. Needs a QApplication.
QList<HelpImage> render_help_images();
