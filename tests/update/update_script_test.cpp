// The Windows replacement script as text: what it runs, in which order, how
// every path is quoted, and the bytes it is written in. (Running it is the
// Windows end-to-end test's part, under Wine.)
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "update/UpdateScript.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace {

UpdateScript::Plan Plan121To122() {
  UpdateScript::Plan p;
  p.appDir = QStringLiteral("D:/绿色软件/Nimbrelle 1.21/");
  p.oldVersion = QStringLiteral("1.21");
  p.newVersion = QStringLiteral("1.22");
  p.newFiles = {QStringLiteral("Nimbrelle Ver1.22.exe"), QStringLiteral("res/北京.png")};
  p.removedFiles = {QStringLiteral("Nimbrelle Ver1.21.exe")};
  p.newProgram = QStringLiteral("Nimbrelle Ver1.22.exe");
  p.oldProgram = QStringLiteral("Nimbrelle Ver1.21.exe");
  p.processId = 4242;
  p.processFile = p.appDir + QStringLiteral("Nimbrelle Ver1.21.exe");
  return p;
}

const QString kSystem = QStringLiteral("C:\\Windows\\system32\\");

// Waits for the program (bounded), sets aside what is replaced or removed,
// moves the new files in, and on any failure undoes it all in reverse;
// system programs by full path, never by PATH or the program folder.
TEST(WindowsBatch, GoldenText) {
  QString expected = QStringLiteral(
      "@echo off\r\n"
      "if exist \"C:\\Windows\\system32\\chcp.com\" \"C:\\Windows\\system32\\chcp.com\" 936 >nul\r\n"
      "setlocal EnableExtensions DisableDelayedExpansion\r\n"
      "rem Nimbrelle 1.21 to 1.22: once the program has ended, the new files go into place;\r\n"
      "rem on any failure the replaced ones come back, so the folder holds one version.\r\n"
      "set tries=0\r\n"
      ":wait\r\n"
      "\"C:\\Windows\\system32\\tasklist.exe\" /FI \"PID eq 4242\" /NH 2>nul | \"C:\\Windows\\system32\\find.exe\" \" "
      "4242 \" >nul && goto busy\r\n"
      "if not exist \"@A@\\Nimbrelle Ver1.21.exe\" goto ready\r\n"
      "(>>\"@A@\\Nimbrelle Ver1.21.exe\" (call )) 2>nul && goto ready\r\n"
      ":busy\r\n"
      "set /a tries+=1\r\n"
      "if %tries% GEQ 120 goto timeout\r\n"
      "\"C:\\Windows\\system32\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
      "goto wait\r\n"
      ":ready\r\n"
      "set placed=0\r\n"
      "mkdir \"@A@\\update.old\" >nul 2>&1\r\n"
      "mkdir \"@A@\\update.old\\res\" >nul 2>&1\r\n"
      "if exist \"@A@\\Nimbrelle Ver1.22.exe\" move /Y \"@A@\\Nimbrelle Ver1.22.exe\" \"@A@\\update.old\\Nimbrelle "
      "Ver1.22.exe\" >nul 2>&1 || goto undo\r\n"
      "if exist \"@A@\\Nimbrelle Ver1.22.exe\" goto undo\r\n"
      "if exist \"@A@\\res\\北京.png\" move /Y \"@A@\\res\\北京.png\" \"@A@\\update.old\\res\\北京.png\" >nul 2>&1 || "
      "goto undo\r\n"
      "if exist \"@A@\\res\\北京.png\" goto undo\r\n"
      "if exist \"@A@\\Nimbrelle Ver1.21.exe\" move /Y \"@A@\\Nimbrelle Ver1.21.exe\" \"@A@\\update.old\\Nimbrelle "
      "Ver1.21.exe\" >nul 2>&1 || goto undo\r\n"
      "if exist \"@A@\\Nimbrelle Ver1.21.exe\" goto undo\r\n"
      "if not exist \"@A@\\res\\\" (mkdir \"@A@\\res\" >nul 2>&1 && set made1=1 || goto undo)\r\n"
      "move /Y \"@A@\\update\\Nimbrelle Ver1.22.exe\" \"@A@\\Nimbrelle Ver1.22.exe\" >nul 2>&1 || goto undo\r\n"
      "if not exist \"@A@\\Nimbrelle Ver1.22.exe\" goto undo\r\n"
      "set placed=1\r\n"
      "move /Y \"@A@\\update\\res\\北京.png\" \"@A@\\res\\北京.png\" >nul 2>&1 || goto undo\r\n"
      "if not exist \"@A@\\res\\北京.png\" goto undo\r\n"
      "set placed=2\r\n"
      "if exist \"@A@\\update.log\" del /F /Q \"@A@\\update.log\" >nul 2>&1\r\n"
      "start \"\" /D \"@A@\" \"@A@\\Nimbrelle Ver1.22.exe\"\r\n"
      "goto finish\r\n"
      ":undo\r\n"
      "set lost=\r\n"
      "if %placed% GEQ 2 (move /Y \"@A@\\res\\北京.png\" \"@A@\\update\\res\\北京.png\" >nul 2>&1 || set lost=1)\r\n"
      "if %placed% GEQ 1 (move /Y \"@A@\\Nimbrelle Ver1.22.exe\" \"@A@\\update\\Nimbrelle Ver1.22.exe\" >nul 2>&1 || "
      "set lost=1)\r\n"
      "if defined made1 rmdir \"@A@\\res\" >nul 2>&1\r\n"
      "if exist \"@A@\\update.old\\Nimbrelle Ver1.21.exe\" (move /Y \"@A@\\update.old\\Nimbrelle Ver1.21.exe\" "
      "\"@A@\\Nimbrelle Ver1.21.exe\" >nul 2>&1 || set lost=1)\r\n"
      "if exist \"@A@\\update.old\\res\\北京.png\" (move /Y \"@A@\\update.old\\res\\北京.png\" \"@A@\\res\\北京.png\" "
      ">nul 2>&1 || set lost=1)\r\n"
      "if exist \"@A@\\update.old\\Nimbrelle Ver1.22.exe\" (move /Y \"@A@\\update.old\\Nimbrelle Ver1.22.exe\" "
      "\"@A@\\Nimbrelle Ver1.22.exe\" >nul 2>&1 || set lost=1)\r\n"
      "if defined lost goto mixed\r\n"
      ">\"@A@\\update.log\" echo 升级到 1.22 版没有完成：有文件无法放入程序文件夹（可能正被其他程序使用），已恢复为 "
      "1.21 版。\r\n"
      "start \"\" /D \"@A@\" \"@A@\\Nimbrelle Ver1.21.exe\"\r\n"
      "goto finish\r\n"
      ":mixed\r\n"
      ">\"@A@\\update.log\" echo 升级到 1.22 版没有完成，且有文件未能恢复：程序文件夹中新旧文件混杂，原来的文件在 "
      "update.old 文件夹中。请到网站下载完整的新版本。\r\n"
      "goto end\r\n"
      ":timeout\r\n"
      ">\"@A@\\update.log\" echo 升级到 1.22 版没有进行：等了两分钟，1.21 版的程序仍在运行，程序文件夹没有改变。\r\n"
      ":finish\r\n"
      "rmdir /S /Q \"@A@\\update.old\" >nul 2>&1\r\n"
      "rmdir /S /Q \"@A@\\update\" >nul 2>&1\r\n"
      ":end\r\n"
      "(goto) 2>nul & del /F /Q \"%~f0\"\r\n");
  expected.replace(QStringLiteral("@A@"), QStringLiteral("D:\\绿色软件\\Nimbrelle 1.21"));
  EXPECT_EQ(UpdateScript::WindowsBatch(Plan121To122(), kSystem, Platform::kGbk), expected);
}

