#include "edit/FormulaEditing.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"
#include "calc/CalcText.h"
#include "calc/Intensity.h"
#include "formula/Formula.h"
#include "formula/Notation.h"
#include "formula/NumberText.h"
#include "session/StormSession.h"
#include "store/CustomFormulaFile.h"

#include <QRegularExpression>
#include <array>
#include <cmath>

namespace FormulaEditing {

const QStringList& UnitItems() {
  static const QStringList items{QStringLiteral("暴雨强度 q (L/s·ha)"), QStringLiteral("暴雨强度 i (mm/min)"),
                                 QStringLiteral("暴雨强度 i (mm/h)")};
  return items;
}

const QStringList& StyleItems() {
  static const QStringList items{QStringLiteral("样式一"), QStringLiteral("样式二")};
  return items;
}

const QStringList& LogItems() {
  static const QStringList items{QStringLiteral("   lg"), QStringLiteral("   ln")};
  return items;
}

TemplateTexts Template(int unitItem, int styleItem, int logItem) {
  const bool unitQ = unitItem == 0;
  TemplateTexts t;
  t.symbol = unitQ ? QStringLiteral("q=") : QStringLiteral("i=");
  if (styleItem == 1) {
    t.leftBracket = QStringLiteral(" + ");
    t.rightBracket.clear();
    t.a1Placeholder = unitQ ? QStringLiteral("167A1") : QStringLiteral("A1");
    t.secondPlaceholder = unitQ ? QStringLiteral("167A1C") : QStringLiteral("C");
  } else {
    t.leftBracket = QStringLiteral("(1+");
    t.rightBracket = QStringLiteral(")");
    t.a1Placeholder = unitQ ? QStringLiteral("167A1") : QStringLiteral("A1");
    t.secondPlaceholder = QStringLiteral("C");
  }
  t.logLabel = logItem == 1 ? QStringLiteral("lnP") : QStringLiteral("lgP");
  t.placeholdersAsToolTips = unitQ;
  return t;
}

int32_t Kind(int unitItem, int styleItem, int logItem) {
  static const int32_t units[3] = {FormulaKind::QLsHa, FormulaKind::IMmMin, FormulaKind::IMmH};
  const int32_t unit = units[unitItem >= 0 && unitItem < 3 ? unitItem : 0];
  const int32_t style = styleItem == 1 ? FormulaKind::StyleTwo : FormulaKind::StyleOne;
  const int32_t log = logItem == 1 ? FormulaKind::LogLn : FormulaKind::LogLg;
  return unit + style + log;
}

ListItems ItemsFromKind(int32_t kind, ListItems current) {
  ListItems items = current;
  if (kind & FormulaKind::StyleOne)
    items.style = 0;
  else if (kind & FormulaKind::StyleTwo)
    items.style = 1;

  // The unit field is one value: 0x30 is mm/h, not mm/min and L/s·ha together.
  const int32_t unit = kind & FormulaKind::UnitMask;
  if ((kind & FormulaKind::SymbolI) && unit == FormulaKind::UnitMmMin)
    items.unit = 1;
  else if ((kind & FormulaKind::SymbolI) && unit == FormulaKind::UnitMmH)
    items.unit = 2;
  else if ((kind & FormulaKind::SymbolQ) && unit == FormulaKind::UnitLsHa)
    items.unit = 0;

  if (kind & FormulaKind::LogLg)
    items.log = 0;
  else if (kind & FormulaKind::LogLn)
    items.log = 1;
  return items;
}

QString FieldName(Field field, const TemplateTexts& texts) {
  switch (field) {
    case Field::Province: return QStringLiteral("[省/直辖市]");
    case Field::City: return QStringLiteral("[市/地]");
    // The parameters by the symbols of their edits, named in words as every
    // other message is ("[167A1]" alone read as a code, not a field).
    case Field::A1: return QStringLiteral("[参数") + texts.a1Placeholder + u']';
    case Field::Second: return QStringLiteral("[参数") + texts.secondPlaceholder + u']';
    case Field::B: return QStringLiteral("[参数b]");
    case Field::N: return QStringLiteral("[参数n]");
  }
  return {};
}

namespace {

struct NamedText {
  Field field;
  const QString* text;
};

std::array<NamedText, 6> InOrder(const FormulaFormValues& v) {
  return {{{Field::Province, &v.province},
           {Field::City, &v.city},
           {Field::A1, &v.a1},
           {Field::Second, &v.second},
           {Field::B, &v.b},
           {Field::N, &v.n}}};
}

bool Unwritable(const QString& value) {
  return value.contains(u'|') || value.contains(u'\r') || value.contains(u'\n') || value.startsWith(u'"');
}

}  // namespace

std::optional<FieldError> FirstEmptyField(const FormulaFormValues& values) {
  const TemplateTexts texts = Template(values.unitItem, values.styleItem, values.logItem);
  for (const NamedText& named : InOrder(values)) {
    if (IsBlank(*named.text))
      return FieldError{named.field, QStringLiteral("出错：%1数值有误，请检查！").arg(FieldName(named.field, texts))};
  }
  return std::nullopt;
}

std::optional<FieldError> FirstUnwritableField(const FormulaFormValues& values) {
  const TemplateTexts texts = Template(values.unitItem, values.styleItem, values.logItem);
  for (const NamedText& named : InOrder(values)) {
    if (Unwritable(TrimBlanks(*named.text)))
      return FieldError{
          named.field,
          QStringLiteral("出错：%1不能含有“|”或换行，也不能以双引号开头，请检查！").arg(FieldName(named.field, texts))};
  }
  return std::nullopt;
}

namespace {

// The evaluator's messages for a text it cannot read, as against a value out
// of its range (a logarithm of a negative number, a division by zero).
bool IsReadingError(const QString& message) {
  return message == EvaluatorMessage::InvalidExpression() || message == EvaluatorMessage::Unrecognised() ||
         message == EvaluatorMessage::Unbalanced();
}

// False when the evaluator cannot read the line's formula at some P and t;
// where it can read it, whatever value or range error it gives is its own.
bool EvaluatorReads(const FormulaLineValues& line) {
  static const double points[][2] = {{2, 10}, {1, 5}, {0.5, 1}, {10, 60}, {100, 180}};
  const QString expression = BuildNotation(RecordOf(line)).calculation;
  for (const auto& [P, t] : points) {
    QString e = expression;
    e.replace(QStringLiteral("T"), NumberText::Plain(t), Qt::CaseInsensitive);
    e.replace(QStringLiteral("P"), NumberText::Plain(P), Qt::CaseInsensitive);
    try {
      TFormula().Calc(e);
    } catch (const NimbrelleError& error) {
      if (IsReadingError(error.message())) return false;
    }
  }
  return true;
}

// A parameter written in P and t (as published for some cities) is worked
// out on its own before the formula is, with LG and LN as the calculation
// of such parameters reads them.
bool ParameterReads(const QString& text) {
  static const double points[][2] = {{2, 10}, {1, 5}, {10, 60}, {100, 180}};
  for (const auto& [P, t] : points) {
    QString e = text;
    e.replace(QStringLiteral("LN"), QStringLiteral("*eg"), Qt::CaseInsensitive);
    e.replace(QStringLiteral("LG"), QStringLiteral("*10g"), Qt::CaseInsensitive);
    e.replace(QStringLiteral("P"), NumberText::Plain(P), Qt::CaseInsensitive);
    e.replace(QStringLiteral("T"), NumberText::Plain(t), Qt::CaseInsensitive);
    try {
      TFormula().Calc(e);
    } catch (const NimbrelleError& error) {
      if (IsReadingError(error.message())) return false;
    }
  }
  return true;
}

bool MentionsPOrT(const QString& text) {
  return text.contains(u'P', Qt::CaseInsensitive) || text.contains(u'T', Qt::CaseInsensitive);
}

}  // namespace

std::optional<FieldError> FirstUnreadableField(const FormulaFormValues& values) {
  const TemplateTexts texts = Template(values.unitItem, values.styleItem, values.logItem);
  const FormulaLineValues line = LineValues(values);
  const auto failure = [&](Field field, const QString& text) {
    // A plain negative number is a number: say why it cannot stand there.
    static const QRegularExpression negative(QStringLiteral("^-(\\d+\\.?\\d*|\\.\\d+)$"));
    if (negative.match(text).hasMatch()) {
      const QString why = field == Field::N ? QStringLiteral("指数n须为正数（n为负时暴雨强度随历时增大）")
                                            : QStringLiteral("公式中这个参数不能带负号");
      return FieldError{field,
                        QStringLiteral("出错：%1“%2”是负数，%3，请检查！").arg(FieldName(field, texts), text, why)};
    }
    return FieldError{field,
                      QStringLiteral("出错：%1“%2”不是可以计算的数值，请检查！").arg(FieldName(field, texts), text)};
  };
  // "@" as a1 makes c over a1c a free-form fraction: it is read as a whole.
  if (line.a1 == QLatin1String("@")) {
    if (!EvaluatorReads(line)) return failure(Field::Second, TrimBlanks(values.second));
    return std::nullopt;
  }
  // Each parameter on its own, the others standing at 1, so that the field
  // named is the one at fault.
  const QString one = QStringLiteral("1");
  const std::pair<Field, QString FormulaLineValues::*> parameters[] = {
      {Field::A1, &FormulaLineValues::a1},
      {Field::Second, values.styleItem == 1 ? &FormulaLineValues::a1c : &FormulaLineValues::c},
      {Field::B, &FormulaLineValues::b},
      {Field::N, &FormulaLineValues::n}};
  for (const auto& [field, member] : parameters) {
    if ((line.*member).isEmpty()) continue;  // an empty field has its own message
    if (MentionsPOrT(line.*member)) {
      if (!ParameterReads(line.*member)) return failure(field, line.*member);
      continue;
    }
    FormulaLineValues probe = line;
    for (const auto& [otherField, other] : parameters)
      if (other != member) probe.*other = one;
    if (!EvaluatorReads(probe)) return failure(field, line.*member);
  }
  return std::nullopt;
}

QString AsciiParameterText(const QString& text) {
  QString out = text;
  for (QChar& ch : out) {
    const char16_t u = ch.unicode();
    if (u >= 0xFF01 && u <= 0xFF5E)
      ch = QChar(char16_t(u - 0xFEE0));
    else if (u == 0x3002)  // 。 typed for the point
      ch = QLatin1Char('.');
    else if (u == 0x2212)  // the minus sign of typeset text
      ch = QLatin1Char('-');
  }
  return out;
}

FormulaLineValues LineValues(const FormulaFormValues& v) {
  FormulaLineValues line;
  line.province = TrimBlanks(v.province);
  line.city = TrimBlanks(v.city);
  line.kind = Kind(v.unitItem, v.styleItem, v.logItem);
  line.a1 = TrimBlanks(v.a1);
  if (v.styleItem == 1)
    line.a1c = TrimBlanks(v.second);
  else
    line.c = TrimBlanks(v.second);
  line.b = TrimBlanks(v.b);
  line.n = TrimBlanks(v.n);
  line.source = TrimBlanks(v.source);
  line.title = TrimBlanks(v.title);
  return line;
}

TFormulaObject RecordOf(const FormulaLineValues& line) {
  TFormulaObject f;
  f.Formula_Type = line.kind;
  f.a1 = line.a1;
  f.c = line.c;
  f.a1c = line.a1c;
  f.b = line.b;
  f.n = line.n;
  f.A_source = line.source;
  f.A_title = line.title.isEmpty() ? QStringLiteral("自定义") : line.title;
  return f;
}

Trial TryFormula(const FormulaFormValues& values, double P, double t) {
  Trial trial;
  try {
    const TemplateTexts texts = Template(values.unitItem, values.styleItem, values.logItem);
    const std::pair<Field, const QString*> parameters[] = {
        {Field::A1, &values.a1}, {Field::Second, &values.second}, {Field::B, &values.b}, {Field::N, &values.n}};
    for (const auto& [field, text] : parameters) {
      if (!IsBlank(*text)) continue;
      trial.incomplete = true;
      trial.message = QStringLiteral("请填写%1").arg(FieldName(field, texts));
      return trial;
    }
    // Why a parameter cannot be read, in the words of the OK check, rather
    // than the evaluator's.
    if (const auto unreadable = FirstUnreadableField(values)) {
      trial.message = WithoutErrorPrefix(unreadable->message);
      return trial;
    }
    const Intensity intensity = IntensityOf(RecordOf(LineValues(values)), P, t);
    if (!intensity.ok()) {
      trial.message = intensity.failure.message;
      return trial;
    }
    trial.ok = true;
    trial.q = NumberText::RoundHalfUp(intensity.q, 3);
  } catch (const NimbrelleError& e) {
    trial.message = e.message();
  }
  return trial;
}

QString TrialText(const Trial& trial, double P, double t) {
  const QString at = QStringLiteral("P=%1年、t=%2分钟时").arg(CalcText::G(P), CalcText::G(t));
  if (trial.ok) return at + QStringLiteral(" q=%1 L/s·ha").arg(CalcText::G(trial.q));
  if (trial.incomplete) return trial.message + QStringLiteral("后显示") + at + QStringLiteral("的q");
  return at + QStringLiteral("无法计算：") + trial.message;
}

}  // namespace FormulaEditing

