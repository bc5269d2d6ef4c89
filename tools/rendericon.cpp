// rendericon SVG OUTDIR SIZE...: draws the program icon at each size as
// OUTDIR/nimbrelle-SIZE.png.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: rendericon SVG OUTDIR SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "rendericon: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  for (int i = 3; i < args.size(); ++i) {
    const int size = args[i].toInt();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();
    const QString out = args[2] + QStringLiteral("/nimbrelle-%1.png").arg(size);
    if (!image.save(out)) {
      std::fprintf(stderr, "rendericon: cannot write %s\n", qPrintable(out));
      return 1;
    }
  }
  return 0;
}
