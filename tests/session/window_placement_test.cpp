#include "base/WindowPlacement.h"
#include "session/SettingsFile.h"
#include "session/WindowGeometry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using WindowPlacement::Beside;
using WindowPlacement::WithinScreen;

namespace {
std::string Text(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}
}  // namespace

TEST(WindowPlacement, BesideTheOwnerOnTheScreenAndOffItWhereThereIsRoom) {
  const QRect desktop(0, 0, 1920, 1040);  // a taskbar below
  const QRect small(0, 0, 1024, 768);
  const QRect second(1920, 0, 1920, 1080);
  const QSize main(459, 611);
  const struct {
    const char* what;
    QRect owner;
    QSize size;
    QRect available;
    QRect placed;
  } rows[] = {
      {"room on the right", {QPoint(100, 100), main}, {300, 350}, desktop, {559, 100, 300, 350}},
      {"exactly room on the right", {QPoint(1161, 100), main}, {300, 350}, desktop, {1620, 100, 300, 350}},
      {"near the right edge: docked left", {QPoint(1400, 100), main}, {300, 350}, desktop, {1100, 100, 300, 350}},
      {"enlarged near the right edge", {QPoint(1300, 200), main}, {600, 700}, desktop, {700, 200, 600, 700}},
      {"owner partly off the right edge", {QPoint(1800, 100), main}, {300, 350}, desktop, {1500, 100, 300, 350}},
      {"owner partly off the left edge", {QPoint(-300, 100), main}, {300, 350}, desktop, {159, 100, 300, 350}},
      {"owner low: pulled up", {QPoint(100, 900), main}, {300, 350}, desktop, {559, 690, 300, 350}},
      {"owner above the top", {QPoint(100, -50), main}, {300, 350}, desktop, {559, 0, 300, 350}},
      // No room for both: on the side with more room, as far out as the
      // screen allows.
      {"no room on either side", {QPoint(282, 78), main}, {600, 700}, small, {424, 68, 600, 700}},
      {"no room, more on the left", {QPoint(400, 78), main}, {600, 700}, small, {0, 68, 600, 700}},
      {"larger than the screen", {QPoint(100, 100), main}, {2000, 1200}, desktop, {0, 0, 1920, 1040}},
      {"second screen, right edge", {QPoint(3500, 100), main}, {300, 350}, second, {3200, 100, 300, 350}},
      {"second screen, room", {QPoint(2000, 100), main}, {300, 350}, second, {2459, 100, 300, 350}},
  };
  for (const auto& r : rows) {
    const QRect placed = Beside(r.owner, r.size, r.available);
    EXPECT_EQ(Text(placed), Text(r.placed)) << r.what;
    EXPECT_TRUE(r.available.contains(placed)) << r.what;
    const int availableRight = r.available.left() + r.available.width();
    const bool room = availableRight - (r.owner.left() + r.owner.width()) >= r.size.width() ||
                      r.owner.left() - r.available.left() >= r.size.width();
    if (room) EXPECT_FALSE(placed.intersects(r.owner)) << r.what;
  }
}

TEST(WindowPlacement, AStoredPlaceIsBroughtBackOntoTheScreen) {
  const QRect desktop(0, 0, 1920, 1040);
  const struct {
    QRect stored;
    QRect placed;
  } rows[] = {
      {{200, 150, 900, 640}, {200, 150, 900, 640}},
      {{1500, 150, 900, 640}, {1020, 150, 900, 640}},  // partly off the right edge
      {{3000, 900, 900, 640}, {1020, 400, 900, 640}},  // on a screen since removed
      {{-50, -20, 900, 640}, {0, 0, 900, 640}},
      {{10, 10, 2500, 1400}, {0, 0, 1920, 1040}},
  };
  for (const auto& r : rows) EXPECT_EQ(Text(WithinScreen(r.stored, desktop)), Text(r.placed)) << Text(r.stored);
}

TEST(WindowPlacement, GeometryInTheSettingsFileKeepsTheRestOfIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("options.ini"));
  TestSupport::WriteFile(
      path, QStringLiteral("[LASTDATA]\n省=广东\n[WINDOWS]\n批量计算=1,2,x,4\n设计暴雨雨型=5,6,0,8\n").toUtf8());
  {
    SettingsFile ini(path);
    ini.load();
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("批量计算"))) << "not four numbers";
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("设计暴雨雨型"))) << "no size";
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("强度-历时曲线"))) << "missing";
    WindowPlacement::WriteGeometry(ini, QStringLiteral("强度-历时曲线"), QRect(-1200, 30, 900, 640));
    ini.save();
  }
  SettingsFile ini(path);
  ini.load();
  EXPECT_EQ(WindowPlacement::ReadGeometry(ini, QStringLiteral("强度-历时曲线")), QRect(-1200, 30, 900, 640));
  EXPECT_EQ(ini.readString(QStringLiteral("LASTDATA"), QStringLiteral("省")), QStringLiteral("广东"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("强度-历时曲线=-1200,30,900,640")));
}
