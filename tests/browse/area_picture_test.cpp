#include "browse/AreaPicture.h"

#include <gtest/gtest.h>

TEST(AreaPicture, ProvinceBeforeCityForEachExtensionInTurn) {
  const QStringList expected = {"/p/res/广东.jpg", "/p/res/广东-广州.jpg", "/p/res/广东.png", "/p/res/广东-广州.png",
                                "/p/res/广东.gif", "/p/res/广东-广州.gif", "/p/res/广东.bmp", "/p/res/广东-广州.bmp"};
  EXPECT_EQ(AreaPictureCandidates("/p/res", "广东", "广州"), expected);
  EXPECT_EQ(AreaPictureCandidates("/p/res/", "广东", "广州"), expected);
}

TEST(AreaPicture, NamesThatCouldLeaveTheFolderHaveNoPicture) {
  for (const char* name :
       {"",     "..",  "../x", "a/../b", "a/b",   "a\\b",  "C:",      "a:b", "a*",  "a?",   "a|b",
        "a\"b", "<a>", "a\tb", " 北京",  "北京 ", "北京.", ".hidden", "CON", "nul", "com1", "LPT9"}) {
    EXPECT_FALSE(IsSafePictureName(QString::fromUtf8(name))) << name;
  }
  for (const char* name : {"北京", "广州(单一重现期)", "北碚区（北部）", "北京I区", "CONSOLE", "a.b"})
    EXPECT_TRUE(IsSafePictureName(QString::fromUtf8(name))) << name;

  // An unsafe province: nothing at all; an unsafe city: the province only.
  EXPECT_TRUE(AreaPictureCandidates("/p/res", "../etc", "广州").isEmpty());
  EXPECT_EQ(AreaPictureCandidates("/p/res", "广东", "../../x"),
            QStringList({"/p/res/广东.jpg", "/p/res/广东.png", "/p/res/广东.gif", "/p/res/广东.bmp"}));
}
