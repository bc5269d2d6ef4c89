#include "store/CustomFormulaFile.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "base/TextFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <optional>

namespace {

QStringList SplitLines(const QString& text) {
  // CR LF, a lone CR and a lone LF each end a line; a final line ending does
  // not start another line.
  QStringList lines;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    if (ch == u'\r' || ch == u'\n') {
      lines << current;
      current.clear();
      if (ch == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    } else {
      current += ch;
    }
  }
  if (!current.isEmpty()) lines << current;
  return lines;
}

// The same rule on bytes. In GBK and UTF-8 the bytes CR and LF only ever
// stand for themselves, so each line can be decoded on its own and a bad
// byte is known by its line.
QList<QByteArray> SplitByteLines(const QByteArray& bytes) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char ch = bytes.at(i);
    if (ch != '\r' && ch != '\n') continue;
    lines << bytes.mid(start, i - start);
    if (ch == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines << bytes.mid(start);
  return lines;
}

bool IsAscii(const QByteArray& bytes) {
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

// Characters that Chinese text in UTF-8 is made of. GBK bytes read as UTF-8
// by chance (a short file of a few characters can be valid UTF-8) give Latin,
// IPA or Cyrillic letters instead, which such a file never holds.
bool UsualInChineseText(char32_t c) {
  return c < 0x80 || (c >= 0xB0 && c <= 0xB7) || c == 0xD7 || c == 0xF7 || (c >= 0x391 && c <= 0x3C9) ||
         (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x1F000;
}

// Valid UTF-8 whose characters are those of Chinese text.
bool IsUtf8Text(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return false;
  for (const char32_t c : text.toUcs4())
    if (!UsualInChineseText(c)) return false;
  return true;
}

QString LockMessage(const QString& path, const QLockFile& lock) {
  const QString name = QDir::toNativeSeparators(path);
  switch (lock.error()) {
    case QLockFile::LockFailedError:
      return QStringLiteral("自定义公式文件“%1”正由另一个程序修改，请稍后再试").arg(name);
    case QLockFile::PermissionError: return QStringLiteral("无法保存文件“%1”：没有写入权限").arg(name);
    default: return QStringLiteral("无法保存文件“%1”：无法在文件旁建立锁文件").arg(name);
  }
}

// The first character of `line` that GBK cannot write.
QString FirstNonGbk(const QString& line) {
  for (qsizetype i = 0; i < line.size();) {
    const qsizetype length = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
    const QString one = line.mid(i, length);
    Platform::CodePageEncoder encoder(Platform::kGbk);
    const QByteArray bytes = encoder.encode(one);
    if (encoder.hasError() || bytes.isEmpty()) return one;
    i += length;
  }
  return QString();
}

// Field 0 of a line as a whole number: optional sign, decimal digits, blanks
// around it ignored.
std::optional<qlonglong> ToInteger(const QString& text) {
  const QString t = TrimBlanks(text);
  if (t.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  if (t.at(0) == u'+' || t.at(0) == u'-') ++i;
  if (i == t.size()) return std::nullopt;
  for (qsizetype j = i; j < t.size(); ++j)
    if (t.at(j) < u'0' || t.at(j) > u'9') return std::nullopt;
  bool ok = false;
  const qlonglong value = t.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

CustomFormulaFile::LineKind CustomFormulaFile::Classify(const QString& line) {
  const QString trimmed = TrimBlanks(line);
  if (trimmed.startsWith(QStringLiteral("//"))) return LineKind::Comment;
  if (trimmed.isEmpty()) return LineKind::Blank;
  const QStringList fields = SplitFields(line);
  if (!fields.isEmpty() && TrimBlanks(fields.first()) == QStringLiteral("0")) return LineKind::Hide;
  return LineKind::Formula;
}

QString CustomFormulaFile::SkipReason(const QString& line) {
  if (line.contains(QChar(0))) return QStringLiteral("含有空字符（可能是没有字节顺序标记的UTF-16文本）");
  const QStringList fields = SplitFields(line);
  if (fields.size() < 2 || TrimBlanks(fields.at(1)).isEmpty()) return QStringLiteral("缺少省份");
  if (fields.size() < 3 || TrimBlanks(fields.at(2)).isEmpty()) return QStringLiteral("缺少城市");
  if (fields.size() < 9) return QStringLiteral("只有%1个字段，应有9个").arg(fields.size());
  if (!ToInteger(fields.at(0))) return QStringLiteral("编号“%1”不是整数").arg(fields.at(0));
  bool ok = false;
  TrimBlanks(fields.at(3)).toInt(&ok, 10);
  if (!ok) return QStringLiteral("公式类型“%1”不是整数").arg(fields.at(3));
  return QString();
}

bool CustomFormulaFile::Readable(const QString& line) const {
  return Classify(line) == LineKind::Formula && SkipReason(line).isEmpty();
}

bool CustomFormulaFile::LoadCustomFormulas(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly))
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”：%2")
                             .arg(QDir::toNativeSeparators(path), info.isFile() ? FileErrorText(file, FileAccess::Read)
                                                                                : QStringLiteral("这不是一个文件")));
  const QByteArray bytes = file.readAll();

  CustomFileEncoding found = CustomFileEncoding::Gbk;
  QStringList lines;
  QHash<QString, int> undecodable;
  // Decodes line by line, remembering the lines whose bytes did not decode,
  // or would not be written back as they are (a lead byte cut off at the
  // end of the line is dropped by some decoders without an error).
  const auto decodeLines = [&](const QByteArray& body, auto makeDecoder, auto makeEncoder) {
    const QList<QByteArray> byteLines = SplitByteLines(body);
    for (qsizetype i = 0; i < byteLines.size(); ++i) {
      auto decoder = makeDecoder();
      const QString line = decoder.decode(byteLines.at(i));
      auto encoder = makeEncoder();
      const QByteArray again = encoder.encode(line);
      if ((decoder.hasError() || again != byteLines.at(i)) && !undecodable.contains(line))
        undecodable.insert(line, int(i + 1));
      lines << line;
    }
  };
  const auto utf8 = [] { return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless); };
  const auto utf8Out = [] { return QStringEncoder(QStringEncoder::Utf8); };
  // GBK through the platform's converters: Qt has none of its own on Windows.
  const auto gbk = [] { return Platform::CodePageDecoder(Platform::kGbk); };
  const auto gbkOut = [] { return Platform::CodePageEncoder(Platform::kGbk); };

  if (bytes.startsWith("\xEF\xBB\xBF")) {
    found = CustomFileEncoding::Utf8Bom;
    decodeLines(bytes.mid(3), utf8, utf8Out);
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool little = bytes.startsWith("\xFF\xFE");
    found = little ? CustomFileEncoding::Utf16LeBom : CustomFileEncoding::Utf16BeBom;
    QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    const QString text = decoder.decode(bytes.mid(2));
    lines = SplitLines(text);
    if (decoder.hasError())
      for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(QChar::ReplacementCharacter) && !undecodable.contains(lines.at(i)))
          undecodable.insert(lines.at(i), int(i + 1));
  } else if (!IsAscii(bytes) && IsUtf8Text(bytes)) {
    // Chinese text in valid UTF-8 is almost never meaningful GBK: editors
    // save files so without a mark.
    found = CustomFileEncoding::Utf8;
    decodeLines(bytes, utf8, utf8Out);
  } else {
    if (!Platform::HasCodePage(Platform::kGbk))
      throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法读取自定义公式文件"));
    decodeLines(bytes, gbk, gbkOut);
  }
  CustomFormulaLines = lines;
  encoding = found;
  undecodable_ = undecodable;
  return true;
}

