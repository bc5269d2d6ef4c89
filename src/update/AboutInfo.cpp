/*
 * Builds the about box's texts from the values passed in, and looks at the disk only to see
 * whether the notices file exists.
 */
#include "update/AboutInfo.h"

#include <QDir>
#include <QFileInfo>

namespace AboutInfo {

AboutTexts Make(const QString& version, const QString& formulaCount, const QString& dataUpdateDate,
                const QString& appDir, const QString& customFormulaFilePath) {
  AboutTexts t;
  t.Version = QStringLiteral("版本：Ver%1").arg(version);
  t.FormulaNum = QStringLiteral("公式总数：%1").arg(formulaCount);
  t.LastUpdateDate = QStringLiteral("最后更新：%1").arg(dataUpdateDate);
  // Both folders are made absolute and cleaned, so "/opt/app/" and the folder of
  // "/opt/app/./f.txt" compare equal. An empty path would resolve to the working directory, hence
  // the isEmpty test.
  const QString fileFolder = QDir::cleanPath(QFileInfo(customFormulaFilePath).absolutePath());
  if (!customFormulaFilePath.isEmpty() && fileFolder != QDir::cleanPath(QFileInfo(appDir).absoluteFilePath())) {
    t.CustomFileNote = QStringLiteral("自定义公式文件：%1").arg(QDir::toNativeSeparators(customFormulaFilePath));
  }
  const QString notices = QDir(appDir).absoluteFilePath(QStringLiteral("THIRD-PARTY-NOTICES.txt"));
  if (!appDir.isEmpty() && QFileInfo(notices).isFile()) t.NoticesFile = notices;
  return t;
}

}  // namespace AboutInfo
