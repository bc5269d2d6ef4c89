// The main window's controls keep their places at the design size, whatever
// lays them out: each named control's rectangle relative to the window, as
// the window was first drawn (459 × 591 client area, 12 px font, 96 dpi, on
// the offscreen platform), within a few pixels.
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <QWidget>

using namespace WindowTest;

namespace {

constexpr int kTolerance = 4;

struct Place {
  const char* name;
  QRect rect;
};

// Recorded from the window as placed by pixel positions.
const Place kDesignPlaces[] = {
    {"GroupBox1", {4, 27, 451, 270}},
    {"Label2", {12, 43, 90, 18}},
    {"Label3", {108, 43, 90, 18}},
    {"ListBoxProvince", {12, 63, 90, 196}},
    {"ListBoxCity", {108, 63, 90, 196}},
    {"buttonAdd", {12, 265, 90, 25}},
    {"ButtonModify", {108, 265, 90, 25}},
    {"LabelFormulaTitle", {214, 57, 64, 18}},
    {"ComboBoxFormulaInCity", {280, 54, 162, 24}},
    {"PanelFormula", {214, 83, 228, 42}},
    {"Label_Notice", {214, 131, 228, 20}},
    {"SpeedButton1", {214, 158, 114, 24}},
    {"SpeedButton2", {214, 185, 114, 24}},
    {"SpeedButton3", {214, 212, 114, 24}},
    {"SpeedButton4", {214, 239, 114, 24}},
    {"SpeedButton5", {214, 266, 114, 24}},
    {"EditRepeatYear", {330, 158, 112, 24}},
    {"EditStormTime", {330, 185, 112, 24}},
    {"EditFlowK", {330, 212, 112, 24}},
    {"EditFlowArea", {330, 239, 112, 24}},
    {"EditRunoffCoefficient", {330, 266, 112, 24}},
    {"Memo_Result", {4, 301, 451, 309}},
};
// The return-period list, shown in place of the return-period edit.
const QRect kRepeatYearListPlace{330, 158, 112, 26};

QRect inWindow(const QWidget* form, const QWidget* control) {
  return QRect(control->mapTo(form, QPoint(0, 0)), control->size());
}

QString text(const QRect& r) {
  return QStringLiteral("(%1, %2, %3 × %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

void expectNear(const QRect& actual, const QRect& expected, const char* name) {
  EXPECT_LE(std::abs(actual.x() - expected.x()), kTolerance) << name << " at " << text(actual).toStdString();
  EXPECT_LE(std::abs(actual.y() - expected.y()), kTolerance) << name << " at " << text(actual).toStdString();
  EXPECT_LE(std::abs(actual.width() - expected.width()), kTolerance) << name << " at " << text(actual).toStdString();
  EXPECT_LE(std::abs(actual.height() - expected.height()), kTolerance) << name << " at " << text(actual).toStdString();
}

}  // namespace

TEST(MainWindowLayout, ControlsSitWhereTheyWereDesigned) {
  Window w;
  w.Start();
  ASSERT_EQ(w->centralWidget()->size(), QSize(459, 591));
  for (const Place& place : kDesignPlaces) {
    auto* control = w->findChild<QWidget*>(QString::fromLatin1(place.name));
    ASSERT_NE(control, nullptr) << place.name;
    expectNear(inWindow(w.form.get(), control), place.rect, place.name);
  }

  // A city offering its return periods as a list shows the list where the
  // edit was.
  auto* provinces = w->findChild<QListWidget*>(QStringLiteral("ListBoxProvince"));
  auto* cities = w->findChild<QListWidget*>(QStringLiteral("ListBoxCity"));
  ClickRow(provinces, RowOf(provinces, QStringLiteral("广东")));
  ClickRow(cities, RowOf(cities, QStringLiteral("深圳西部流域(单一重现期)")));
  auto* list = w->findChild<QWidget*>(QStringLiteral("ComboBoxRepeatYear"));
  ASSERT_TRUE(list->isVisible());
  expectNear(inWindow(w.form.get(), list), kRepeatYearListPlace, "ComboBoxRepeatYear");
  // The rows below it stay put.
  for (const Place& place : kDesignPlaces) {
    if (QByteArray(place.name).startsWith("Edit") && QByteArray(place.name) != "EditRepeatYear")
      expectNear(inWindow(w.form.get(), w->findChild<QWidget*>(QString::fromLatin1(place.name))), place.rect,
                 place.name);
  }
}