void CustomFormulaFile::SaveCustomFormulas(const QString& path, EncodingChange change) {
  // A line read with bytes its encoding could not decode holds replacement
  // characters: writing it would destroy the original bytes.
  for (const QString& line : CustomFormulaLines) {
    const auto bad = undecodable_.constFind(line);
    if (bad != undecodable_.cend())
      throw NimbrelleError(QStringLiteral("自定义公式文件“%1”第%2行含有无法识别的字节，保存会破坏这一行，因此没有保存。"
                                          "请先用文本编辑器修正或删除这一行")
                               .arg(QDir::toNativeSeparators(path))
                               .arg(bad.value()));
  }

  QString text;
  for (const QString& line : CustomFormulaLines) text += line + QStringLiteral("\r\n");

  CustomFileEncoding target = encoding;
  QByteArray bytes;
  if (target == CustomFileEncoding::Gbk) {
    Platform::CodePageEncoder encoder(Platform::kGbk);
    if (!encoder.isValid()) throw NimbrelleError(QStringLiteral("系统不支持GBK编码，无法保存自定义公式文件"));
    bytes = encoder.encode(text);
    if (encoder.hasError()) {
      // GBK would write such characters as "?": never without the user's word.
      if (change != EncodingChange::AllowUtf8) {
        for (int i = 0; i < CustomFormulaLines.size(); ++i) {
          const QString character = FirstNonGbk(CustomFormulaLines.at(i));
          if (character.isEmpty()) continue;
          throw EncodingChangeNeeded(
              QStringLiteral("自定义公式文件是GBK编码，无法保存第%1行的字符“%2”，没有保存").arg(i + 1).arg(character),
              i + 1);
        }
        throw EncodingChangeNeeded(QStringLiteral("自定义公式文件是GBK编码，无法保存其中的某些字符，没有保存"), 0);
      }
      target = CustomFileEncoding::Utf8Bom;
    }
  }
  switch (target) {
    case CustomFileEncoding::Gbk: break;
    case CustomFileEncoding::Utf8Bom: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
    case CustomFileEncoding::Utf8: bytes = text.toUtf8(); break;
    case CustomFileEncoding::Utf16LeBom: {
      QStringEncoder encoder(QStringEncoder::Utf16LE);
      bytes = QByteArray("\xFF\xFE") + QByteArray(encoder.encode(text));
      break;
    }
    case CustomFileEncoding::Utf16BeBom: {
      QStringEncoder encoder(QStringEncoder::Utf16BE);
      bytes = QByteArray("\xFE\xFF") + QByteArray(encoder.encode(text));
      break;
    }
  }

  // Through a temporary file beside the target: a failed write never leaves
  // a half-written or empty file.
  QSaveFile file(path);
  const auto fail = [&](const QString& reason) {
    file.cancelWriting();
    throw NimbrelleError(QStringLiteral("无法保存文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
  };
  if (!file.open(QIODevice::WriteOnly)) fail(FileErrorText(file, FileAccess::Write));
  if (file.write(bytes) != bytes.size()) fail(FileErrorText(file, FileAccess::Write));
  if (!file.commit()) fail(FileErrorText(file, FileAccess::Write));
  encoding = target;
}

int CustomFormulaFile::NewCustomFormulaId() const {
  // A skipped line's id counts too: mended by hand, it must not meet a new
  // formula of the same id.
  QSet<qlonglong> used;
  for (const QString& line : CustomFormulaLines) {
    const LineKind kind = Classify(line);
    if (kind == LineKind::Comment || kind == LineKind::Blank) continue;
    if (const std::optional<qlonglong> id = ToInteger(SplitFields(line).value(0))) used.insert(*id);
  }
  int candidate = 50001;
  while (used.contains(candidate)) ++candidate;
  return candidate;
}

void CustomFormulaFile::ChangeUnderLock(const QString& path, EncodingChange encodingChange,
                                        const std::function<bool()>& change) {
  QLockFile lock(path + QStringLiteral(".lock"));
  // A lock left by a program that ended without removing it is taken over
  // (QLockFile knows the holder's process); a live holder writes in
  // milliseconds, so waiting some seconds is plenty.
  if (!lock.tryLock(10000)) throw NimbrelleError(LockMessage(path, lock));
  LoadCustomFormulas(path);
  const QStringList read = CustomFormulaLines;
  if (!change()) return;
  try {
    SaveCustomFormulas(path, encodingChange);
  } catch (...) {
    CustomFormulaLines = read;
    throw;
  }
}

namespace {

void CheckWritable(const QStringList& fields) {
  // A bar or a line break would shift or split the fields, a leading quote
  // would be read back as a quoted field: such a line would not read back as
  // it was written.
  for (const QString& value : fields) {
    if (value.contains(u'|') || value.contains(u'\r') || value.contains(u'\n') || value.startsWith(u'"'))
      throw NimbrelleError(QStringLiteral("“%1”不能用于自定义公式：不能含有“|”或换行，也不能以双引号开头").arg(value));
  }
}

// The notes after the nine fields, as far as they are given.
void AppendNotes(QStringList& fields, const CustomFormulaFile::LineNotes& notes) {
  if (!notes.source.isEmpty() || !notes.title.isEmpty()) fields << notes.source;
  if (!notes.title.isEmpty()) fields << notes.title;
}

}  // namespace

void CustomFormulaFile::AddCustomFormulaLine(const QString& path, int id, const QString& province, const QString& city,
                                             int formulaType, const QString& a1, const QString& c, const QString& a1c,
                                             const QString& b, const QString& n, EncodingChange change,
                                             const LineNotes& notes) {
  QStringList fields{QString::number(id), province, city, QString::number(formulaType), a1, c, a1c, b, n};
  AppendNotes(fields, notes);
  CheckWritable(fields);
  ChangeUnderLock(path, change, [&] {
    CustomFormulaLines << fields.join(u'|');
    return true;
  });
}

int CustomFormulaFile::AddNewCustomFormula(const QString& path, const QString& province, const QString& city,
                                           int formulaType, const QString& a1, const QString& c, const QString& a1c,
                                           const QString& b, const QString& n, EncodingChange change,
                                           const LineNotes& notes) {
  QStringList fields{QString(), province, city, QString::number(formulaType), a1, c, a1c, b, n};
  AppendNotes(fields, notes);
  CheckWritable(fields);
  int id = 0;
  ChangeUnderLock(path, change, [&] {
    // Chosen from the file as it is now, under the lock: no other program
    // can take the same id before this line is written.
    id = NewCustomFormulaId();
    fields[0] = QString::number(id);
    CustomFormulaLines << fields.join(u'|');
    return true;
  });
  return id;
}

void CustomFormulaFile::DeleteCustomFormula(const QString& path, const QString& id) {
  ChangeUnderLock(path, EncodingChange::Refuse, [&] {
    const QStringList before = CustomFormulaLines;
    const QString wanted = TrimBlanks(id);
    QStringList kept;
    for (const QString& line : CustomFormulaLines) {
      if (Readable(line) && TrimBlanks(SplitFields(line).value(0)) == wanted) continue;
      kept << line;
    }
    CustomFormulaLines = kept;

    // Only database formulas need hiding; an id that is no whole number is no
    // database id, so removing its lines is all there is to do.
    const std::optional<qlonglong> number = ToInteger(id);
    if (number && *number < 50000) {
      bool entered = false;
      for (QString& line : CustomFormulaLines) {
        if (Classify(line) != LineKind::Hide) continue;
        line = (SplitFields(line) << id).join(u'|');
        entered = true;
        break;
      }
      if (!entered) CustomFormulaLines << QStringLiteral("0|") + id;
    }
    return CustomFormulaLines != before;
  });
}

QStringList CustomFormulaFile::Problems() const {
  QStringList problems;
  struct Place {
    int line;
    QString province, city;
  };
  QHash<qlonglong, Place> firstOfId;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    const int number = i + 1;
    if (const auto bad = undecodable_.constFind(line); bad != undecodable_.cend())
      problems << QStringLiteral("自定义公式文件第%1行含有无法识别的字节，在修正这一行之前不能保存修改").arg(number);
    if (Classify(line) != LineKind::Formula) continue;
    const QString reason = SkipReason(line);
    if (!reason.isEmpty()) {
      problems << QStringLiteral("自定义公式文件第%1行已跳过：%2").arg(number).arg(reason);
      continue;
    }
    // Lines of one id and one place are a formula and its modifications;
    // one id in two places is two formulas that the commands cannot tell apart.
    const QStringList fields = SplitFields(line);
    const qlonglong id = *ToInteger(fields.at(0));
    const Place place{number, TrimBlanks(fields.at(1)), TrimBlanks(fields.at(2))};
    const auto first = firstOfId.constFind(id);
    if (first == firstOfId.cend()) {
      firstOfId.insert(id, place);
    } else if (first->province.compare(place.province, Qt::CaseInsensitive) != 0 ||
               first->city.compare(place.city, Qt::CaseInsensitive) != 0) {
      problems << QStringLiteral(
                      "自定义公式文件第%1行与第%2行的编号都是%3，但省市不同；修改和删除按编号进行，以后一行为准")
                      .arg(first->line)
                      .arg(number)
                      .arg(id);
    }
  }
  return problems;
}

QStringList CustomFormulaFile::TakeNewProblems() {
  QStringList fresh;
  for (const QString& problem : Problems()) {
    if (reported_.contains(problem)) continue;
    reported_.insert(problem);
    fresh << problem;
  }
  return fresh;
}

QStringList CustomFormulaFile::provinces() const {
  QStringList result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (!Readable(line)) continue;
    result << TrimBlanks(SplitFields(line).at(1));
  }
  return result;
}

