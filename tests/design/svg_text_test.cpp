// The curves' SVG as it is written out: families other renderers know, and
// a drawing without the generator's empty groups and one-step line pieces.
#include "common/SvgFonts.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace {

const QByteArray kChinese =
    "font-family=\"'Noto Sans CJK SC', 'WenQuanYi Micro Hei', 'Microsoft YaHei', 'PingFang SC', sans-serif\"";

TEST(CurvesSvg, ChineseAndLatinRunsNameTheirFamilies) {
  const QByteArray svg =
      "<g font-family=\"Sans Serif\" >\n"
      "<text x=\"1\" font-family=\"Sans Serif\" font-size=\"12\" >降雨历时</text>\n"
      "<text x=\"49\" font-family=\"Sans Serif\" font-size=\"12\" > t (min)</text>\n"
      "<rect xfont-family=\"kept\" />\n</g>\n";
  const QByteArray out = WithChineseFontFamilies(svg, QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(out.count(kChinese), 2) << out.toStdString();  // the group and the Chinese run
  EXPECT_TRUE(out.contains("font-family=\"'DejaVu Sans', sans-serif\" font-size=\"12\" > t (min)"))
      << out.toStdString();
  EXPECT_TRUE(out.contains("xfont-family=\"kept\""));
  // Without a Latin family every text names the Chinese ones, as before.
  EXPECT_EQ(WithChineseFontFamilies(svg).count(kChinese), 3);
  // A family name cannot close the attribute.
  EXPECT_FALSE(WithChineseFontFamilies(svg, QStringLiteral("Evil\"' onload=\"x")).contains("onload=\"x"));
}

TEST(CurvesSvg, EmptyGroupsGoAndConnectedLinePiecesBecomeOnePolyline) {
  const QByteArray svg =
      "<svg>\n"
      "<g fill=\"none\"\n font-size=\"9\" \n>\n</g>\n"
      "<g stroke=\"#1f77b4\" >\n"
      "<polyline fill=\"none\" vector-effect=\"none\" points=\"0,10 1,8 \" />\n"
      "<polyline fill=\"none\" vector-effect=\"none\" points=\"1,8 2,7 \" />\n"
      "<polyline fill=\"none\" vector-effect=\"none\" points=\"2,7 3,6.5 \" />\n"
      "<polyline fill=\"none\" vector-effect=\"none\" points=\"5,5 6,5 \" />\n"
      "<polyline fill=\"red\" vector-effect=\"none\" points=\"6,5 7,5 \" />\n"
      "</g>\n"
      "<g stroke=\"black\" ><g fill=\"none\" >\n</g></g>\n"
      "<text x=\"1\">安徽</text>\n"
      "</svg>\n";
  const QString out = QString::fromUtf8(CompactSvg(svg));
  EXPECT_FALSE(out.contains(QStringLiteral("font-size=\"9\""))) << out.toStdString();
  EXPECT_FALSE(out.contains(QStringLiteral("stroke=\"black\""))) << "a group holding only empty groups";
  EXPECT_TRUE(out.contains(QStringLiteral("points=\"0,10 1,8 2,7 3,6.5\""))) << out.toStdString();
  // Not connected, or drawn otherwise: kept apart.
  EXPECT_TRUE(out.contains(QStringLiteral("points=\"5,5 6,5\""))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("fill=\"red\" vector-effect=\"none\" points=\"6,5 7,5\"")))
      << out.toStdString();
  EXPECT_EQ(out.count(QStringLiteral("<polyline")), 3);
  EXPECT_TRUE(out.contains(QStringLiteral("<text x=\"1\">安徽</text>")));
  EXPECT_TRUE(out.contains(QStringLiteral("stroke=\"#1f77b4\"")));
}

}  // namespace
