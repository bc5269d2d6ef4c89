#include "update/UpdateVersion.h"

#include "base/NimbrelleError.h"
#include "base/TextFields.h"

#include <QRegularExpression>

QString UpdateVersionInfo::whatNewText() const {
  QString text;
  for (const QString& line : whatNew) text += line + QStringLiteral("\r\n");
  return text;
}

namespace UpdateVersion {

QString CheckUrl(const QString& server) {
  QString base = server;
  while (base.endsWith(u'/')) base.chop(1);
  return base + QLatin1String(kCheckPath);
}

UpdateVersionInfo ParseVersionFile(const QByteArray& body) {
  const QString text = QString::fromUtf8(body);
  const qsizetype end = text.indexOf(QStringLiteral("@@@@"));
  if (end < 0) throw NimbrelleError(QStringLiteral("服务器返回的版本信息有误（缺少结束标记）"));
  QStringList pieces;
  for (const QString& line : text.left(end).split(QStringLiteral("\r\n"))) pieces << SplitFields(line);
  if (pieces.size() < 2) throw NimbrelleError(QStringLiteral("服务器返回的版本信息有误（内容不全）"));
  UpdateVersionInfo info;
  info.version = TrimBlanks(pieces.at(0));
  info.packageUrl = TrimBlanks(pieces.at(1));
  info.whatNew = pieces.mid(2);
  return info;
}

namespace {
struct Decimal {
  QString whole;     // digits without leading zeros
  QString fraction;  // digits without trailing zeros
};

Decimal parse(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([0-9]+)(?:\\.([0-9]+))?$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) throw NimbrelleError(QStringLiteral("版本号“%1”不是有效的数字").arg(text));
  Decimal d{m.captured(1), m.captured(2)};
  while (d.whole.size() > 1 && d.whole.startsWith(u'0')) d.whole.remove(0, 1);
  while (d.fraction.endsWith(u'0')) d.fraction.chop(1);
  return d;
}
}  // namespace

int Compare(const QString& a, const QString& b) {
  const Decimal x = parse(a);
  const Decimal y = parse(b);
  if (x.whole.size() != y.whole.size()) return x.whole.size() < y.whole.size() ? -1 : 1;
  if (const int c = x.whole.compare(y.whole)) return c < 0 ? -1 : 1;
  // Digit strings of the fractions compare as decimals once padded alike.
  const qsizetype width = std::max(x.fraction.size(), y.fraction.size());
  const int c = x.fraction.leftJustified(width, u'0').compare(y.fraction.leftJustified(width, u'0'));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool IsNewer(const QString& latest, const QString& current) { return Compare(latest, current) > 0; }

}  // namespace UpdateVersion