QStringList CustomFormulaFile::cities(const QString& province) const {
  QStringList result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (!Readable(line)) continue;
    const QStringList fields = SplitFields(line);
    // The lists take names that differ only in letter case for one; so do
    // the lines behind a list entry, or some of them could not be reached.
    if (TrimBlanks(fields.at(1)).compare(province, Qt::CaseInsensitive) != 0) continue;
    result << TrimBlanks(fields.at(2));
  }
  return result;
}

std::vector<CustomFormulaFile::FormulaLine> CustomFormulaFile::formulaLines(const QString& province,
                                                                            const QString& city) const {
  std::vector<FormulaLine> result;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    if (!Readable(line)) continue;
    const QStringList fields = SplitFields(line);
    if (TrimBlanks(fields.at(1)).compare(province, Qt::CaseInsensitive) != 0) continue;
    if (TrimBlanks(fields.at(2)).compare(city, Qt::CaseInsensitive) != 0) continue;
    result.push_back({i + 1, fields});
  }
  return result;
}

QStringList CustomFormulaFile::hiddenIds() const {
  for (const QString& line : CustomFormulaLines)
    if (Classify(line) == LineKind::Hide) return SplitFields(line).mid(1);
  return {};
}

QStringList CustomFormulaFile::hiddenIdsForCityList() const {
  for (const QString& line : CustomFormulaLines)
    if (TrimBlanks(line).startsWith(u'0')) return SplitFields(line).mid(1);
  return {};
}
