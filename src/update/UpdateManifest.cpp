#include "update/UpdateManifest.h"

#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "store/CustomFormulaFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace UpdateManifest {

QStringList Read(const QByteArray& bytes) {
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.mid(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
  } else {
    Platform::CodePageDecoder gbk(Platform::kGbk);
    if (!gbk.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法读取升级清单"));
    text = gbk.decode(bytes);
    if (gbk.hasError() || text.contains(QChar::ReplacementCharacter))
      throw NimbrelleError(QStringLiteral("升级清单不是有效的GBK文本"));
  }
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    const QString trimmed = CustomFormulaFile::TrimBlanks(line);
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines;
}

QStringList Embedded() {
  QFile resource(QStringLiteral(":/UpdateINI"));
  if (!resource.open(QIODevice::ReadOnly)) throw NimbrelleError(QStringLiteral("程序缺少内置的升级清单"));
  return Read(resource.readAll());
}

QByteArray Write(const QStringList& lines) {
  Platform::CodePageEncoder gbk(Platform::kGbk);
  if (!gbk.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法写出升级清单"));
  QByteArray bytes = gbk.encode(lines.join(QStringLiteral("\r\n")));
  if (gbk.hasError()) throw NimbrelleError(QStringLiteral("升级清单中有GBK无法表示的文字"));
  return bytes;
}

QString ConfinedPath(const QString& path) {
  const auto refuse = [&path] {
    return NimbrelleError(QStringLiteral("升级包中的路径“%1”不在程序文件夹内").arg(path));
  };
  if (path.isEmpty()) throw refuse();
  for (const QChar c : path)
    if (c.unicode() < 0x20 || c == u':' || c == QChar(0x7F)) throw refuse();  // ":" also catches "C:" and streams
  QString unified = path;
  unified.replace(u'\\', u'/');
  if (unified.startsWith(u'/')) throw refuse();
  const QStringList names = unified.split(u'/');
  for (const QString& name : names) {
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) throw refuse();
    // Windows drops trailing periods and blanks: "..." or ".. " would be "..".
    if (name.endsWith(u'.') || name.endsWith(u' ')) throw refuse();
  }
  return names.join(u'/');
}

}  // namespace UpdateManifest
