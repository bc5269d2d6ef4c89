#include "browse/ElidedName.h"

#include <gtest/gtest.h>

namespace {
// Chinese characters and the ellipsis 12 pixels wide, the rest 6, as in the
// lists' 12-pixel font.
int Width(const QString& text) {
  int w = 0;
  for (QChar c : text) w += c.unicode() < 0x80 ? 6 : 12;
  return w;
}
}  // namespace

TEST(ElidedName, TheShortenedNameStillTellsItsNeighboursApart) {
  const QStringList guangzhou = {
      QStringLiteral("广州从化区(单一重现期)"), QStringLiteral("广州从化区(长历时单一重现期)"),
      QStringLiteral("广州花都区(单一重现期)"), QStringLiteral("广州花都区(长历时单一重现期)"), QStringLiteral("广州")};
  const QStringList chengdu = {QStringLiteral("成都第1降雨分区"), QStringLiteral("成都第3降雨分区")};
  const struct {
    QString name;
    int width;
    QStringList others;
    QString shown;
  } rows[] = {
      {QStringLiteral("广州"), 90, guangzhou, QStringLiteral("广州")},
      {QStringLiteral("广州从化区(单一重现期)"), 90, guangzhou, QStringLiteral("广州从化区(单…")},
      {QStringLiteral("广州从化区(长历时单一重现期)"), 90, guangzhou, QStringLiteral("广州从化区(长…")},
      {QStringLiteral("成都第1降雨分区"), 72, chengdu, QStringLiteral("成都第1…区")},
      {QStringLiteral("成都第3降雨分区"), 72, chengdu, QStringLiteral("成都第3…区")},
      // Alone, a name keeps its beginning and its end alike.
      {QStringLiteral("彭水苗族土家族自治县"), 84, {}, QStringLiteral("彭水苗…自治县")},
      {QStringLiteral("深汕特别合作区"), 12, {}, QStringLiteral("…")},
  };
  for (const auto& r : rows) {
    const QString shown = ElideName(r.name, r.width, r.others, Width);
    EXPECT_EQ(shown.toStdString(), r.shown.toStdString()) << r.name.toStdString();
    EXPECT_LE(Width(shown), r.width);
  }
}
