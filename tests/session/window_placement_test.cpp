/*
 * Pins the arithmetic that puts tool windows beside an owner window and brings stored places back
 * onto a screen, using plain rectangles so that no real window is needed. Beside and RoomBeside
 * are checked with one owner on one screen. FreePlace is run as a chain, where the result of one
 * call joins the taken rectangles passed to the next. The last test goes through an ini file on
 * disk and reads it with a second object, so the values compared there come from the saved file.
 */
#include "base/WindowPlacement.h"
#include "session/SettingsFile.h"
#include "session/WindowGeometry.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using WindowPlacement::Beside;
using WindowPlacement::FreePlace;
using WindowPlacement::RoomBeside;
using WindowPlacement::WithinScreen;

namespace {
// Prints width and height rather than the far edges, because QRect::right() is left + width - 1
// and would read one less than the sums used in the tables.
std::string Text(const QRect& r) {
  return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}
}  // namespace

TEST(WindowPlacement, BesideTheOwnerOnTheScreenAndOffItWhereThereIsRoom) {
  const QRect desktop(0, 0, 1920, 1040);  // a taskbar below
  // Too narrow for the 459 wide owner and a 600 wide window. With the owner at x 282 there are 283
  // pixels free on the right and 282 on the left, so the window goes right, to 1024 - 600 = 424.
  // With the owner at x 400 the left has more, so it goes to 0.
  const QRect small(0, 0, 1024, 768);
  const QRect second(1920, 0, 1920, 1080);
  const QSize main(459, 611);
  const struct {
    const char* what;
    QRect owner;
    QSize size;
    QRect available;
    // The right side is taken first: an owner at x 100 ends at 559, where the window starts. At x
    // 1400 it ends at 1859, so a 300 wide window goes left, to 1100. The top follows the owner but
    // stays on the screen: 900 becomes 1040 - 350 = 690.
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
    // One past the last column. QRect::right() would make the right side one pixel short in the
    // row that fits exactly, 1161 + 459 + 300 = 1920.
    const int availableRight = r.available.left() + r.available.width();
    const bool room = availableRight - (r.owner.left() + r.owner.width()) >= r.size.width() ||
                      r.owner.left() - r.available.left() >= r.size.width();
    // Covering part of the owner is accepted when neither side can hold the requested width.
    if (room) EXPECT_FALSE(placed.intersects(r.owner)) << r.what;
  }
}

// The four tool windows opened one after the other beside a main window in
// the middle of the screen, as the menu opens them.
TEST(WindowPlacement, ToolWindowsGoBesideTheOwnerAndEachOtherAsFarAsTheScreenAllows) {
  const QSize main(467, 650);
  const QSize tools[] = {{900, 640}, {940, 700}, {980, 640}, {960, 560}};
  const QSize minimum(520, 380);
  const struct {
    const char* what;
    QRect screen;
    // A lower bound in opening order: windows after this many are not checked for overlap with
    // each other.
    int clearOfEachOther;  // how many windows find a place that covers nothing
    bool clearOfOwner;     // whether every window finds one off the owner
  } screens[] = {
      {"1920 × 1040", {0, 0, 1920, 1040}, 2, true},
      {"2560 × 1400", {0, 0, 2560, 1400}, 3, true},
      {"1366 × 728: less room beside than the minimum", {0, 0, 1366, 728}, 0, false},
      {"1024 × 728: no room beside", {0, 0, 1024, 728}, 0, false},
      {"second screen", {1920, 0, 1920, 1040}, 2, true},
  };
  for (const auto& s : screens) {
    const QRect owner(s.screen.center() - QPoint(main.width() / 2, main.height() / 2), main);
    // The owner is entry 0, so the clearance check includes it, while the same-spot check starts
    // at entry 1 and compares tool windows only.
    std::vector<QRect> taken{owner};
    for (int i = 0; i < 4; ++i) {
      const QRect placed = FreePlace(owner, tools[i], minimum, taken, s.screen);
      EXPECT_TRUE(s.screen.contains(placed)) << s.what << " " << i << " " << Text(placed);
      EXPECT_GE(placed.width(), std::min(minimum.width(), s.screen.width())) << s.what << " " << i;
      EXPECT_LE(placed.width(), tools[i].width()) << s.what << " " << i;
      if (s.clearOfOwner) {
        EXPECT_FALSE(placed.intersects(owner)) << s.what << " " << i << " " << Text(placed);
      } else {
        // Over the owner only by what the screen lacks.
        const QRect over = placed.intersected(owner);
        // Less than half of the window's own area may lie over the owner.
        EXPECT_LT(over.width() * over.height(), placed.width() * placed.height() / 2) << s.what << " " << i;
      }
      if (i < s.clearOfEachOther) {
        for (const QRect& r : taken) {
          EXPECT_FALSE(placed.intersects(r)) << s.what << " " << i << " " << Text(placed);
        }
      }
      // Never on the very spot of another window.
      for (std::size_t j = 1; j < taken.size(); ++j)
        EXPECT_NE(placed.topLeft(), taken[j].topLeft()) << s.what << " " << i;
      // The next call must see this window as taken, otherwise the later ones would have no reason
      // to move elsewhere.
      taken.push_back(placed);
    }
  }
  // The whole size where it fits: against the owner's right edge, level with
  // its top.
  const QRect wide(0, 0, 2560, 1400);
  const QRect owner(100, 100, 467, 650);
  EXPECT_EQ(Text(FreePlace(owner, {900, 640}, minimum, {owner}, wide)), Text(QRect(567, 100, 900, 640)));
  // Made smaller (same proportions) rather than laid over the owner.
  const QRect middle(726, 195, 467, 650);
  // The owner ends at 726 + 467 = 1193, which leaves 727 pixels. A width of 900 does not fit, and
  // 720 by 512 is the wanted size times 0.8.
  EXPECT_EQ(Text(FreePlace(middle, {900, 640}, minimum, {middle}, {0, 0, 1920, 1040})),
            Text(QRect(1193, 195, 720, 512)));
}

// The width is the larger of the two side gaps and the height is the screen's. For an owner at x
// 278 the gaps are 278 and 1024 - 745 = 279. An owner filling the screen gives width 0, not a
// negative number.
TEST(WindowPlacement, RoomBesideTheOwnerIsItsWiderFreeSide) {
  const QRect screen(0, 0, 1024, 728);
  EXPECT_EQ(RoomBeside({278, 39, 467, 650}, screen), QSize(279, 728));
  EXPECT_EQ(RoomBeside({20, 39, 467, 650}, screen), QSize(537, 728));
  EXPECT_EQ(RoomBeside({600, 39, 467, 650}, screen), QSize(600, 728));  // partly off the right edge
  EXPECT_EQ(RoomBeside({0, 0, 1024, 728}, screen), QSize(0, 728));
  EXPECT_EQ(RoomBeside({2000, 0, 467, 650}, {1920, 0, 1920, 1080}), QSize(1373, 1080));
}

// Position is moved before size is touched: 1500 becomes 1920 - 900 = 1020 with the size
// unchanged. Width and height are cut only where they exceed the screen.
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
    // This object goes out of scope before the file is read again, so the checks below depend on
    // what save() put on disk.
    SettingsFile ini(path);
    ini.load();
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("批量计算"))) << "not four numbers";
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("设计暴雨雨型"))) << "no size";
    EXPECT_FALSE(WindowPlacement::ReadGeometry(ini, QStringLiteral("强度-历时曲线"))) << "missing";
    // A negative x is a valid place, as on a screen left of the primary one, and must not be
    // rejected like a zero width.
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
