#include "compile/SheetFile.h"

#include "base/NimbrelleError.h"
#include "store/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <cmath>
#include <map>

namespace SheetFile {

namespace {

// A workbook's parts are small; anything larger is no rain-gauge sample.
constexpr qint64 kPartLimit = qint64(64) * 1024 * 1024;

[[noreturn]] void NoWorkbook(const QString& path, const QString& why) {
  throw NimbrelleError(QStringLiteral("无法读取Excel文件“%1”：%2").arg(QDir::toNativeSeparators(path), why));
}

// A number as the sheet shows it: plain decimals, never an exponent, so that
// the reader's number rules are those of a typed cell.
QString PlainNumber(const QString& stored) {
  bool ok = false;
  const double value = stored.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return stored;
  QString text = QString::number(value, 'f', 10);
  while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.'))) text.chop(1);
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// The text of a <si> or <is> element: every <t> inside it, rich-text runs included.
QString TextOf(QXmlStreamReader& xml) {
  const QString element = xml.name().toString();
  QString text;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("t"))
      text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
    else if (xml.isEndElement() && xml.name() == element)
      break;
  }
  return text;
}

QStringList SharedStrings(const QByteArray& bytes) {
  QStringList strings;
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("si")) strings << TextOf(xml);
  }
  return strings;
}

// The part name of the workbook's first worksheet.
QString FirstSheetPart(const ZipArchive& zip, const QString& path) {
  if (zip.indexOf(QStringLiteral("xl/workbook.xml")) < 0) NoWorkbook(path, QStringLiteral("文件中没有工作簿"));
  QString firstId;
  {
    QXmlStreamReader xml(zip.read(QStringLiteral("xl/workbook.xml"), kPartLimit));
    while (!xml.atEnd() && firstId.isEmpty()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QLatin1String("sheet"))
        for (const QXmlStreamAttribute& a : xml.attributes())
          if (a.name() == QLatin1String("id")) firstId = a.value().toString();
    }
  }
  if (firstId.isEmpty()) NoWorkbook(path, QStringLiteral("工作簿中没有工作表"));
  QString target;
  if (zip.indexOf(QStringLiteral("xl/_rels/workbook.xml.rels")) >= 0) {
    QXmlStreamReader xml(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), kPartLimit));
    while (!xml.atEnd() && target.isEmpty()) {
      xml.readNext();
      if (xml.isStartElement() && xml.name() == QLatin1String("Relationship") &&
          xml.attributes().value(QLatin1String("Id")) == firstId)
        target = xml.attributes().value(QLatin1String("Target")).toString();
    }
  }
  if (target.isEmpty()) return QStringLiteral("xl/worksheets/sheet1.xml");
  return target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
}

}  // namespace

int ColumnNumber(const QString& letters) {
  int column = 0;
  for (const QChar c : letters) {
    if (c < u'A' || c > u'Z') return 0;
    column = column * 26 + (c.unicode() - u'A' + 1);
    if (column > 16384) return 0;  // beyond Excel's last column XFD
  }
  return column;
}

std::vector<CsvText::Record> ReadXlsx(const QString& path) {
  std::vector<CsvText::Record> records;
  try {
    const ZipArchive zip(path);
    const QStringList shared = zip.indexOf(QStringLiteral("xl/sharedStrings.xml")) >= 0
                                   ? SharedStrings(zip.read(QStringLiteral("xl/sharedStrings.xml"), kPartLimit))
                                   : QStringList();
    const QString part = FirstSheetPart(zip, path);
    if (zip.indexOf(part) < 0) NoWorkbook(path, QStringLiteral("缺少工作表“%1”").arg(part));
    QXmlStreamReader xml(zip.read(part, kPartLimit));
    std::map<int, QStringList> rows;
    int row = 0;
    int column = 0;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("row")) {
        const int r = xml.attributes().value(QLatin1String("r")).toInt();
        row = r > 0 ? r : row + 1;
        column = 0;
      } else if (xml.name() == QLatin1String("c")) {
        const QXmlStreamAttributes attributes = xml.attributes();
        const QString reference = attributes.value(QLatin1String("r")).toString();
        qsizetype letters = 0;
        while (letters < reference.size() && reference.at(letters).isLetter()) ++letters;
        const int c = ColumnNumber(reference.left(letters).toUpper());
        column = c > 0 ? c : column + 1;
        const QString type = attributes.value(QLatin1String("t")).toString();
        QString text;
        if (type == QLatin1String("inlineStr")) {
          while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("is")) text = TextOf(xml);
            if (xml.isEndElement() && xml.name() == QLatin1String("c")) break;
          }
        } else {
          QString value;
          while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("v")) value = xml.readElementText();
            if (xml.isEndElement() && xml.name() == QLatin1String("c")) break;
          }
          if (type == QLatin1String("s")) {
            bool ok = false;
            const int index = value.toInt(&ok);
            if (!ok || index < 0 || index >= shared.size())
              NoWorkbook(path, QStringLiteral("单元格%1引用了不存在的文字").arg(reference));
            text = shared.at(index);
          } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("b")) {
            text = value;
          } else {
            text = PlainNumber(value);
          }
        }
        QStringList& fields = rows[row];
        while (fields.size() < column) fields << QString();
        fields[column - 1] = text;
      }
    }
    if (xml.hasError()) NoWorkbook(path, QStringLiteral("工作表的内容有误（%1）").arg(xml.errorString()));
    for (auto& [number, fields] : rows) {
      bool blank = true;
      for (const QString& f : fields)
        if (!f.trimmed().isEmpty()) blank = false;
      if (!blank) records.push_back({number, fields});
    }
  } catch (const NimbrelleError& e) {
    if (e.message().startsWith(QStringLiteral("无法读取Excel文件"))) throw;
    NoWorkbook(path, e.message());
  }
  return records;
}

std::vector<CsvText::Record> Read(const QString& path) {
  if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive)) return ReadXlsx(path);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw NimbrelleError(
        QStringLiteral("无法读取文件“%1”：%2").arg(QDir::toNativeSeparators(path), file.errorString()));
  // A rain-gauge sample is a few kilobytes; a huge file is a wrong choice.
  if (file.size() > qint64(32) * 1024 * 1024)
    throw NimbrelleError(QStringLiteral("文件“%1”太大，不像雨量资料").arg(QDir::toNativeSeparators(path)));
  return CsvText::ParseRecords(CsvText::Decode(file.readAll()));
}

}  // namespace SheetFile
