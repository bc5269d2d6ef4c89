#pragma once
#include <QString>

// What the about box shows, built from the facts of the open database and the
// program's paths.
struct AboutTexts {
  QString Version;         // "版本：Ver1.21"
  QString FormulaNum;      // "公式总数：%s"
  QString LastUpdateDate;  // "最后更新：%s"
  // Where the custom formula file is kept when that is not the program
  // folder (a system install); empty for a portable copy.
  QString CustomFileNote;
  // The program's licence and the notices of the libraries and data it
  // carries ("THIRD-PARTY-NOTICES.txt" beside it), for the box's link;
  // empty when the file is not there.
  QString NoticesFile;
};

namespace AboutInfo {
AboutTexts Make(const QString& version, const QString& formulaCount, const QString& dataUpdateDate,
                const QString& appDir, const QString& customFormulaFilePath);
}  // namespace AboutInfo
