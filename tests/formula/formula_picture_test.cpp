#include "base/NimbrelleError.h"
#include "formula/FormulaPicture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

// One installed family for every measurement of these tests.
QString fixedFamily() {
  const QStringList families = QFontDatabase::families();
  for (const char* f : {"Noto Sans CJK SC", "DejaVu Sans", "Liberation Sans"})
    if (families.contains(QString::fromLatin1(f))) return QString::fromLatin1(f);
  return families.value(0);
}

QFont px(int pixels) {
  QFont f(fixedFamily());
  f.setPixelSize(pixels);
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

bool isBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }
bool isWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

struct Case {
  const char* what;
  FormulaPictureTexts texts;
};

const Case kCases[] = {
    {"ordinary", {"q=", "167×2011(1+0.811lgP)", "(t+8)", "0.711", "L/s.ha"}},
    {"empty exponent", {"i=", "9.581(1+0.846lgP)", "(t+7)", "", "mm/min"}},
    {"empty symbol and unit", {"", "1000", "(t+25.58077)", "0.93143", ""}},
    {"denominator wider than numerator", {"q=", "1", "(t+12.345678)", "0.55555", "L/s.ha"}},
};

}  // namespace

TEST(FormulaPicture, PointsBecomePixelsAtTheScreensDensity) {
  EXPECT_EQ(PointsToPixels(20, 96), 27);
  EXPECT_EQ(PointsToPixels(16, 96), 21);
  EXPECT_EQ(PointsToPixels(20, 144), 40);
  EXPECT_EQ(PointsToPixels(16, 120), 27);
}

TEST(FormulaPicture, GeometryFollowsTheWidthsAndHeightsOfTheTexts) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const FormulaPictureTexts& t = c.texts;
    const QFontMetrics big(px(27)), small(px(21));
    const int wt = big.horizontalAdvance(t.numerator), wd = big.horizontalAdvance(t.denominator);
    const int we = small.horizontalAdvance(t.exponent);
    const int wm = std::max(wt, wd + we);
    const int wl = big.horizontalAdvance(t.symbol + " "), wr = big.horizontalAdvance(" " + t.unit);
    const int th = big.height();
    const int h = 2 * th + 8;

    const FormulaPictureLayout l = LayoutFormulaPicture(t, fixedFamily(), 96);
    EXPECT_EQ(l.size, QSize(wl + wm + wr + 8, h));
    EXPECT_EQ(l.symbol, QPoint(4, (h - th) / 2));
    EXPECT_EQ(l.numerator, QPoint(wl + 4 + (wm - wt) / 2, (h / 2 - th) / 2));
    const int xd = wl + 4 + (wm - wd - we) / 2;
    EXPECT_EQ(l.denominator, QPoint(xd, (h / 2 + th) / 2 + 2));
    EXPECT_EQ(l.exponent, QPoint(xd + wd, l.denominator.y()));
    EXPECT_EQ(l.unit, QPoint(wl + 4 + wm, (h - th) / 2));
    EXPECT_EQ(l.bar, QLine(wl + 4, h / 2, wl + 4 + wm, h / 2));
    // An empty symbol or unit still takes the width of its space.
    if (t.symbol.isEmpty()) {
      EXPECT_GT(wl, 0);
      EXPECT_EQ(l.numerator.x() - (wm - wt) / 2, wl + 4);
    }

    const QImage image = DrawFormulaPicture(t, fixedFamily(), 96);
    EXPECT_EQ(image.size(), l.size);
    EXPECT_EQ(image.depth(), 24);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(image.width() - 1, 0), QPoint(0, h - 1), QPoint(image.width() - 1, h - 1)})
      EXPECT_TRUE(isWhite(image.pixel(corner)));
    // The bar: two black rows under the whole fraction, white just past its ends.
    for (int x = l.bar.x1(); x < l.bar.x2(); ++x) {
      EXPECT_TRUE(isBlack(image.pixel(x, h / 2 - 1)) && isBlack(image.pixel(x, h / 2))) << "x " << x;
    }
    EXPECT_TRUE(isWhite(image.pixel(l.bar.x1() - 1, h / 2)));
    EXPECT_TRUE(isWhite(image.pixel(l.bar.x2(), h / 2)));
  }
}

