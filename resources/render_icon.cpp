// Build-time tool: renders an SVG drawing to a square picture of the given size, as a PNG file
// or, for an output named *.rgba, as raw premultiplied RGBA bytes (row by row, no header) that
// the program shows without decoding.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: render_icon input.svg size output.png|output.rgba\n");
        return 2;
    }
    QSvgRenderer renderer(args.at(1));
    const int size = args.at(2).toInt();
    if (!renderer.isValid() || size <= 0)
        return 1;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    if (!args.at(3).endsWith(QLatin1String(".rgba")))
        return image.save(args.at(3)) ? 0 : 1;
    image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    QSaveFile raw(args.at(3));
    if (!raw.open(QIODevice::WriteOnly))
        return 1;
    for (int y = 0; y < size; ++y) {
        const auto* row = reinterpret_cast<const char*>(image.constScanLine(y));
        if (raw.write(row, qint64(size) * 4) != qint64(size) * 4)
            return 1;
    }
    return raw.commit() ? 0 : 1;
}
