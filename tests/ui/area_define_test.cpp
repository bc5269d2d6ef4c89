#include "WindowTestSupport.h"

#include "base/NimbrelleError.h"
#include "base/WindowPlacement.h"
#include "browse/ui/UnitAreaDefine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>

using namespace WindowTest;

namespace {

void writePicture(const QString& path, QSize size = {64, 48}, const char* format = nullptr) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(path, format));
}

// A stand-in main window on screen.
struct Owner {
  QTemporaryDir appDir;
  QWidget main;
  QPointer<TFormAreaDefine> area;
  Owner() {
    main.setGeometry(100, 80, 380, 300);
    main.show();
    QTest::qWait(30);
  }
  ~Owner() { delete area; }
  QString res(const QString& name) const { return appDir.path() + QStringLiteral("/res/") + name; }
  bool show(const QString& province, const QString& city, int ppi = 96) {
    return ShowAreaDefine(area, &main, appDir.path(), province, city, ppi);
  }
  QPoint besideMain() const {
    return {main.frameGeometry().left() + main.frameGeometry().width(), main.frameGeometry().top()};
  }
  QRect screen() const { return main.screen()->availableGeometry(); }
};

// The picture window lies on the screen, and off the main window whenever the
// screen has room for it on either side of the main window.
void ExpectOnScreenBeside(const QWidget& main, const QWidget& area) {
  const QRect screen = main.screen()->availableGeometry();
  const QRect outer = main.frameGeometry();
  const QRect placed = area.frameGeometry();
  EXPECT_TRUE(screen.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                       << placed.height();
  const bool room = screen.left() + screen.width() - (outer.left() + outer.width()) >= placed.width() ||
                    outer.left() - screen.left() >= placed.width();
  if (room) EXPECT_FALSE(placed.intersects(outer)) << placed.x() << "," << placed.y();
  EXPECT_EQ(placed, WindowPlacement::Beside(outer, placed.size(), screen));
}

// An enlarged picture keeps its proportions and takes no more than the room
// beside the main window (or the small size, where the room is less).
void ExpectEnlargedIntoTheRoom(const QWidget& main, const TFormAreaDefine& area, QSize picture) {
  const QRect screen = main.screen()->availableGeometry();
  const QSize room =
      WindowPlacement::RoomBeside(main.frameGeometry(), screen).expandedTo(area.smallSize()).boundedTo(screen.size());
  const QSize size = area.size();
  EXPECT_LE(size.width(), room.width());
  EXPECT_LE(size.height(), room.height());
  if (picture.width() <= room.width() && picture.height() <= room.height()) {
    EXPECT_EQ(size, picture);
  } else {
    EXPECT_TRUE(size.width() == room.width() || size.height() == room.height());
    EXPECT_NEAR(double(size.width()) / size.height(), double(picture.width()) / picture.height(), 0.02);
  }
}

void doubleClick(QWidget* target) {
  const QPoint at(target->width() / 2, target->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(target, &dbl);
}

}  // namespace

TEST(AreaDefine, ProvincePictureBeforeCityPictureForEachExtension) {
  const struct {
    QStringList files;
    const char* shown;
  } rows[] = {
      {{"广东.png", "广东-广州.jpg"}, "广东-广州.jpg"},
      {{"广东.jpg", "广东-广州.jpg"}, "广东.jpg"},
      {{"广东.bmp", "广东-广州.png"}, "广东-广州.png"},
      {{"广东-广州.bmp", "广东-深圳.png"}, "广东-广州.bmp"},
  };
  for (const auto& row : rows) {
    Owner o;
    for (const QString& f : row.files) writePicture(o.res(f));
    EXPECT_TRUE(o.show("广东", "广州"));
    ASSERT_TRUE(o.area);
    EXPECT_EQ(QFileInfo(o.area->pictureFile()).fileName(), QString::fromUtf8(row.shown));
    EXPECT_TRUE(o.area->isVisible());
    EXPECT_EQ(o.area->pos(), o.besideMain());
  }
}

TEST(AreaDefine, NoPictureHidesTheWindowWhichComesBackAtTheSizeItHad) {
  Owner o;
  writePicture(o.res("广东-广州.png"), {640, 480});
  ASSERT_TRUE(o.show("广东", "广州"));
  EXPECT_EQ(o.area->size(), QSize(300, 350));
  doubleClick(o.area->imageWidget());
  ExpectEnlargedIntoTheRoom(o.main, *o.area, {640, 480});
  doubleClick(o.area->imageWidget());
  EXPECT_EQ(o.area->size(), QSize(300, 350));
  doubleClick(o.area->imageWidget());

  TFormAreaDefine* before = o.area;
  EXPECT_FALSE(o.show("广东", "深圳"));
  EXPECT_EQ(o.area.data(), before) << "hidden, not destroyed";
  EXPECT_FALSE(o.area->isVisible());

  // Moving the main window while the picture is hidden leaves it alone.
  const QPoint hiddenAt = o.area->pos();
  o.main.move(160, 120);
  QTest::qWait(30);
  EXPECT_EQ(o.area->pos(), hiddenAt);

  // It comes back enlarged, as large as the room beside the main window is now.
  EXPECT_TRUE(o.show("广东", "广州"));
  EXPECT_TRUE(o.area->isVisible());
  ExpectEnlargedIntoTheRoom(o.main, *o.area, {640, 480});
  ExpectOnScreenBeside(o.main, *o.area);
}

TEST(AreaDefine, SizesFollowThePixelsPerInch) {
  Owner o;
  // A narrow main window at the screen's left edge leaves room for the
  // enlarged picture.
  o.main.setGeometry(o.screen().left(), o.screen().top() + 40, 50, 300);
  QTest::qWait(30);
  writePicture(o.res("广东.png"), {480, 360});
  ASSERT_TRUE(o.show("广东", "广州", 144));
  EXPECT_EQ(o.area->size(), QSize(450, 525));
  doubleClick(o.area->imageWidget());
  EXPECT_EQ(o.area->size(), QSize(720, 540));
  doubleClick(o.area->imageWidget());
  EXPECT_EQ(o.area->size(), QSize(450, 525));
  EXPECT_EQ(o.area->imageWidget()->toolTip(), QStringLiteral("双击放大"));
  EXPECT_TRUE(o.area->windowFlags() & Qt::FramelessWindowHint);
}

TEST(AreaDefine, FollowsTheMainWindowWhenItMoves) {
  Owner o;
  writePicture(o.res("广东-广州.png"));
  ASSERT_TRUE(o.show("广东", "广州"));
  o.main.move(60, 140);
  QTest::qWait(30);
  EXPECT_EQ(o.area->pos(), o.besideMain());
  // A wider main window would run under the picture: it moves out of the way.
  o.main.resize(600, 300);
  QTest::qWait(30);
  ExpectOnScreenBeside(o.main, *o.area);
}

TEST(AreaDefine, StaysOnTheScreenAndOffTheMainWindow) {
  Owner o;
  writePicture(o.res("广东-广州.png"), {520, 560});
  o.main.resize(260, 300);
  ASSERT_TRUE(o.show("广东", "广州"));
  const QRect screen = o.screen();
  // Main window against the right edge: the picture docks on its left.
  o.main.move(screen.right() - o.main.frameGeometry().width() - 20, screen.top() + 40);
  QTest::qWait(30);
  ExpectOnScreenBeside(o.main, *o.area);
  EXPECT_LT(o.area->x(), o.main.x());
  // Enlarged: as large as the room beside the main window, whole on the screen.
  doubleClick(o.area->imageWidget());
  ExpectEnlargedIntoTheRoom(o.main, *o.area, QSize(520, 560));
  ExpectOnScreenBeside(o.main, *o.area);
  // Low on the screen: pulled up so that its bottom stays visible.
  o.main.move(screen.left() + 10, screen.bottom() - 100);
  QTest::qWait(30);
  ExpectOnScreenBeside(o.main, *o.area);
  // A picture larger than the screen: as large as the room allows.
  writePicture(o.res("广西-南宁.png"), {2 * screen.width(), 2 * screen.height()});
  doubleClick(o.area->imageWidget());
  ASSERT_TRUE(o.show("广西", "南宁"));
  doubleClick(o.area->imageWidget());
  ExpectEnlargedIntoTheRoom(o.main, *o.area, {2 * screen.width(), 2 * screen.height()});
  ExpectOnScreenBeside(o.main, *o.area);
  doubleClick(o.area->imageWidget());
  EXPECT_EQ(o.area->size(), o.area->smallSize());
}

// Neither side of the main window has room for the picture's own size: the
// enlarged picture is scaled to the room there is instead of covering the
// main window's menu and lists, and follows the room when the window moves.
TEST(AreaDefine, AnEnlargedPictureIsScaledToTheRoomBesideTheMainWindow) {
  Owner o;
  const QRect screen = o.screen();
  writePicture(o.res("广东-广州.png"), {600, 450});
  o.main.resize(200, 300);
  o.main.move(screen.left() + (screen.width() - 200) / 2 - 40, screen.top() + 20);
  QTest::qWait(30);
  const QSize room = WindowPlacement::RoomBeside(o.main.frameGeometry(), screen);
  ASSERT_LT(room.width(), 600) << "the screen is too wide for this test";
  ASSERT_GE(room.width(), o.area ? o.area->smallSize().width() : 300);
  ASSERT_TRUE(o.show("广东", "广州"));
  doubleClick(o.area->imageWidget());
  EXPECT_FALSE(o.area->frameGeometry().intersects(o.main.frameGeometry()));
  ExpectEnlargedIntoTheRoom(o.main, *o.area, {600, 450});
  EXPECT_EQ(o.area->width(), room.width());
  // The main window moves to the left edge: more room, a larger picture.
  o.main.move(screen.left(), screen.top() + 20);
  QTest::qWait(30);
  EXPECT_FALSE(o.area->frameGeometry().intersects(o.main.frameGeometry()));
  ExpectEnlargedIntoTheRoom(o.main, *o.area, {600, 450});
  // Double-clicked again: the small size.
  doubleClick(o.area->imageWidget());
  EXPECT_EQ(o.area->size(), o.area->smallSize());
}

TEST(AreaDefine, AnUnreadablePictureIsAnErrorAndTheWindowKeepsItsPicture) {
  Owner o;
  writePicture(o.res("广东-广州.png"));
  TestSupport::WriteFile(o.res("广西-南宁.png"), "not a picture");
  ASSERT_TRUE(o.show("广东", "广州"));
  const QString shown = o.area->pictureFile();
  const QPoint at = o.area->pos();
  EXPECT_THROW(o.show("广西", "南宁"), NimbrelleError);
  EXPECT_EQ(o.area->pictureFile(), shown);
  EXPECT_FALSE(o.area->picture().isNull());
  EXPECT_TRUE(o.area->isVisible());
  EXPECT_EQ(o.area->pos(), at);
}

TEST(AreaDefine, NamesLeadingOutOfTheFolderNeverReachTheFileSystem) {
  Owner o;
  // Pictures outside "res" that a crafted name would reach.
  writePicture(o.appDir.path() + QStringLiteral("/secret.png"));
  writePicture(o.res("x-../secret.png"));
  for (const auto& [province, city] : {std::pair<const char*, const char*>{"../secret", "广州"},
                                       {"..", "secret"},
                                       {"x", "../secret"},
                                       {"x", "../../secret"}}) {
    EXPECT_FALSE(o.show(QString::fromUtf8(province), QString::fromUtf8(city))) << province << " " << city;
    EXPECT_TRUE(o.area->picture().isNull());
    EXPECT_FALSE(o.area->isVisible());
  }
}

// The main window's side: the city choice, the menu item, the settings.

TEST(AreaDefineInMainWindow, ChoosingACityShowsItsPictureBesideTheMainWindow) {
  Window w;
  writePicture(w.appDir.path() + QStringLiteral("/res/广东-广州.png"), {640, 480});
  writePicture(w.appDir.path() + QStringLiteral("/res/广东-深圳中部流域.png"));
  w.Start();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("广东")));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("广州")));
  ASSERT_TRUE(w->areaDefineWindow());
  EXPECT_TRUE(w->areaDefineWindow()->isVisible());
  EXPECT_EQ(QFileInfo(w->areaDefineWindow()->pictureFile()).fileName(), QStringLiteral("广东-广州.png"));
  ExpectOnScreenBeside(*w, *w->areaDefineWindow());
  EXPECT_FALSE(w->areaDefineWindow()->isActiveWindow());

  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("深圳中部流域")));
  EXPECT_TRUE(w->areaDefineWindow()->isVisible());
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("深圳东部流域")));
  ASSERT_TRUE(w->areaDefineWindow());
  EXPECT_FALSE(w->areaDefineWindow()->isVisible());

  // Switched off: the window goes; on again: a new one at the small size.
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("广州")));
  doubleClick(w->areaDefineWindow()->imageWidget());
  ExpectEnlargedIntoTheRoom(*w, *w->areaDefineWindow(), QSize(640, 480) * w->areaDefineWindow()->ppi() / 96);
  w.menu_ShowAreaDefine->trigger();
  EXPECT_FALSE(w->areaDefineWindow());
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("深圳中部流域")));
  EXPECT_FALSE(w->areaDefineWindow()) << "the option is off";
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("广州")));
  w.menu_ShowAreaDefine->trigger();
  ASSERT_TRUE(w->areaDefineWindow());
  EXPECT_TRUE(w->areaDefineWindow()->isVisible());
  EXPECT_EQ(w->areaDefineWindow()->size(), w->areaDefineWindow()->smallSize());
  EXPECT_TRUE(w.messages.empty());
}