TEST(FormulaPicture, TheExtensionChoosesTheFormatAndAnyOtherWritesNothing) {
  QTemporaryDir dir;
  const QImage image = DrawFormulaPicture(kCases[0].texts, fixedFamily(), 96);
  const struct {
    const char* name;
    QByteArray magic;
    QByteArray format;
  } rows[] = {{"a.bmp", "BM", "bmp"},
              {"b.JPG", "\xFF\xD8\xFF", "jpeg"},
              {"c.png", "\x89PNG", "png"},
              {"d.Png", "\x89PNG", "png"}};
  for (const auto& row : rows) {
    const QString path = dir.filePath(QString::fromLatin1(row.name));
    WriteFormulaPicture(image, path);
    EXPECT_TRUE(TestSupport::ReadFile(path).startsWith(row.magic)) << row.name;
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), row.format) << row.name;
    EXPECT_EQ(reader.size(), image.size()) << row.name;
  }
  const QImage bmp(dir.filePath("a.bmp"));
  EXPECT_EQ(bmp.depth() == 24 || bmp.depth() == 32, true);
  for (const char* name : {"e.gif", "f.jpeg", "g"}) {
    WriteFormulaPicture(image, dir.filePath(QString::fromLatin1(name)));
    EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromLatin1(name)))) << name;
  }
}

TEST(FormulaPicture, AFileThatCannotBeWrittenIsAnErrorAndLeavesNothingBehind) {
  QTemporaryDir dir;
  const QImage image = DrawFormulaPicture(kCases[0].texts, fixedFamily(), 96);
  const QString missing = dir.filePath("gone/x.png");
  try {
    WriteFormulaPicture(image, missing);
    FAIL() << "no error";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().contains(missing)) << e.message().toStdString();
  }
  EXPECT_FALSE(QFile::exists(missing));

  // A folder in the way of the file: the folder stays as it was.
  const QString folder = dir.filePath("taken.png");
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_THROW(WriteFormulaPicture(image, folder), NimbrelleError);
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0);
}

TEST(FormulaPicture, DefaultNameAndExtensionOfTheChosenFileType) {
  EXPECT_EQ(DefaultFormulaPictureName("广东", "广州", "公式一 2022版", 1),
            QStringLiteral("暴雨强度公式(广东-广州-公式一 2022版).bmp"));
  EXPECT_EQ(DefaultFormulaPictureName("", "", "", 3), QStringLiteral("暴雨强度公式(--).png"));
  EXPECT_EQ(DefaultFormulaPictureName("北京", "北京", "%1", 2), QStringLiteral("暴雨强度公式(北京-北京-%1).jpg"));
  // Titles carry standards' numbers and ranges: the offered name must still
  // be a file name, on Linux and on Windows.
  EXPECT_EQ(DefaultFormulaPictureName("北京", "北京I区", "公式二 DB11/T 969-2016 I区 t>5min", 3),
            QStringLiteral("暴雨强度公式(北京-北京I区-公式二 DB11-T 969-2016 I区 t_5min).png"));
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"a/b\\c", "a-b-c"},
               {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
               {"tab\tnew\nline\x7f", "tab_new_line_"},
               {"尾点. .", "尾点"},
               {"...", "_"},
               {"", "_"},
               {"t≤5min 10<P≤100", "t≤5min 10_P≤100"}};
  for (const auto& n : names) EXPECT_EQ(SafeFileName(QString::fromUtf8(n.in)), QString::fromUtf8(n.out)) << n.in;
  const struct {
    const char* in;
    const char* ext;
    const char* out;
  } rows[] = {{"/tmp/a.bmp", ".png", "/tmp/a.png"},       {"/tmp/a", ".png", "/tmp/a.png"},
              {"/tmp/v1.2/a", ".jpg", "/tmp/v1.2/a.jpg"}, {"C:\\v1.2\\a", ".bmp", "C:\\v1.2\\a.bmp"},
              {"/tmp/a.b.c", ".png", "/tmp/a.b.png"},     {"a.PNG", ".png", "a.png"}};
  for (const auto& r : rows)
    EXPECT_EQ(WithExtension(QString::fromUtf8(r.in), QString::fromUtf8(r.ext)), QString::fromUtf8(r.out));
}
