/*
 * Exercises a text file of formulas, one per line with fields split at bars, mostly by writing
 * bytes, running an operation and comparing the bytes left on disk. Adding, modifying and deleting
 * read the file again, change the list of lines and save it, and a refused or failed change must
 * leave the file as it was. Ids from 50001 up are the program's own, and the highest is remembered
 * in a comment at the top; deleting a lower, database id puts it on a hide line instead. The
 * fixture supplies a folder and one file object, which its helpers share.
 */
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "base/TextFields.h"
#include "store/CustomFormulaFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <functional>

using namespace TestSupport;
using Kind = CustomFormulaFile::LineKind;

namespace {

// GoogleTest builds a new fixture for every test, so each starts with an empty folder and a file
// object that has loaded nothing.
class CustomFormulaFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path() const { return dir.filePath(QStringLiteral("自定义暴雨强度公式.txt")); }
  CustomFormulaFile file;

  // Expected bytes come from the platform's own GBK converter, so comparisons hold for the
  // converter in use and need no byte literals.
  QByteArray gbk(const QString& text) {
    Platform::CodePageEncoder encoder(Platform::kGbk);
    return encoder.encode(text);
  }
  // The empty argument between 0.811 and 8 is an optional field. It still takes its place in the
  // line, which is why expected lines contain two bars in a row.
  void add(int id, const QString& province = QStringLiteral("广东"), const QString& city = QStringLiteral("广州")) {
    file.AddCustomFormulaLine(path(), id, province, city, 4369, QStringLiteral("2001"), QStringLiteral("0.811"),
                              QString(), QStringLiteral("8"), QStringLiteral("0.711"));
  }
  // The formula of `id` in a place as a window shows it: its last line
  // there, or the database formula when it has none.
  CustomFormulaFile::ShownFormula shown(const QString& id, const QString& province = QStringLiteral("广东"),
                                        const QString& city = QStringLiteral("广州")) const {
    QString line;
    // No early exit: modifying a formula can leave several lines with one id, and the last one
    // counts. The id is compared without surrounding blanks.
    for (const auto& l : file.formulaLines(province, city))
      if (TrimBlanks(l.fields.at(0)) == id) line = l.text;
    return {id, province, city, line};
  }
};

// Taking the line from the class keeps its wording out of most byte comparisons; the test of new
// ids spells it out where the wording matters.
QString Header(int id) { return CustomFormulaFile::HighestIdLine(id); }

// Many tests below build their input and expected bytes with these converters, so a platform
// without GBK shows up here by name instead of as a series of byte mismatches.
TEST(CustomFormulaLines, GbkIsAvailable) {
  EXPECT_TRUE(Platform::CodePageDecoder(Platform::kGbk).isValid());
  EXPECT_TRUE(Platform::CodePageEncoder(Platform::kGbk).isValid());
}

// The kind depends on the trimmed start of the line and the trimmed first field. That field is
// compared as text, so "0" hides while "01" is an ordinary formula line, and a single slash does
// not make a comment.
TEST(CustomFormulaLines, ClassifiesOnTrimmedText) {
  const struct {
    const char* line;
    Kind kind;
  } rows[] = {
      {"// comment", Kind::Comment},
      {"   \t// comment after blanks", Kind::Comment},
      {"/ single slash|广东|广州", Kind::Formula},
      {"", Kind::Blank},
      {" \t ", Kind::Blank},
      {"0|12|345", Kind::Hide},
      {" 0 |12", Kind::Hide},
      {"0", Kind::Hide},
      {"01|广东|广州", Kind::Formula},
      {"50001|广东|广州|4369|1|2||3|4", Kind::Formula},
  };
  for (const auto& row : rows)
    EXPECT_EQ(CustomFormulaFile::Classify(QString::fromUtf8(row.line)), row.kind) << "line: " << row.line;
}