TEST(WindowsBatch, CrLfLinesInTheAnsiCodePage) {
  const QString text = UpdateScript::WindowsBatch(Plan121To122(), kSystem, Platform::kGbk);
  EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n")));
  EXPECT_EQ(text.count(u'\n'), text.count(QStringLiteral("\r\n")));
  EXPECT_EQ(text.count(u'\r'), text.count(QStringLiteral("\r\n")));

  const QByteArray bytes = UpdateScript::Encode(text, Platform::kGbk);
  EXPECT_TRUE(bytes.contains("\xC2\xCC\xC9\xAB\xC8\xED\xBC\xFE"));  // 绿色软件 in GBK
  EXPECT_TRUE(bytes.contains("chcp.com\" 936 >nul\r\n"));
  Platform::CodePageDecoder back(Platform::kGbk);
  EXPECT_EQ(back.decode(bytes), text);

  // A folder name the code page cannot hold: refused before anything moves.
  UpdateScript::Plan outside = Plan121To122();
  outside.appDir = QStringLiteral("D:/\U0001F327/Nimbrelle/");
  EXPECT_THROW(UpdateScript::Encode(UpdateScript::WindowsBatch(outside, kSystem, Platform::kGbk), Platform::kGbk),
               NimbrelleError);
}

// File names are data, never commands: each is quoted, "%" is doubled, and
// what quotes cannot carry is refused.
TEST(WindowsBatch, NamesAreQuotedAndNeverRunAsCommands) {
  struct Case {
    const char* name;
    const char* written;  // nullptr: refused
  };
  const Case cases[] = {
      {"a&b.txt", "a&b.txt"},
      {"50%off%PATH%.txt", "50%%off%%PATH%%.txt"},
      {"x^y!z (1);=,.txt", "x^y!z (1);=,.txt"},
      {"res/a|b.png", nullptr},
      {"say\"hi\".txt", nullptr},
      {"*.exe", nullptr},
      {"a?.txt", nullptr},
      {"a>b", nullptr},
      {"line\nbreak", nullptr},
  };
  const QString app = QStringLiteral("D:\\绿色软件\\Nimbrelle 1.21\\");
  for (const Case& c : cases) {
    UpdateScript::Plan plan = Plan121To122();
    plan.newFiles << QString::fromUtf8(c.name);
    if (!c.written) {
      EXPECT_THROW(UpdateScript::WindowsBatch(plan, kSystem, Platform::kGbk), NimbrelleError) << c.name;
      continue;
    }
    const QString text = UpdateScript::WindowsBatch(plan, kSystem, Platform::kGbk);
    const QString name = QString::fromUtf8(c.written);
    EXPECT_TRUE(text.contains(QStringLiteral("move /Y \"") + app + QStringLiteral("update\\") + name +
                              QStringLiteral("\" \"") + app + name + QStringLiteral("\" >nul 2>&1 || goto undo")))
        << c.name;
    // Outside quotes, only the script's own words.
    QString unquoted = text;
    unquoted.remove(QRegularExpression(QStringLiteral("\"[^\"\r\n]*\"")));
    EXPECT_FALSE(unquoted.contains(QStringLiteral("&b"))) << c.name;
    EXPECT_FALSE(unquoted.contains(u'^')) << c.name;
  }
  // A program folder with such characters is refused too, and versions are
  // numbers.
  UpdateScript::Plan plan = Plan121To122();
  plan.appDir = QStringLiteral("D:/a\"b/");
  EXPECT_THROW(UpdateScript::WindowsBatch(plan, kSystem, Platform::kGbk), NimbrelleError);
  plan = Plan121To122();
  plan.newVersion = QStringLiteral("1.22 & del x");
  EXPECT_THROW(UpdateScript::WindowsBatch(plan, kSystem, Platform::kGbk), NimbrelleError);
}

TEST(WindowsBatch, WithoutProgramsToStartNothingIsStarted) {
  UpdateScript::Plan plan = Plan121To122();
  plan.newProgram.clear();
  plan.oldProgram.clear();
  plan.processFile.clear();
  const QString text = UpdateScript::WindowsBatch(plan, kSystem, Platform::kGbk);
  EXPECT_FALSE(text.contains(QStringLiteral("start ")));
  EXPECT_TRUE(text.contains(QStringLiteral(" >nul && goto busy\r\ngoto ready\r\n:busy\r\n")));
}

}  // namespace