using namespace FormulaEditing;

FormulaFormValues FormulaEditor::AddPresets() { return {}; }

FormulaFormValues FormulaEditor::ModifyPresets(ListItems current) const {
  const TFormulaObject* f = session_.CurrentFormula();
  if (!f) throw NimbrelleError(QStringLiteral("没有可修改的公式"));
  FormulaFormValues v;
  v.province = session_.city.province();
  v.city = session_.city.city();
  const ListItems items = ItemsFromKind(f->Formula_Type, current);
  v.unitItem = items.unit;
  v.styleItem = items.style;
  v.logItem = items.log;
  v.a1 = f->a1;
  v.second = (f->Formula_Type & FormulaKind::StyleTwo) ? f->a1c : f->c;
  v.b = f->b;
  v.n = f->n;
  return v;
}

namespace {

// The id a modify keeps: the current formula's, read as a whole number.
int CurrentId(const StormSession& session) {
  const TFormulaObject* f = session.CurrentFormula();
  // A formula worked out for the entered P and t has no line of its own.
  if (!f || session.CurrentFormulaWorkedOut())
    throw NimbrelleError(QStringLiteral("当前公式是计算得出的，不能修改或删除"));
  bool ok = false;
  const int id = TrimBlanks(f->id).toInt(&ok, 10);
  if (!ok) throw NimbrelleError(QStringLiteral("“%1”不是有效的整数").arg(f->id));
  return id;
}

// CurrentFormula as the lists showed it, for the file to check that another
// program has not changed or removed it since.
CustomFormulaFile::ShownFormula Shown(const StormSession& session) {
  const TFormulaObject& f = *session.CurrentFormula();
  return {TrimBlanks(f.id), session.city.province(), session.city.city(), f.customLine};
}

int IndexIgnoringCase(const QStringList& items, const QString& wanted) {
  for (int i = 0; i < items.size(); ++i)
    if (items.at(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

int FormulaEditor::Save(const FormulaFormValues& values, Mode mode, EncodingChange change) {
  if (const auto empty = FirstEmptyField(values)) throw NimbrelleError(empty->message.mid(3));
  if (const auto unreadable = FirstUnreadableField(values)) throw NimbrelleError(unreadable->message.mid(3));
  const FormulaLineValues line = LineValues(values);
  const QString& path = session_.paths.CustomFormulaFilePath;
  CustomFormulaFile& custom = session_.custom;
  const CustomFormulaFile::LineNotes notes{line.source, line.title};
  if (mode == Mode::Add)
    return custom.AddNewCustomFormula(path, line.province, line.city, line.kind, line.a1, line.c, line.a1c, line.b,
                                      line.n, change, notes);
  const int id = CurrentId(session_);
  ChangeShown([&](const CustomFormulaFile::ShownFormula& shown) {
    custom.ModifyCustomFormula(path, shown, line.province, line.city, line.kind, line.a1, line.c, line.a1c, line.b,
                               line.n, change, notes);
  });
  return id;
}

void FormulaEditor::ChangeShown(const std::function<void(const CustomFormulaFile::ShownFormula&)>& change) {
  const CustomFormulaFile::ShownFormula shown = Shown(session_);
  try {
    change(shown);
  } catch (const FormulaChangedMeanwhile&) {
    // The refused change read the file: the city's formulas as they now are,
    // that formula chosen again if it is still there. The refusal is what
    // the user must read, whatever the new choice meets.
    bool ok = false;
    const int id = shown.id.toInt(&ok, 10);
    try {
      SelectFormula(shown.province, shown.city, ok ? id : 0);
    } catch (const std::exception&) {
    }
    throw;
  }
}

bool FormulaEditor::SelectFormula(const QString& province, const QString& city, int id, CalcOutcome* outcome) {
  ViewState& view = session_.view;
  const int p = IndexIgnoringCase(view.provinces, province);
  if (p < 0) return false;
  view.provinceIndex = p;
  CalcOutcome last = session_.selectProvince();
  if (outcome) *outcome = last;

  const int c = IndexIgnoringCase(view.cities, city);
  if (c < 0) return false;
  view.cityIndex = c;
  last = session_.selectCity();
  if (outcome) *outcome = last;

  const QString idText = QString::number(id);
  for (int i = 0; i < session_.city.count(); ++i) {
    if (session_.city.formula(i).id == idText) {
      view.formulaIndex = i;
      last = session_.selectFormula();
      if (outcome) *outcome = last;
      return true;
    }
  }
  return false;
}

CalcOutcome FormulaEditor::ReloadAndSelect(const QString& province, const QString& city, int id) {
  CalcOutcome outcome;
  try {
    const StormSession::OpenOutcome opened = session_.OpenDatabase();
    if (opened.result != StormSession::OpenResult::Ok) {
      outcome.kind = CalcOutcome::Failed;
      outcome.message = opened.message.isEmpty() ? QStringLiteral("无法重新打开公式数据库") : opened.message;
      return outcome;
    }
    outcome = opened.outcome;
    SelectFormula(TrimBlanks(province), TrimBlanks(city), id, &outcome);
  } catch (const NimbrelleError& e) {
    outcome.kind = CalcOutcome::Failed;
    outcome.message = e.message();
  }
  return outcome;
}

QString FormulaEditor::DeleteQuestion() const {
  const ViewState& view = session_.view;
  const TFormulaObject* f = session_.CurrentFormula();
  if (view.provinceIndex < 0 || view.provinceIndex >= view.provinces.size() || view.cityIndex < 0 ||
      view.cityIndex >= view.cities.size() || view.formulaIndex < 0 || view.formulaIndex >= view.formulaItems.size() ||
      !f)
    throw NimbrelleError(QStringLiteral("没有选定要删除的公式"));
  return QStringLiteral("即将删除\"%1-%2 %3\"\r\n%4\r\n是否确定？")
      .arg(view.provinces.at(view.provinceIndex), view.cities.at(view.cityIndex),
           view.formulaItems.at(view.formulaIndex), f->A_显示公式);
}

CalcOutcome FormulaEditor::Delete() {
  DeleteQuestion();  // the same selection the question named, or nothing happens
  DeleteCurrent();
  return session_.selectProvinceOrNext();
}

void FormulaEditor::DeleteCurrent() {
  CurrentId(session_);  // a formula with a line or row of its own
  ChangeShown([this](const CustomFormulaFile::ShownFormula& shown) {
    session_.custom.DeleteCustomFormula(session_.paths.CustomFormulaFilePath, shown);
  });
}
