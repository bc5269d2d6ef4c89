// rendericon SVG OUTDIR SIZE... [--ico FILE]: draws the program icon at each
// size as OUTDIR/nimbrelle-SIZE.png and, with --ico, writes those pictures
// into one Windows icon file as well.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {
void putLe(QByteArray& out, quint32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// An icon file whose images are PNG streams, as Windows reads them since
// Vista: a header, one directory entry per size, then the pictures.
bool writeIco(const QString& path, const QList<QPair<int, QByteArray>>& pngs) {
  QByteArray out;
  putLe(out, 0, 2);
  putLe(out, 1, 2);
  putLe(out, quint32(pngs.size()), 2);
  quint32 offset = 6 + 16 * quint32(pngs.size());
  for (const auto& [size, png] : pngs) {
    out.append(char(size >= 256 ? 0 : size));
    out.append(char(size >= 256 ? 0 : size));
    putLe(out, 0, 2);
    putLe(out, 1, 2);
    putLe(out, 32, 2);
    putLe(out, quint32(png.size()), 4);
    putLe(out, offset, 4);
    offset += quint32(png.size());
  }
  for (const auto& entry : pngs) out.append(entry.second);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}
}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments();
  QString icoPath;
  if (const qsizetype at = args.indexOf(QStringLiteral("--ico")); at >= 0 && at + 1 < args.size()) {
    icoPath = args[at + 1];
    args.remove(at, 2);
  }
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: rendericon SVG OUTDIR SIZE...\n");
    return 2;
  }
  QSvgRenderer svg(args[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "rendericon: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QList<QPair<int, QByteArray>> pngs;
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
    QFile written(out);
    if (size <= 256 && written.open(QIODevice::ReadOnly)) pngs.append({size, written.readAll()});
  }
  if (!icoPath.isEmpty() && !writeIco(icoPath, pngs)) {
    std::fprintf(stderr, "rendericon: cannot write %s\n", qPrintable(icoPath));
    return 1;
  }
  return 0;
}