// A quote is special only as the first character of a field, where a doubled quote stands for one
// and bars are plain text. Text after the closing quote is appended, so a quoted q followed by
// tail gives qtail. Blanks are kept, a trailing bar adds an empty field, and an empty line gives
// no fields at all.
TEST(CustomFormulaLines, SplitsAtBarsOnlyWithQuotedFields) {
  const struct {
    const char* line;
    QStringList fields;
  } rows[] = {
      {"a|b|c", {"a", "b", "c"}},
      {" a | b ", {" a ", " b "}},
      {"a||c", {"a", "", "c"}},
      {"a|", {"a", ""}},
      {"|a", {"", "a"}},
      {"a,b;c d", {"a,b;c d"}},
      {"\"x|y\"|z", {"x|y", "z"}},
      {"\"say \"\"hi\"\"\"|z", {"say \"hi\"", "z"}},
      {"a|\"q\"tail|b", {"a", "qtail", "b"}},
      {"a \"b\"|c", {"a \"b\"", "c"}},
      {"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(SplitFields(QString::fromUtf8(row.line)), row.fields) << "line: " << row.line;
}

// A missing file is reported by the return value alone and does not clear the list, unlike an
// empty file, which loads successfully as no lines. Changes made to a list before its first save
// depend on this.
TEST_F(CustomFormulaFileTest, MissingFileLeavesLinesAlone) {
  file.CustomFormulaLines = {QStringLiteral("kept")};
  EXPECT_FALSE(file.LoadCustomFormulas(path()));
  EXPECT_EQ(file.CustomFormulaLines, QStringList{QStringLiteral("kept")});
}

TEST_F(CustomFormulaFileTest, ReadsEveryLineEndingAndNoTrailingEmptyLine) {
  // CR LF and LF end a line; a lone CR does not.
  WriteFile(path(), gbk(QStringLiteral("一\r\n二\r三\n\n五\r\n")));
  ASSERT_TRUE(file.LoadCustomFormulas(path()));
  // Four entries: the empty line in the middle counts, but the line end after the last entry does
  // not open a fifth.
  EXPECT_EQ(file.CustomFormulaLines,
            (QStringList{QStringLiteral("一"), QStringLiteral("二\r三"), QString(), QStringLiteral("五")}));
  WriteFile(path(), QByteArray());
  ASSERT_TRUE(file.LoadCustomFormulas(path()));
  EXPECT_TRUE(file.CustomFormulaLines.isEmpty());
  EXPECT_TRUE(file.provinces().isEmpty());
}

TEST_F(CustomFormulaFileTest, KeepsTheEncodingOfItsByteOrderMark) {
  const QString text = QStringLiteral("// 注释\r\n50001|广东|广州|4369|2001|0.811||8|0.711\r\n");
  // These encoders write no byte order mark by default, so the rows put it in front by hand.
  QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
  const struct {
    const char* name;
    QByteArray bytes;
    CustomFileEncoding encoding;
  } rows[] = {
      {"GBK", gbk(text), CustomFileEncoding::Gbk},
      {"UTF-8 BOM", QByteArray("\xEF\xBB\xBF") + text.toUtf8(), CustomFileEncoding::Utf8Bom},
      {"UTF-16 LE BOM", QByteArray("\xFF\xFE") + QByteArray(le.encode(text)), CustomFileEncoding::Utf16LeBom},
      {"UTF-16 BE BOM", QByteArray("\xFE\xFF") + QByteArray(be.encode(text)), CustomFileEncoding::Utf16BeBom},
      // not GBK (the last byte pair is no GBK character) but clean UTF-8
      {"UTF-8 without mark", (text + QStringLiteral("//€\r\n")).toUtf8(), CustomFileEncoding::Utf8},
  };
  for (const auto& row : rows) {
    WriteFile(path(), row.bytes);
    // A new object per row, so an encoding detected for one row cannot be carried into the next.
    CustomFormulaFile f;
    ASSERT_TRUE(f.LoadCustomFormulas(path())) << row.name;
    EXPECT_EQ(f.encoding, row.encoding) << row.name;
    EXPECT_EQ(f.provinces(), QStringList{QStringLiteral("广东")}) << row.name;
    // Saving without a change must be the identity on bytes, so the detected encoding also decides
    // whether a mark is written.
    f.SaveCustomFormulas(path());
    EXPECT_EQ(ReadFile(path()), row.bytes) << row.name;  // byte for byte, mark and CR LF included
  }
}

// With no file to take them from, encoding and line end fall back to GBK and CR LF. The last line
// gets an end as well.
TEST_F(CustomFormulaFileTest, NeverLoadedListSavesGbkWithCrLf) {
  file.CustomFormulaLines = {QStringLiteral("50001|广东|广州|4369|1|2||3|4"), QStringLiteral("0|12")};
  file.SaveCustomFormulas(path());
  EXPECT_EQ(ReadFile(path()), gbk(QStringLiteral("50001|广东|广州|4369|1|2||3|4\r\n0|12\r\n")));
}

// The same add is tried twice. Under Refuse it must throw and undo everything; under AllowUtf8 the
// whole file is rewritten as UTF-8 with a mark.
TEST_F(CustomFormulaFileTest, GbkFileBecomesUtf8OnlyWithConsent) {
  const QByteArray before = gbk(QStringLiteral("// 注释\r\n"));
  WriteFile(path(), before);
  ASSERT_TRUE(file.LoadCustomFormulas(path()));
  const auto addOdd = [&](EncodingChange change) {
    file.AddCustomFormulaLine(path(), 50001, QStringLiteral("广东"), QStringLiteral("城😀"), 4369,
                              QStringLiteral("2001"), QStringLiteral("0.811"), QString(), QStringLiteral("8"),
                              QStringLiteral("0.711"), change);
  };
  // The exception is caught by hand because its line number and message are checked too. FAIL is
  // reached only when nothing was thrown.
  try {
    addOdd(EncodingChange::Refuse);
    FAIL() << "a GBK file took a character GBK cannot write";
  } catch (const EncodingChangeNeeded& e) {
    EXPECT_EQ(e.lineNumber(), 3);  // below the line that remembers the highest id
    EXPECT_TRUE(e.message().contains(QStringLiteral("😀"))) << e.message().toStdString();
  }
  EXPECT_EQ(ReadFile(path()), before);  // byte for byte, still GBK
  // The list had grown to three lines when the save was refused. Both the new formula and the
  // remembering line above it have to go, not just the formula.
  EXPECT_EQ(file.CustomFormulaLines, QStringList{QStringLiteral("// 注释")});
  EXPECT_EQ(file.encoding, CustomFileEncoding::Gbk);

  addOdd(EncodingChange::AllowUtf8);
  EXPECT_EQ(
      ReadFile(path()),
      QByteArray("\xEF\xBB\xBF") +
          (Header(50001) + QStringLiteral("\r\n// 注释\r\n50001|广东|城😀|4369|2001|0.811||8|0.711\r\n")).toUtf8());
  EXPECT_EQ(file.encoding, CustomFileEncoding::Utf8Bom);

  // Once UTF-8, it stays so even when the odd character has gone.
  file.DeleteCustomFormula(path(), shown(QStringLiteral("50001"), QStringLiteral("广东"), QStringLiteral("城😀")));
  EXPECT_EQ(ReadFile(path()),
            QByteArray("\xEF\xBB\xBF") + (Header(50001) + QStringLiteral("\r\n// 注释\r\n")).toUtf8());
}

// The province is checked along with the encoding, since a right label with wrong decoding would
// still spoil every lookup by place.
TEST_F(CustomFormulaFileTest, ValidUtf8WithAThreeByteSequenceIsUtf8WhateverElseItHolds) {
  // Without a mark: valid UTF-8 holding a sequence of three or more bytes
  // (every CJK character) is UTF-8; GBK is left for bytes that are no valid
  // UTF-8 or whose multi-byte sequences are all two bytes long.
  const QByteArray formula = QStringLiteral("12|北京|北京|4369|2011|0.811||8|0.711\r\n").toUtf8();
  const struct {
    const char* name;
    QByteArray bytes;
    CustomFileEncoding encoding;
    const char* province;  // as read
  } rows[] = {
      {"UTF-8 with ㎡", QStringLiteral("// 面积单位㎡\r\n").toUtf8() + formula, CustomFileEncoding::Utf8, "北京"},
      {"UTF-8 with é", QStringLiteral("// café\r\n").toUtf8() + formula, CustomFileEncoding::Utf8, "北京"},
      {"UTF-8 with Latin and Cyrillic letters", QStringLiteral("// ÀÉ Жж ʡ\r\n").toUtf8() + formula,
       CustomFileEncoding::Utf8, "北京"},
      {"UTF-8, four-byte sequences only", QStringLiteral("12|bj😀|bj|4369|1|2||3|4\r\n").toUtf8(),
       CustomFileEncoding::Utf8, "bj😀"},
      {"GBK", gbk(QStringLiteral("// 面积\r\n12|北京|北京|4369|2011|0.811||8|0.711\r\n")), CustomFileEncoding::Gbk,
       "北京"},
      // "省" in GBK is CA A1, a valid two-byte UTF-8 sequence.
      {"GBK that is two-byte UTF-8 by chance", gbk(QStringLiteral("12|ab省|x|4369|1|2||3|4\r\n")),
       CustomFileEncoding::Gbk, "ab省"},
      {"ASCII only", QByteArray("12|bj|bj|4369|1|2||3|4\r\n"), CustomFileEncoding::Gbk, "bj"},
      // One character that is no UTF-8 (GBK 丂, 81 40, on every platform's
      // converter) makes it GBK, UTF-8 北京 read as GBK characters; the
      // lines read are written back byte for byte.
      {"UTF-8 but for one GBK character", QByteArray("// \x81\x40\r\n") + formula, CustomFileEncoding::Gbk, "鍖椾含"},
  };
  for (const auto& row : rows) {
    WriteFile(path(), row.bytes);
    CustomFormulaFile f;
    ASSERT_TRUE(f.LoadCustomFormulas(path())) << row.name;
    EXPECT_EQ(f.encoding, row.encoding) << row.name;
    EXPECT_EQ(f.provinces(), QStringList{QString::fromUtf8(row.province)}) << row.name;
    // The next save writes the new line in the file's own encoding.
    f.AddCustomFormulaLine(path(), 13, QStringLiteral("北京"), QStringLiteral("北京"), 4369, QStringLiteral("1"),
                           QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
    const QString added = QStringLiteral("13|北京|北京|4369|1|2||3|4\r\n");
    // Id 13 is below 50001, so no remembering line appears and the result is the old bytes plus
    // one line. The ASCII row shows what the GBK default means: its first Chinese text is written
    // as GBK.
    EXPECT_EQ(ReadFile(path()), row.bytes + (row.encoding == CustomFileEncoding::Utf8 ? added.toUtf8() : gbk(added)))
        << row.name;
  }
}

TEST_F(CustomFormulaFileTest, LineEndsAreKeptAndALoneCrStaysInItsLine) {
  // Each line keeps its own end; an added line takes the end most lines
  // have (CR LF when as many end in LF). A CR not followed by LF is text.
  QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
  const struct {
    const char* name;
    // Turns a whole file text into bytes, mark included, so every layout can be run in every
    // encoding.
    std::function<QByteArray(const QString&)> encode;
  } encodings[] = {
      {"GBK", [&](const QString& t) { return gbk(t); }},
      {"UTF-8", [](const QString& t) { return t.toUtf8(); }},
      {"UTF-8 BOM", [](const QString& t) { return QByteArray("\xEF\xBB\xBF") + t.toUtf8(); }},
      {"UTF-16 LE BOM", [&](const QString& t) { return QByteArray("\xFF\xFE") + QByteArray(le.encode(t)); }},
      {"UTF-16 BE BOM", [&](const QString& t) { return QByteArray("\xFE\xFF") + QByteArray(be.encode(t)); }},
  };
  const QString formula = QStringLiteral("12|广东|广州|4369|2001|0.811||8|0.711");
  const QString crInside = QStringLiteral("13|广东|佛山|4369|1\r|2||3|4");  // a lone CR inside a field
  const QString added = QStringLiteral("14|广东|韶关|4369|1|2||3|4");
  const struct {
    const char* name;
    QString text;
    // With one CR LF and two LF the added line ends in LF; with one of each it ends in CR LF. A
    // last line without an end is given one first. If that line ends in a lone CR, the LF put
    // after it makes the pair CR LF on disk.
    QString after;        // once `added` is appended
    QString afterDelete;  // once the database formula 12 is deleted then
  } layouts[] = {
      {"LF", "// 注释\n" + formula + "\n", "// 注释\n" + formula + "\n" + added + "\n",
       "// 注释\n" + added + "\n0|12\n"},
      {"CR LF", "// 注释\r\n" + formula + "\r\n", "// 注释\r\n" + formula + "\r\n" + added + "\r\n",
       "// 注释\r\n" + added + "\r\n0|12\r\n"},
      {"mixed, mostly LF, lone CR", "// 注释\r\n" + formula + "\n" + crInside + "\n",
       "// 注释\r\n" + formula + "\n" + crInside + "\n" + added + "\n",
       "// 注释\r\n" + crInside + "\n" + added + "\n0|12\n"},
      {"mixed, as many of each", "// 注释\n" + crInside + "\r\n", "// 注释\n" + crInside + "\r\n" + added + "\r\n",
       "// 注释\n" + crInside + "\r\n" + added + "\r\n0|12\r\n"},
      {"last line without an end", "// 注释\r\n" + formula, "// 注释\r\n" + formula + "\r\n" + added + "\r\n",
       "// 注释\r\n" + added + "\r\n0|12\r\n"},
      {"lone CR at the very end", "// 注释\n" + formula + "\r", "// 注释\n" + formula + "\r\n" + added + "\n",
       "// 注释\n" + added + "\n0|12\n"},
  };
  for (const auto& encoding : encodings) {
    for (const auto& layout : layouts) {
      const std::string name = std::string(encoding.name) + ", " + layout.name;
      WriteFile(path(), encoding.encode(layout.text));
      CustomFormulaFile f;
      ASSERT_TRUE(f.LoadCustomFormulas(path())) << name;
      // Only LF ends a line here, with or without a CR before it, so entries equal the LF count,
      // plus one for a last line without an end.
      EXPECT_EQ(f.CustomFormulaLines.size(), layout.text.count(u'\n') + (layout.text.endsWith(u'\n') ? 0 : 1)) << name;
      EXPECT_TRUE(f.Problems().isEmpty()) << name << ": " << f.Problems().join(u' ').toStdString();
      const QStringList cities = f.cities(QStringLiteral("广东"));
      EXPECT_EQ(cities.contains(QStringLiteral("佛山")), layout.text.contains(crInside)) << name;
      if (layout.text.contains(crInside)) {
        // Asserted, not expected, because the next check indexes the first element.
        ASSERT_EQ(f.formulaLines(QStringLiteral("广东"), QStringLiteral("佛山")).size(), 1u) << name;
        // The lone CR stays part of the field's value and is not trimmed away on reading.
        EXPECT_EQ(f.formulaLines(QStringLiteral("广东"), QStringLiteral("佛山"))[0].fields.at(4), QStringLiteral("1\r"))
            << name;
      }
      // Written back unchanged...
      f.SaveCustomFormulas(path());
      EXPECT_EQ(ReadFile(path()), encoding.encode(layout.text)) << name;
      // ...and with a line added, only that line is new.
      f.AddCustomFormulaLine(path(), 14, QStringLiteral("广东"), QStringLiteral("韶关"), 4369, QStringLiteral("1"),
                             QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
      EXPECT_EQ(ReadFile(path()), encoding.encode(layout.after)) << name;

      // A delete refused (the formula is not what the caller saw) leaves the
      // bytes; one that goes ahead changes its lines only.
      file = CustomFormulaFile();
      ASSERT_TRUE(file.LoadCustomFormulas(path())) << name;
      CustomFormulaFile::ShownFormula stale = shown(QStringLiteral("12"));
      // One extra digit is enough to make the text differ from the file, which stands for a caller
      // looking at an outdated formula.
      stale.line = formula + QStringLiteral("9");
      EXPECT_THROW(file.DeleteCustomFormula(path(), stale), NimbrelleError) << name;
      EXPECT_EQ(ReadFile(path()), encoding.encode(layout.after)) << name;
      file.DeleteCustomFormula(path(), shown(QStringLiteral("12")));
      EXPECT_EQ(ReadFile(path()), encoding.encode(layout.afterDelete)) << name;
    }
  }
}

// Loading still succeeds, so the readable lines can be shown, and the problem is listed with its
// line number. Writing is refused for the whole file, because the replaced characters no longer
// tell which bytes stood there.
TEST_F(CustomFormulaFileTest, UndecodableBytesAreNeverWrittenBack) {
  // GBK with a byte that is no GBK character on line 2, and UTF-8 with a
  // mark and a broken sequence on line 2.
  const struct {
    const char* name;
    QByteArray bytes;
  } rows[] = {
      {"GBK, no trail byte",
       gbk(QStringLiteral("// 注释\r\n50001|广东|广州|4369|1|2||3|4")) + QByteArray("\xB0\x20\r\n")},
      {"GBK, cut at the line end",
       gbk(QStringLiteral("// 注释\r\n50001|广东|广州|4369|1|2||3|4")) + QByteArray("\xB0\r\n")},
      {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF// x\r\n50001|gd|gz|4369|1|2||3|4\xC3\r\n")},
  };
  for (const auto& row : rows) {
    WriteFile(path(), row.bytes);
    CustomFormulaFile f;
    ASSERT_TRUE(f.LoadCustomFormulas(path())) << row.name;
    ASSERT_EQ(f.Problems().size(), 1) << row.name;
    EXPECT_TRUE(f.Problems().at(0).contains(QStringLiteral("第2行"))) << f.Problems().at(0).toStdString();
    try {
      f.AddCustomFormulaLine(path(), 50002, QStringLiteral("gd"), QStringLiteral("sg"), 4369, QStringLiteral("1"),
                             QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
      FAIL() << row.name << ": a file with undecodable bytes was written";
    } catch (const NimbrelleError& e) {
      EXPECT_TRUE(e.message().contains(QStringLiteral("第2行"))) << e.message().toStdString();
    }
    // The refusal must come before anything is written, even though the added line itself is plain
    // ASCII.
    EXPECT_EQ(ReadFile(path()), row.bytes) << row.name;
  }
}

TEST_F(CustomFormulaFileTest, FailedSaveKeepsFileAndLines) {
  // A target whose folder is a regular file cannot be written, even by root.
  WriteFile(dir.filePath(QStringLiteral("plain")), "x");
  // The path runs through a regular file, so no folder exists in which the target, or anything
  // beside it, could be created.
  const QString badPath = dir.filePath(QStringLiteral("plain/自定义暴雨强度公式.txt"));
  file.CustomFormulaLines = {QStringLiteral("// 注释")};
  try {
    file.AddCustomFormulaLine(badPath, 50001, QStringLiteral("广东"), QStringLiteral("广州"), 4369, QStringLiteral("1"),
                              QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
    FAIL() << "the save did not fail";
  } catch (const NimbrelleError& e) {
    EXPECT_TRUE(e.message().startsWith(QStringLiteral("无法保存文件"))) << e.message().toStdString();
  }
  // The add would have put two lines into the list, the formula and the remembering line; after
  // the failed save neither may stay.
  EXPECT_EQ(file.CustomFormulaLines, QStringList{QStringLiteral("// 注释")});

  // What stands at the target survives a failing replacement (here a folder
  // holding a file), and a delete takes its change back.
  WriteFile(dir.filePath(QStringLiteral("blocked/inside.txt")), "keep");
  const QString folderTarget = dir.filePath(QStringLiteral("blocked"));
  file.CustomFormulaLines = {QStringLiteral("0|12")};
  // 345 is not on the hide line yet, so the change as such is allowed. The list must come back
  // without 345 on it.
  EXPECT_THROW(file.DeleteCustomFormula(folderTarget, shown(QStringLiteral("345"))), NimbrelleError);
  EXPECT_EQ(file.CustomFormulaLines, QStringList{QStringLiteral("0|12")});
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("blocked/inside.txt"))), QByteArray("keep"));
}

// A new id is one above the highest found in field 0 or in the remembering line, and at least
// 50001. Reusing a deleted id would let a window that still shows the old formula act on a
// different one.
TEST_F(CustomFormulaFileTest, NewIdsAreLargerThanEveryIdTheFileEverHeld) {
  WriteFile(path(), gbk(QStringLiteral("// only comments\r\n  // and more\r\n")));
  ASSERT_TRUE(file.LoadCustomFormulas(path()));
  for (int expected : {50001, 50002, 50003}) {
    // Asking for an id reserves nothing; the number counts as used once the line has been added.
    const int id = file.NewCustomFormulaId();
    EXPECT_EQ(id, expected);
    add(id);
  }
  // The highest is remembered at the top, in one comment line, so deleted
  // ids, the highest included, are not given again.
  file.DeleteCustomFormula(path(), shown(QStringLiteral("50002")));
  EXPECT_EQ(file.NewCustomFormulaId(), 50004);
  file.DeleteCustomFormula(path(), shown(QStringLiteral("50003")));
  // The highest line left is 50001, so without the remembered 50003 the answer would be 50002
  // here.
  EXPECT_EQ(file.NewCustomFormulaId(), 50004);
  EXPECT_EQ(ReadFile(path()), gbk(Header(50003) + QStringLiteral("\r\n// only comments\r\n  // and more\r\n"
                                                                 "50001|广东|广州|4369|2001|0.811||8|0.711\r\n")));
  // Every reader passes over it, as over any comment line.
  EXPECT_EQ(CustomFormulaFile::Classify(Header(50003)), Kind::Comment);
  EXPECT_EQ(file.provinces(), QStringList{QStringLiteral("广东")});
  EXPECT_TRUE(file.Problems().isEmpty());
  add(file.NewCustomFormulaId());
  EXPECT_EQ(file.CustomFormulaLines.first(), Header(50004));
  // The remembering line is replaced when the highest id grows, not joined by a second one.
  EXPECT_EQ(file.CustomFormulaLines.filter(QStringLiteral("已用过的最大编号")).size(), 1);

  const struct {
    const char* name;
    QStringList lines;
    // In the first row 50003 is free although it appears after 0, because ids on a hide line do
    // not count: the highest first field is 50002. At 2147483647, the largest int, adding one
    // would overflow, so the call throws instead.
    int next;  // 0: no id left
  } rows[] = {
      {"ids out of order, blanks around field 0, skipped lines",
       {"50002|a|b", " 50001 |a|b", "0|50003", "abc|x|y"},
       50003},
      {"remembered above the lines", {Header(50010), "50002|a|b"}, 50011},
      {"remembered below the lines (an older program added)", {Header(50002), "50007|a|b"}, 50008},
      {"remembered line moved and edited by hand", {"50001|a|b", "  //已用过的最大编号:50020"}, 50021},
      {"database ids only", {"12|a|b|4369|1|2||3|4", "0|7"}, 50001},
      {"an id beyond int is none the program gives", {"3000000000|a|b", "50004|a|b"}, 50005},
      {"every id used up", {"2147483647|a|b"}, 0},
  };
  for (const auto& row : rows) {
    // The lines are set in memory only, since this call works on the list and does not need a
    // file.
    file.CustomFormulaLines = row.lines;
    if (row.next == 0)
      EXPECT_THROW(file.NewCustomFormulaId(), NimbrelleError) << row.name;
    else
      EXPECT_EQ(file.NewCustomFormulaId(), row.next) << row.name;
  }
}

// Ids 12 and 7 are below the program's own range, so there is nothing to remember and the comment
// at the top stays the first line.
TEST_F(CustomFormulaFileTest, AFileWithoutCustomIdsGetsNoRememberingLine) {
  WriteFile(path(), gbk(QStringLiteral("// 注释\r\n12|广东|广州|4369|1|2||3|4\r\n")));
  file.LoadCustomFormulas(path());
  file.DeleteCustomFormula(path(), shown(QStringLiteral("12")));
  file.AddCustomFormulaLine(path(), 7, QStringLiteral("广东"), QStringLiteral("广州"), 4369, QStringLiteral("1"),
                            QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
  EXPECT_EQ(ReadFile(path()), gbk(QStringLiteral("// 注释\r\n0|12\r\n7|广东|广州|4369|1|2||3|4\r\n")));
}

// A change carries what the caller saw. It goes ahead if the last line for that id and place still
// has exactly that text, or, for an empty text, if there is no such line and the id is not hidden.
// Places match regardless of letter case, while a single added blank inside the line is a
// difference.
TEST_F(CustomFormulaFileTest, ModifyAndDeleteGoAheadOnlyOnTheFormulaTheCallerSaw) {
  const QString line = QStringLiteral("50001|广东|广州|4369|2011|0.811||8|0.711");
  const QString db = QStringLiteral("12|广东|广州|4369|1|2||3|4");
  const struct {
    const char* name;
    QStringList file;  // as it is when the change comes
    // Here an empty line text means the caller saw the database formula.
    CustomFormulaFile::ShownFormula shown;
    bool goesAhead;
  } rows[] = {
      {"the line as shown", {line}, {"50001", "广东", "广州", line}, true},
      {"the place in other letter case",
       {"50001|ab|cd|4369|1|2||3|4"},
       {"50001", "AB", "Cd", "50001|ab|cd|4369|1|2||3|4"},
       true},
      {"the same line once more, after another formula",
       {line, "50002|广东|广州|4369|1|2||3|4", line},
       {"50001", "广东", "广州", line},
       true},
      {"a database formula untouched", {line, "0|7"}, {"12", "广东", "广州", ""}, true},
      {"hidden with blanks around its id, which hides nothing", {"0| 12"}, {"12", "广东", "广州", ""}, true},
      {"the line modified", {line, "50001|广东|广州|4369|2011|0.811||9|0.711"}, {"50001", "广东", "广州", line}, false},
      {"the line removed", {"// 注释"}, {"50001", "广东", "广州", line}, false},
      {"the line removed and its id taken elsewhere",
       {"50001|广东|韶关|4369|1|2||3|4"},
       {"50001", "广东", "广州", line},
       false},
      {"a blank added inside the line by hand",
       {"50001|广东|广州|4369|2011|0.811||8 |0.711"},
       {"50001", "广东", "广州", line},
       false},
      {"a database formula hidden", {"0|7|12"}, {"12", "广东", "广州", ""}, false},
      {"a database formula replaced", {db}, {"12", "广东", "广州", ""}, false},
      {"a database formula's replacement removed", {"// 注释"}, {"12", "广东", "广州", db}, false},
  };
  for (const auto& row : rows) {
    for (const bool modify : {true, false}) {
      const std::string name = std::string(row.name) + (modify ? ", modify" : ", delete");
      // The mark fixes the encoding as UTF-8, so detection plays no part in these rows.
      const QByteArray before = QByteArray("\xEF\xBB\xBF") + (row.file.join(u'\n') + u'\n').toUtf8();
      WriteFile(path(), before);
      // Nothing is loaded into f beforehand; the change has to read the file itself before it
      // compares.
      CustomFormulaFile f;
      const auto change = [&] {
        // The formula stays in its place and all values become 1, so a modification that goes
        // ahead is certain to alter the bytes.
        if (modify)
          f.ModifyCustomFormula(path(), row.shown, row.shown.province, row.shown.city, 4369, QStringLiteral("1"),
                                QStringLiteral("1"), QString(), QStringLiteral("1"), QStringLiteral("1"));
        else
          f.DeleteCustomFormula(path(), row.shown);
      };
      if (row.goesAhead) {
        EXPECT_NO_THROW(change()) << name;
        EXPECT_NE(ReadFile(path()), before) << name;
      } else {
        try {
          change();
          // Records the failure without leaving the function, so the remaining rows still run.
          ADD_FAILURE() << name << ": went ahead";
        } catch (const NimbrelleError& e) {
          EXPECT_TRUE(e.message().contains(QStringLiteral("公式%1已被其他程序修改或删除").arg(row.shown.id)))
              << e.message().toStdString();
        }
        EXPECT_EQ(ReadFile(path()), before) << name;
        // The lock has to be released on the refusing path as well, or the next writer would find
        // it still there.
        EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".lock"))) << name;
      }
    }
  }
}

TEST_F(CustomFormulaFileTest, BadLinesAreSkippedReportedOnceAndKeptUnchanged) {
  QStringEncoder utf16(QStringEncoder::Utf16LE);
  // Every ASCII character is followed by a zero byte in this encoding, which is how such a line is
  // recognized.
  const QByteArray wide = utf16.encode(QStringLiteral("50009|广东|佛山|4369|1|2||3|4"));  // UTF-16 without its mark
  const struct {
    QByteArray line;
    const char* reason;
  } bad[] = {
      {gbk(QStringLiteral("乱码一行")), "缺少省份"},
      {"50001", "缺少省份"},
      {gbk(QStringLiteral("50002|广东")), "缺少城市"},
      {gbk(QStringLiteral("50003|广东|广州|4369|1")), "只有5个字段"},
      {gbk(QStringLiteral("abc|广东|广州|4369|1|2||3|4")), "编号“abc”不是整数"},
      {gbk(QStringLiteral("50004|广东|广州|q|1|2||3|4")), "公式类型“q”不是整数"},
      {wide, "空字符"},
  };
  // The good line comes first, so entry i of the bad lines stands on line i + 2 of the file.
  QByteArray bytes = gbk(QStringLiteral("50010|广东|广州|4369|2001|0.811||8|0.711\r\n"));
  for (const auto& row : bad) bytes += row.line + "\r\n";
  WriteFile(path(), bytes);
  ASSERT_TRUE(file.LoadCustomFormulas(path()));

  // Readers see the good line only; none of them stops.
  EXPECT_EQ(file.provinces(), QStringList{QStringLiteral("广东")});
  EXPECT_EQ(file.cities(QStringLiteral("广东")), QStringList{QStringLiteral("广州")});
  ASSERT_EQ(file.formulaLines(QStringLiteral("广东"), QStringLiteral("广州")).size(), 1u);

  const QStringList problems = file.Problems();
  // One problem per bad line and none for the good one; the loop below also relies on equal sizes
  // to index both lists.
  ASSERT_EQ(problems.size(), int(std::size(bad)));
  for (int i = 0; i < problems.size(); ++i) {
    EXPECT_TRUE(problems.at(i).contains(QStringLiteral("第%1行已跳过").arg(i + 2))) << problems.at(i).toStdString();
    EXPECT_TRUE(problems.at(i).contains(QString::fromUtf8(bad[i].reason))) << problems.at(i).toStdString();
  }
  // Taking the new problems marks them as told, while Problems() goes on listing all of them.
  EXPECT_EQ(file.TakeNewProblems(), problems);
  EXPECT_TRUE(file.TakeNewProblems().isEmpty());  // once

  // A change writes the skipped lines back exactly as they were.
  const int id =
      file.AddNewCustomFormula(path(), QStringLiteral("广东"), QStringLiteral("韶关"), 4369, QStringLiteral("1"),
                               QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
  EXPECT_EQ(id, 50011);  // above 50010 (the good line) and 50001 to 50004 (skipped lines)
  // The old bytes are used as one block between the new first line and the new last line, so a
  // skipped line that was repaired, trimmed or encoded again would show up here.
  EXPECT_EQ(ReadFile(path()), gbk(Header(50011) + QStringLiteral("\r\n")) + bytes +
                                  gbk(QStringLiteral("50011|广东|韶关|4369|1|2||3|4\r\n")));
  // The line at the top moved every line down; none is reported again.
  EXPECT_TRUE(file.Problems().at(0).contains(QStringLiteral("第3行已跳过")));
  // What has been reported is therefore not tracked by line number, which changed for every one of
  // these lines.
  EXPECT_TRUE(file.TakeNewProblems().isEmpty());
}

// The same id in the same place is a modification and no problem. In a second place it is
// ambiguous, and the report names the first line of each place, here 1 and 3.
TEST_F(CustomFormulaFileTest, OneIdInTwoPlacesIsReportedOnce) {
  file.CustomFormulaLines = {
      QStringLiteral("50004|广东|广州|4369|1|2||3|4"),
      QStringLiteral("50004|广东|广州|4369|1|2||9|4"),  // a modification: same place
      QStringLiteral("50004|广东|韶关|4369|5|6||7|8"),
  };
  const QStringList problems = file.Problems();
  ASSERT_EQ(problems.size(), 1) << problems.join(u'\n').toStdString();
  EXPECT_TRUE(problems.at(0).contains(QStringLiteral("第1行与第3行"))) << problems.at(0).toStdString();
  EXPECT_TRUE(problems.at(0).contains(QStringLiteral("50004")));
  // The later line still counts as it always did.
  const auto lines = file.formulaLines(QStringLiteral("广东"), QStringLiteral("广州"));
  ASSERT_EQ(lines.size(), 2u);
  // Field 7 tells the two lines apart, and the later one is last, as code that takes the last
  // match expects.
  EXPECT_EQ(lines.back().fields.at(7), QStringLiteral("9"));
  // One entry per line, repeats included; removing duplicates is left to the caller.
  EXPECT_EQ(file.cities(QStringLiteral("广东")),
            (QStringList{QStringLiteral("广州"), QStringLiteral("广州"), QStringLiteral("韶关")}));
  EXPECT_EQ(file.TakeNewProblems().size(), 1);
  EXPECT_TRUE(file.TakeNewProblems().isEmpty());
}

// Two objects on one path stand for two programs. A change based on the list loaded earlier would
// give out 50001 twice and overwrite the other's line.
TEST_F(CustomFormulaFileTest, EveryChangeReadsTheFileAgainSoOtherWritersKeepTheirLines) {
  WriteFile(path(), gbk(QStringLiteral("// 注释\r\n")));
  CustomFormulaFile window, other;
  ASSERT_TRUE(window.LoadCustomFormulas(path()));
  ASSERT_TRUE(other.LoadCustomFormulas(path()));
  // The other writer adds after the window has read the file...
  EXPECT_EQ(other.AddNewCustomFormula(path(), QStringLiteral("甲"), QStringLiteral("乙"), 4369, QStringLiteral("1"),
                                      QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4")),
            50001);
  // ...and the window's add neither takes its id nor drops its line.
  EXPECT_EQ(window.AddNewCustomFormula(path(), QStringLiteral("丙"), QStringLiteral("丁"), 4369, QStringLiteral("1"),
                                       QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4")),
            50002);
  other.DeleteCustomFormula(path(), {QStringLiteral("12"), QStringLiteral("甲"), QStringLiteral("乙"), QString()});
  window.AddCustomFormulaLine(path(), 7, QStringLiteral("戊"), QStringLiteral("己"), 4369, QStringLiteral("1"),
                              QStringLiteral("2"), QString(), QStringLiteral("3"), QStringLiteral("4"));
  EXPECT_EQ(ReadFile(path()),
            gbk(Header(50002) + QStringLiteral("\r\n// 注释\r\n50001|甲|乙|4369|1|2||3|4\r\n"
                                               "50002|丙|丁|4369|1|2||3|4\r\n0|12\r\n7|戊|己|4369|1|2||3|4\r\n")));
  // The remembering line, the comment, two new formulas, the hide line and formula 7. The window's
  // own list has picked up the other writer's lines as well.
  EXPECT_EQ(window.CustomFormulaLines.size(), 6);
  // The lock file lives only while a change is written.
  EXPECT_FALSE(QFileInfo::exists(path() + QStringLiteral(".lock")));
}

// A bar or line end would split the value on the next read, and a leading quote would open a
// quoted field. The value is refused rather than escaped.
TEST_F(CustomFormulaFileTest, ValuesThatWouldNotReadBackAreRefused) {
  const char* values[] = {"20|01", "20\r\n01", "2001\n", "\"2001"};
  for (const char* value : values) {
    EXPECT_THROW(file.AddCustomFormulaLine(path(), 50001, QStringLiteral("广东"), QStringLiteral("广州"), 4369,
                                           QString::fromUtf8(value), QStringLiteral("0.811"), QString(),
                                           QStringLiteral("8"), QStringLiteral("0.711")),
                 NimbrelleError)
        << value;
    EXPECT_TRUE(file.CustomFormulaLines.isEmpty()) << value;
  }
  // The refusals come before any saving, so not even an empty file is left behind.
  EXPECT_FALSE(QFileInfo::exists(path()));
  // A quote inside a value reads back unchanged.
  file.AddCustomFormulaLine(path(), 50001, QStringLiteral("广\"东"), QStringLiteral("广州"), 4369,
                            QStringLiteral("2001"), QStringLiteral("0.811"), QString(), QStringLiteral("8"),
                            QStringLiteral("0.711"));
  // A second object reads the file, so the value is compared after a full round through the disk.
  CustomFormulaFile again;
  ASSERT_TRUE(again.LoadCustomFormulas(path()));
  EXPECT_EQ(again.provinces(), QStringList{QStringLiteral("广\"东")});
}

TEST_F(CustomFormulaFileTest, NotesFollowTheNineFieldsOnlyWhenGiven) {
  // Hides the fixture's add() within this test. AddNewCustomFormula picks the id itself, so the
  // four calls get 50001 to 50004.
  const auto add = [&](const CustomFormulaFile::LineNotes& notes) {
    return file.AddNewCustomFormula(path(), QStringLiteral("广东"), QStringLiteral("广州"), 4369,
                                    QStringLiteral("2001"), QStringLiteral("0.811"), QString(), QStringLiteral("8"),
                                    QStringLiteral("0.711"), EncodingChange::Refuse, notes);
  };
  add({});
  add({QStringLiteral("由1981–2020年资料编制"), QString()});
  // The empty first note keeps its bar, otherwise the second note would be read as the first.
  add({QString(), QStringLiteral("编制")});
  add({QStringLiteral("由1981–2020年资料编制"), QStringLiteral("编制")});
  EXPECT_EQ(file.CustomFormulaLines,
            (QStringList{Header(50004), QStringLiteral("50001|广东|广州|4369|2001|0.811||8|0.711"),
                         QStringLiteral("50002|广东|广州|4369|2001|0.811||8|0.711|由1981–2020年资料编制"),
                         QStringLiteral("50003|广东|广州|4369|2001|0.811||8|0.711||编制"),
                         QStringLiteral("50004|广东|广州|4369|2001|0.811||8|0.711|由1981–2020年资料编制|编制")}));
  // A note that would shift the fields is refused like any value.
  EXPECT_THROW(add({QStringLiteral("a|b"), QString()}), NimbrelleError);
  // The remembering line plus four formulas; the refused one has left no line.
  EXPECT_EQ(file.CustomFormulaLines.size(), 1 + 4);
}

// Adding under an existing id appends a line and leaves the earlier ones. The delete has to remove
// all three, since an older version would otherwise come back as the last line.
TEST_F(CustomFormulaFileTest, ModifiedTwiceThenOneDeleteRemovesAllLines) {
  add(50001);
  add(50001);
  add(50001);
  add(50002);
  ASSERT_EQ(file.formulaLines(QStringLiteral("广东"), QStringLiteral("广州")).size(), 4u);
  file.DeleteCustomFormula(path(), shown(QStringLiteral("50001")));
  EXPECT_EQ(file.CustomFormulaLines,
            (QStringList{Header(50002), QStringLiteral("50002|广东|广州|4369|2001|0.811||8|0.711")}));
  EXPECT_TRUE(file.hiddenIds().isEmpty());  // custom ids are never hidden
}

TEST_F(CustomFormulaFileTest, DeletingDatabaseFormulasGrowsTheHideLine) {
  file.CustomFormulaLines = {QStringLiteral("// 注释"), QStringLiteral("12|广东|广州|4369|1|2||3|4")};
  // Two steps in one delete: the line that replaced the formula goes, and the id is hidden so that
  // the database version does not reappear.
  file.DeleteCustomFormula(path(), shown(QStringLiteral("12")));
  EXPECT_EQ(file.CustomFormulaLines, (QStringList{QStringLiteral("// 注释"), QStringLiteral("0|12")}));
  file.DeleteCustomFormula(path(), shown(QStringLiteral("345")));
  EXPECT_EQ(file.CustomFormulaLines, (QStringList{QStringLiteral("// 注释"), QStringLiteral("0|12|345")}));
  EXPECT_EQ(ReadFile(path()), gbk(QStringLiteral("// 注释\r\n0|12|345\r\n")));

  // Only the first hide line grows, wherever it is.
  WriteFile(path(), gbk(QStringLiteral("50001|a|b\r\n 0 |7\r\n0|8\r\n")));
  file.DeleteCustomFormula(path(), shown(QStringLiteral("9")));
  // The grown line keeps its odd blanks, since the id is appended to the existing text. The 50001
  // line, written here by hand, also makes the remembering line appear.
  EXPECT_EQ(file.CustomFormulaLines, (QStringList{Header(50001), QStringLiteral("50001|a|b"), QStringLiteral(" 0 |7|9"),
                                                  QStringLiteral("0|8")}));
}

TEST_F(CustomFormulaFileTest, ReadingRules) {
  file.CustomFormulaLines = {
      QStringLiteral("// 9|注释省|市"),
      QStringLiteral(""),
      QStringLiteral("50001| 广东 | 广州 |4369|1|2||3|4"),
      QStringLiteral("50002|广东|韶关|4369|1|2||3|4"),
      QStringLiteral("50003|广东省|广州|4369|1|2||3|4"),
      QStringLiteral("0| 12|35"),
      QStringLiteral("0|99"),
  };
  // Names are trimmed, repeated once per line and compared whole, so 广东省 is a province of its own
  // and its city does not show up under 广东.
  EXPECT_EQ(file.provinces(), (QStringList{QStringLiteral("广东"), QStringLiteral("广东"), QStringLiteral("广东省")}));
  EXPECT_EQ(file.cities(QStringLiteral("广东")), (QStringList{QStringLiteral("广州"), QStringLiteral("韶关")}));
  const auto lines = file.formulaLines(QStringLiteral("广东"), QStringLiteral("广州"));
  ASSERT_EQ(lines.size(), 1u);
  // Line numbers start at 1 and count comments and blank lines, so they match what a text editor
  // shows.
  EXPECT_EQ(lines[0].lineNumber, 3);
  // Ids as written: " 12" is not 12.
  EXPECT_EQ(file.hiddenIds(), (QStringList{QStringLiteral(" 12"), QStringLiteral("35")}));
  EXPECT_EQ(file.hiddenIdsForCityList(), (QStringList{QStringLiteral(" 12"), QStringLiteral("35")}));
}

}  // namespace
