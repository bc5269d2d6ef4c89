#include "app/QtChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <cstring>

namespace {
struct Text {
  const char* context;
  const char* source;
  const char* chinese;
};
// The file dialog's type column and its drive names (QAbstractFileIconProvider
// came after the translation was made).
const Text kTexts[] = {
    {"QAbstractFileIconProvider", "Folder", "文件夹"},   {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "File", "文件"},       {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
    {"QAbstractFileIconProvider", "Alias", "替身"},      {"QAbstractFileIconProvider", "Unknown", "未知"},
    {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
};
}  // namespace

QString QtChinese::MissingTexts::translate(const char* context, const char* sourceText, const char*, int) const {
  if (!context || !sourceText) return QString();
  for (const Text& t : kTexts)
    if (std::strcmp(context, t.context) == 0 && std::strcmp(sourceText, t.source) == 0)
      return QString::fromUtf8(t.chinese);
  return QString();
}

QtChinese::QtChinese() {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  qtbaseLoaded_ = qtbase_.load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (qtbaseLoaded_) QCoreApplication::installTranslator(&qtbase_);
  QCoreApplication::installTranslator(&missing_);
}

QtChinese::~QtChinese() {
  QCoreApplication::removeTranslator(&missing_);
  if (qtbaseLoaded_) QCoreApplication::removeTranslator(&qtbase_);
  QLocale::setDefault(previous_);
}