TEST(AreaDefineInMainWindow, AStoredOffTakesAwayThePictureOfTheFirstCity) {
  QTemporaryDir app, data;
  QString firstProvince;
  {
    TFormStormCalc first(app.path(), data.path());
    const Controls firstControls(first);
    first.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.startedUp(); }, kWaitMs));
    firstProvince = firstControls.ListBoxProvince->item(0)->text();
    firstControls.menu_ShowAreaDefine->trigger();  // off, saved at the end
  }
  // The first city of the first province now has a picture: start-up chooses
  // that city before the settings are read back, and must not leave it shown.
  writePicture(app.path() + QStringLiteral("/res/") + firstProvince + QStringLiteral(".png"));
  TFormStormCalc second(app.path(), data.path());
  const Controls secondControls(second);
  second.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.startedUp(); }, kWaitMs));
  EXPECT_FALSE(secondControls.menu_ShowAreaDefine->isChecked());
  EXPECT_FALSE(second.areaDefineWindow());
  secondControls.menu_ShowAreaDefine->trigger();
  ASSERT_TRUE(second.areaDefineWindow());
  EXPECT_TRUE(second.areaDefineWindow()->isVisible());
}

// Start-up shows the picture of the city it ends on (the restored one), and
// only after the report is in the memo; the first city it passes on the way
// leaves no picture behind.
TEST(AreaDefineInMainWindow, StartUpShowsTheRestoredCityAfterTheFirstReport) {
  QTemporaryDir app, data;
  QString firstProvince;
  {
    TFormStormCalc first(app.path(), data.path());
    const Controls firstControls(first);
    first.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.startedUp(); }, kWaitMs));
    firstProvince = firstControls.ListBoxProvince->item(0)->text();
    ClickRow(firstControls.ListBoxProvince, RowOf(firstControls.ListBoxProvince, QStringLiteral("广东")));
    ClickRow(firstControls.ListBoxCity, RowOf(firstControls.ListBoxCity, QStringLiteral("广州")));
  }
  writePicture(app.path() + QStringLiteral("/res/") + firstProvince + QStringLiteral(".png"));
  writePicture(app.path() + QStringLiteral("/res/广东-广州.png"));
  TFormStormCalc second(app.path(), data.path());
  const Controls secondControls(second);
  std::vector<bool> pictureAtReport;
  QObject::connect(secondControls.Memo_Result, &QPlainTextEdit::textChanged, &second, [&] {
    pictureAtReport.push_back(second.areaDefineWindow() && second.areaDefineWindow()->isVisible());
  });
  second.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.startedUp(); }, kWaitMs));
  ASSERT_FALSE(pictureAtReport.empty());
  EXPECT_FALSE(pictureAtReport.front()) << "the picture came before the first report";
  ASSERT_TRUE(second.areaDefineWindow());
  EXPECT_TRUE(second.areaDefineWindow()->isVisible());
  EXPECT_EQ(QFileInfo(second.areaDefineWindow()->pictureFile()).fileName(), QStringLiteral("广东-广州.png"));
}
