#include "store/CustomFormulaFile.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "base/Platform.h"
#include "base/TextFields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QThread>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// LF and CR LF end a line; a CR not followed by LF is part of the line. A
// final line end does not start another line. Each line comes with its end
// ("\r\n", "\n", or empty for a last line without one).
template <typename Text>
QList<std::pair<Text, QString>> SplitLines(const Text& text) {
  QList<std::pair<Text, QString>> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != '\n') continue;
    const bool crlf = i > start && text.at(i - 1) == '\r';
    lines.push_back(
        {text.mid(start, i - start - (crlf ? 1 : 0)), crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")});
    start = i + 1;
  }
  if (start < text.size()) lines.push_back({text.mid(start), QString()});
  return lines;
}

// Valid UTF-8 holding a sequence of three or more bytes. Only such a
// sequence starts with a byte from E0 up; GBK text is valid UTF-8 by chance
// now and then, but then almost always in two-byte sequences alone.
bool IsUtf8WithWideCharacters(const QByteArray& bytes) {
  bool wide = false;
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) >= 0xE0) {
      wide = true;
      break;
    }
  if (!wide) return false;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  return !utf8.hasError() && text.toUtf8() == bytes;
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
  bool opened = info.isFile() && file.open(QIODevice::ReadOnly);
  // On Windows the file cannot be opened for the moment another program
  // replaces it with its new contents: tried again for a while.
  for (int attempt = 1; Platform::kWindows && info.isFile() && !opened && attempt < 40; ++attempt) {
    QThread::msleep(50);
    opened = file.open(QIODevice::ReadOnly);
  }
  if (!opened)
    throw NimbrelleError(QStringLiteral("无法读取文件“%1”：%2")
                             .arg(QDir::toNativeSeparators(path), info.isFile() ? FileErrorText(file, FileAccess::Read)
                                                                                : QStringLiteral("这不是一个文件")));
  const QByteArray bytes = file.readAll();

  CustomFileEncoding found = CustomFileEncoding::Gbk;
  QStringList lines;
  QStringList ends;
  QHash<QString, int> undecodable;
  // Decodes line by line, remembering the lines whose bytes did not decode,
  // or would not be written back as they are (a lead byte cut off at the
  // end of the line is dropped by some decoders without an error).
  const auto decodeLines = [&](const QByteArray& body, auto makeDecoder, auto makeEncoder) {
    // In GBK and UTF-8 the bytes CR and LF only ever stand for themselves,
    // so each line can be decoded on its own and a bad byte is known by its
    // line.
    const auto byteLines = SplitLines(body);
    for (qsizetype i = 0; i < byteLines.size(); ++i) {
      const QByteArray& raw = byteLines.at(i).first;
      auto decoder = makeDecoder();
      const QString line = decoder.decode(raw);
      auto encoder = makeEncoder();
      const QByteArray again = encoder.encode(line);
      if ((decoder.hasError() || again != raw) && !undecodable.contains(line)) undecodable.insert(line, int(i + 1));
      lines << line;
      ends << byteLines.at(i).second;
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
    for (const auto& [line, end] : SplitLines(text)) {
      lines << line;
      ends << end;
    }
    if (decoder.hasError())
      for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).contains(QChar::ReplacementCharacter) && !undecodable.contains(lines.at(i)))
          undecodable.insert(lines.at(i), int(i + 1));
  } else if (IsUtf8WithWideCharacters(bytes)) {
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
  lineEnds_ = ends;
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

  // Every line with the end it was read with. A line that has become
  // followed by another needs an end; a list not read from a file, or whose
  // number of lines was changed from outside, gets the common one.
  const QString common = CommonLineEnd();
  const bool inStep = lineEnds_.size() == CustomFormulaLines.size();
  QString text;
  for (qsizetype i = 0; i < CustomFormulaLines.size(); ++i) {
    QString end = inStep ? lineEnds_.at(i) : common;
    if (end.isEmpty() && i + 1 < CustomFormulaLines.size()) end = common;
    text += CustomFormulaLines.at(i) + end;
  }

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
  // a half-written or empty file. On Windows the temporary file cannot
  // replace the target while another program reads it (another nimbrelle-cli
  // starting up, for a few milliseconds): the replace is tried again for a
  // while before it counts as failed.
  constexpr int kAttempts = 40;
  for (int attempt = 1;; ++attempt) {
    QSaveFile file(path);
    const auto fail = [&](const QString& reason) {
      file.cancelWriting();
      throw NimbrelleError(QStringLiteral("无法保存文件“%1”：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly)) fail(FileErrorText(file, FileAccess::Write));
    if (file.write(bytes) != bytes.size()) fail(FileErrorText(file, FileAccess::Write));
    if (file.commit()) break;
    if (!Platform::kWindows || file.error() != QFileDevice::RenameError || attempt == kAttempts)
      fail(FileErrorText(file, FileAccess::Write));
    QThread::msleep(50);
  }
  encoding = target;
}

QString CustomFormulaFile::HighestIdLine(int id) {
  return QStringLiteral("// 已用过的最大编号：%1（新公式的编号比它大，删除过的编号不再使用；本行由程序维护，请勿改动）")
      .arg(id);
}

qlonglong CustomFormulaFile::RememberedId(const QString& line) {
  static const QRegularExpression pattern(QStringLiteral("^//\\s*已用过的最大编号\\s*[:：]\\s*(\\d{1,18})"));
  const QRegularExpressionMatch match = pattern.match(TrimBlanks(line));
  return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

qlonglong CustomFormulaFile::HighestId() const {
  // A skipped line's id counts too: mended by hand, it must not meet a new
  // formula of the same id. Ids beyond int are no ids the program can give
  // or edit, so they do not use up the range.
  constexpr qlonglong kLargest = std::numeric_limits<int>::max();
  qlonglong highest = 0;
  for (const QString& line : CustomFormulaLines) {
    const LineKind kind = Classify(line);
    if (kind == LineKind::Blank) continue;
    qlonglong id = 0;
    if (kind == LineKind::Comment)
      id = RememberedId(line);
    else if (const std::optional<qlonglong> number = ToInteger(SplitFields(line).value(0)))
      id = *number;
    if (id > 50000 && id <= kLargest) highest = std::max(highest, id);
  }
  return highest;
}

int CustomFormulaFile::NewCustomFormulaId() const {
  const qlonglong highest = HighestId();
  if (highest == 0) return 50001;
  if (highest >= std::numeric_limits<int>::max())
    throw NimbrelleError(QStringLiteral("自定义公式的编号已经用到%1，无法再添加新公式").arg(highest));
  return int(highest + 1);
}

void CustomFormulaFile::RememberHighestId(qlonglong highest) {
  if (highest == 0) return;  // no custom id yet: the file stays as it is
  for (QString& line : CustomFormulaLines) {
    const qlonglong remembered = RememberedId(line);
    if (remembered == 0) continue;
    if (remembered < highest) line = HighestIdLine(int(highest));
    return;
  }
  InsertLine(0, HighestIdLine(int(highest)));
}

QString CustomFormulaFile::CommonLineEnd() const {
  const qsizetype lf = lineEnds_.count(QStringLiteral("\n"));
  const qsizetype crlf = lineEnds_.count(QStringLiteral("\r\n"));
  return lf > crlf ? QStringLiteral("\n") : QStringLiteral("\r\n");
}

void CustomFormulaFile::InsertLine(qsizetype at, const QString& line) {
  const bool inStep = lineEnds_.size() == CustomFormulaLines.size();
  const QString end = CommonLineEnd();
  CustomFormulaLines.insert(at, line);
  if (inStep) lineEnds_.insert(at, end);
}

void CustomFormulaFile::RemoveLine(qsizetype at) {
  const bool inStep = lineEnds_.size() == CustomFormulaLines.size();
  CustomFormulaLines.removeAt(at);
  if (inStep) lineEnds_.removeAt(at);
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
  const QStringList readEnds = lineEnds_;
  // Taken before the change: a delete may remove the line of the highest id.
  const qlonglong highest = HighestId();
  try {
    if (!change()) return;
    RememberHighestId(std::max(highest, HighestId()));
    SaveCustomFormulas(path, encodingChange);
  } catch (...) {
    CustomFormulaLines = read;
    lineEnds_ = readEnds;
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

void CustomFormulaFile::CheckStillShown(const ShownFormula& shown, const QString& action) const {
  // What the readers show for the id in that place now: its last line there,
  // or the database formula; nothing when the id is hidden.
  QString now;
  for (const FormulaLine& line : formulaLines(shown.province, shown.city))
    if (TrimBlanks(line.fields.value(0)) == shown.id) now = line.text;
  if (hiddenIds().contains(shown.id) || now != shown.line)
    throw FormulaChangedMeanwhile(
        QStringLiteral("公式%1已被其他程序修改或删除，为免覆盖别人的修改，没有%2；请看过现在的公式后再%2")
            .arg(shown.id, action));
}

void CustomFormulaFile::AddCustomFormulaLine(const QString& path, int id, const QString& province, const QString& city,
                                             int formulaType, const QString& a1, const QString& c, const QString& a1c,
                                             const QString& b, const QString& n, EncodingChange change,
                                             const LineNotes& notes) {
  QStringList fields{QString::number(id), province, city, QString::number(formulaType), a1, c, a1c, b, n};
  AppendNotes(fields, notes);
  CheckWritable(fields);
  ChangeUnderLock(path, change, [&] {
    InsertLine(CustomFormulaLines.size(), fields.join(u'|'));
    return true;
  });
}

void CustomFormulaFile::ModifyCustomFormula(const QString& path, const ShownFormula& shown, const QString& province,
                                            const QString& city, int formulaType, const QString& a1, const QString& c,
                                            const QString& a1c, const QString& b, const QString& n,
                                            EncodingChange change, const LineNotes& notes) {
  QStringList fields{shown.id, province, city, QString::number(formulaType), a1, c, a1c, b, n};
  AppendNotes(fields, notes);
  CheckWritable(fields);
  ChangeUnderLock(path, change, [&] {
    CheckStillShown(shown, QStringLiteral("修改"));
    InsertLine(CustomFormulaLines.size(), fields.join(u'|'));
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
    InsertLine(CustomFormulaLines.size(), fields.join(u'|'));
    return true;
  });
  return id;
}

void CustomFormulaFile::DeleteCustomFormula(const QString& path, const ShownFormula& shown) {
  ChangeUnderLock(path, EncodingChange::Refuse, [&] {
    CheckStillShown(shown, QStringLiteral("删除"));
    const QStringList before = CustomFormulaLines;
    const QString& id = shown.id;
    for (qsizetype i = CustomFormulaLines.size() - 1; i >= 0; --i) {
      const QString& line = CustomFormulaLines.at(i);
      if (Readable(line) && TrimBlanks(SplitFields(line).value(0)) == id) RemoveLine(i);
    }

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
      if (!entered) InsertLine(CustomFormulaLines.size(), QStringLiteral("0|") + id);
    }
    return CustomFormulaLines != before;
  });
}

std::vector<std::pair<QString, QString>> CustomFormulaFile::KeyedProblems() const {
  // The key names the line by its text (and how many equal lines came
  // before it), not by its number: a line added at the top moves the others.
  std::vector<std::pair<QString, QString>> problems;
  QHash<QString, int> seen;
  const auto add = [&](const QString& what, const QString& message) {
    const int count = seen[what]++;
    problems.emplace_back(what + QChar(0x1F) + QString::number(count), message);
  };
  struct Place {
    int line;
    QString province, city;
  };
  QHash<qlonglong, Place> firstOfId;
  for (int i = 0; i < CustomFormulaLines.size(); ++i) {
    const QString& line = CustomFormulaLines.at(i);
    const int number = i + 1;
    if (const auto bad = undecodable_.constFind(line); bad != undecodable_.cend())
      add(QStringLiteral("bytes") + QChar(0x1F) + line,
          QStringLiteral("自定义公式文件第%1行含有无法识别的字节，在修正这一行之前不能保存修改").arg(number));
    if (Classify(line) != LineKind::Formula) continue;
    const QString reason = SkipReason(line);
    if (!reason.isEmpty()) {
      add(QStringLiteral("skipped") + QChar(0x1F) + line,
          QStringLiteral("自定义公式文件第%1行已跳过：%2").arg(number).arg(reason));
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
      add(QStringList{QStringLiteral("id"), CustomFormulaLines.at(first->line - 1), line}.join(QChar(0x1F)),
          QStringLiteral("自定义公式文件第%1行与第%2行的编号都是%3，但省市不同；修改和删除按编号进行，以后一行为准")
              .arg(first->line)
              .arg(number)
              .arg(id));
    }
  }
  return problems;
}

QStringList CustomFormulaFile::Problems() const {
  QStringList messages;
  for (const auto& [key, message] : KeyedProblems()) messages << message;
  return messages;
}

QStringList CustomFormulaFile::TakeNewProblems() {
  QStringList fresh;
  for (const auto& [key, message] : KeyedProblems()) {
    if (reported_.contains(key)) continue;
    reported_.insert(key);
    fresh << message;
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
    result.push_back({i + 1, fields, line});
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
