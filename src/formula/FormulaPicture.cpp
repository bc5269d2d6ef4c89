#include "formula/FormulaPicture.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>

namespace {

QFont pictureFont(const QString& family, int pixels) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

int PointsToPixels(int points, int dpi) { return (points * dpi + 36) / 72; }

FormulaPictureLayout LayoutFormulaPicture(const FormulaPictureTexts& t, const QString& family, int dpi) {
  FormulaPictureLayout l;
  l.bigPixels = PointsToPixels(20, dpi);
  l.smallPixels = PointsToPixels(16, dpi);
  const QFontMetrics big(pictureFont(family, l.bigPixels));
  const QFontMetrics small(pictureFont(family, l.smallPixels));

  const int wt = big.horizontalAdvance(t.numerator);
  const int wd = big.horizontalAdvance(t.denominator);
  const int we = small.horizontalAdvance(t.exponent);
  const int wb = wd + we;
  const int wm = std::max(wt, wb);
  const QString ls = t.symbol + QLatin1Char(' ');
  const QString rs = QLatin1Char(' ') + t.unit;
  const int wl = big.horizontalAdvance(ls);
  const int wr = big.horizontalAdvance(rs);
  // Every text of one font has the same cell height.
  const int th = big.height();
  const int h = th + th + 8;
  l.size = QSize(wl + wm + wr + 8, h);

  l.symbol = QPoint(4, (h - th) / 2);
  l.numerator = QPoint(wl + 4 + (wm - wt) / 2, (h / 2 - th) / 2);
  const int xd = wl + 4 + (wm - wb) / 2;
  const int yd = (h / 2 + th) / 2 + 2;
  l.denominator = QPoint(xd, yd);
  l.exponent = QPoint(xd + wd, yd);
  l.unit = QPoint(wl + 4 + wm, (h - th) / 2);
  l.bar = QLine(wl + 4, h / 2, wl + 4 + wm, h / 2);
  return l;
}

QImage DrawFormulaPicture(const FormulaPictureTexts& t, const QString& family, int dpi) {
  const FormulaPictureLayout l = LayoutFormulaPicture(t, family, dpi);
  QImage image(l.size, QImage::Format_RGB888);  // 24 bits per pixel
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  const QFont bigFont = pictureFont(family, l.bigPixels);
  const QFont smallFont = pictureFont(family, l.smallPixels);
  auto text = [&p](const QFont& font, QPoint topLeft, const QString& s) {
    p.setFont(font);
    p.drawText(topLeft + QPoint(0, QFontMetrics(font).ascent()), s);
  };
  text(bigFont, l.symbol, t.symbol + QLatin1Char(' '));
  text(bigFont, l.numerator, t.numerator);
  text(bigFont, l.denominator, t.denominator);
  text(smallFont, l.exponent, t.exponent);
  text(bigFont, l.unit, QLatin1Char(' ') + t.unit);
  // The 2-pixel bar covers the rows h/2 - 1 and h/2, as a 2-pixel pen centred
  // on the line does.
  p.fillRect(QRect(l.bar.x1(), l.bar.y1() - 1, l.bar.x2() - l.bar.x1(), 2), Qt::black);
  p.end();
  return image;
}

void WriteFormulaPicture(const QImage& image, const QString& fileName) {
  const QString ext = QFileInfo(fileName).suffix().toUpper();
  QByteArray format;
  if (ext == QLatin1String("BMP"))
    format = "BMP";
  else if (ext == QLatin1String("JPG"))
    format = "JPEG";
  else if (ext == QLatin1String("PNG"))
    format = "PNG";
  else
    return;  // an unknown type writes nothing

  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw NimbrelleError(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, FileErrorText(file, FileAccess::Write)));
  QImageWriter writer(&file, format);
  if (!writer.write(image)) {
    // The writer's own texts are English; a device that failed says why, else
    // the picture could not be encoded.
    const QString reason = writer.error() == QImageWriter::DeviceError ? FileErrorText(file, FileAccess::Write)
                                                                       : QStringLiteral("无法生成这种格式的图片");
    file.cancelWriting();
    throw NimbrelleError(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, reason));
  }
  if (!file.commit())
    throw NimbrelleError(QStringLiteral("无法写入文件“%1”：%2").arg(fileName, FileErrorText(file, FileAccess::Write)));
}

QString DefaultFormulaPictureName(const QString& province, const QString& city, const QString& formula, int tag) {
  static const char* const extensions[] = {".bmp", ".jpg", ".png"};
  const QString ext = tag >= 1 && tag <= 3 ? QString::fromLatin1(extensions[tag - 1]) : QString();
  return SafeFileName(QStringLiteral("暴雨强度公式(%1-%2-%3)").arg(province, city, formula)) + ext;
}

QString SafeFileName(const QString& name) {
  QString safe = name;
  for (QChar& c : safe) {
    if (c == u'/' || c == u'\\')
      c = u'-';
    else if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u":*?\"<>|").contains(c))
      c = u'_';
  }
  while (!safe.isEmpty() && (safe.back() == u'.' || safe.back() == u' ')) safe.chop(1);
  return safe.isEmpty() ? QStringLiteral("_") : safe;
}

QString WithExtension(const QString& fileName, const QString& extension) {
  const qsizetype slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? fileName.left(dot) : fileName;
  return stem + extension;
}
