#include "app/LazyIcon.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

void WriteSquare(const QString& fileName, int size, QColor colour) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(fileName, "PNG"));
}

QColor CentreOf(const QPixmap& pixmap) {
  const QImage image = pixmap.toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// The files need not exist when the icon is made; once they are asked for,
// each size draws from its own file, as an icon built with addFile does.
TEST(LazyIconTest, ReadsItsFilesWhenFirstAskedAndPicksTheFileOfTheSize) {
  QTemporaryDir dir;
  const QString small = dir.filePath(QStringLiteral("icon-16.png"));
  const QString large = dir.filePath(QStringLiteral("icon-32.png"));
  const QIcon icon = LazyFileIcon({{small, QSize(16, 16)}, {large, QSize(32, 32)}});
  // A window asks this as it takes the icon: it must not read the files yet.
  EXPECT_FALSE(icon.isNull());
  WriteSquare(small, 16, Qt::red);
  WriteSquare(large, 32, Qt::blue);

  EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
  const struct {
    QSize asked;
    QSize expected;
    QColor colour;
  } cases[] = {
      {{16, 16}, {16, 16}, Qt::red},
      {{32, 32}, {32, 32}, Qt::blue},
      {{64, 64}, {32, 32}, Qt::blue},  // never scaled up
      {{24, 24}, {24, 24}, Qt::blue},  // the larger file scaled down
  };
  for (const auto& c : cases) {
    const QPixmap pixmap = icon.pixmap(c.asked);
    EXPECT_EQ(pixmap.size(), c.expected) << c.asked.width();
    EXPECT_EQ(CentreOf(pixmap), c.colour) << c.asked.width();
    EXPECT_EQ(icon.actualSize(c.asked), c.expected) << c.asked.width();
  }

  // A copy draws the same, and a file that is gone draws nothing.
  const QIcon copy = icon;
  EXPECT_EQ(CentreOf(copy.pixmap(QSize(16, 16))), QColor(Qt::red));
  EXPECT_TRUE(LazyFileIcon({{dir.filePath(QStringLiteral("none.png")), QSize(16, 16)}}).pixmap(16, 16).isNull());
}

}  // namespace
