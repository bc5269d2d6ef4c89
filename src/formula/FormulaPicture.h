#pragma once
#include <QImage>
#include <QLine>
#include <QPoint>
#include <QSize>
#include <QString>

// The formula as a picture for design documents: symbol, numerator over a
// 2-pixel bar, denominator with its exponent, unit, black on white.
struct FormulaPictureTexts {
  QString symbol;
  QString numerator;
  QString denominator;
  QString exponent;
  QString unit;
};

// Where everything goes. Text positions are the top-left corners of the text
// cells (ascent + descent high).
struct FormulaPictureLayout {
  QSize size;
  int bigPixels = 0;    // 20 points at the given dots per inch
  int smallPixels = 0;  // 16 points
  QPoint symbol, numerator, denominator, exponent, unit;
  QLine bar;  // drawn 2 pixels wide
};

// Pixel height of a font of `points` at `dpi`, rounded as the window system
// rounds point sizes.
int PointsToPixels(int points, int dpi);

// `family`: the formula panel's font family. `dpi`: the screen's dots per inch.
FormulaPictureLayout LayoutFormulaPicture(const FormulaPictureTexts& texts, const QString& family, int dpi);
QImage DrawFormulaPicture(const FormulaPictureTexts& texts, const QString& family, int dpi);

// Writes `image` by the upper-cased extension of `fileName`: .BMP, .JPG or
// .PNG; any other extension writes nothing. The file is replaced only when
// the whole picture was written. Throws NimbrelleError with the reason.
void WriteFormulaPicture(const QImage& image, const QString& fileName);

// "暴雨强度公式(省-市-公式)" followed by ".bmp", ".jpg" or ".png" for tag 1, 2, 3,
// made a valid file name by SafeFileName (formula titles carry "/" and ">").
QString DefaultFormulaPictureName(const QString& province, const QString& city, const QString& formula, int tag);

// Replaces the extension of `fileName` (adds one when there is none) by
// `extension` (".png"). Only the file's own name is looked at, not its folder.
QString WithExtension(const QString& fileName, const QString& extension);

// `name` as a file name that Linux and Windows both accept: the path
// separators become "-", the other characters Windows refuses (: * ? " < > |
// and control characters) become "_", and trailing dots and blanks, which
// Windows drops, go. An empty result becomes "_".
QString SafeFileName(const QString& name);
