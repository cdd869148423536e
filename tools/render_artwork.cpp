// Renders the project's SVG artwork into the PNG and ICO data files the application reads.
// Usage: velmara-render-artwork SOURCE.svg TARGET.(png|ico) WIDTH HEIGHT
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Rendering into images needs no display; without one the toolkit would abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (args.size() != 5) {
        err << "usage: velmara-render-artwork SOURCE.svg TARGET WIDTH HEIGHT\n";
        return 2;
    }
    QSvgRenderer renderer(args[1]);
    if (!renderer.isValid()) {
        err << "cannot read " << args[1] << "\n";
        return 1;
    }
    QImage image(args[3].toInt(), args[4].toInt(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter);
    painter.end();
    if (!image.save(args[2])) {
        err << "cannot write " << args[2] << "\n";
        return 1;
    }
    return 0;
}
