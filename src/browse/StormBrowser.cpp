#include "browse/StormBrowser.h"

#include "base/NimbrelleError.h"
#include "base/TextFields.h"
#include "browse/ChineseOrder.h"
#include "calc/Interpolation.h"
#include "formula/NumberText.h"
#include "store/CustomFormulaFile.h"
#include "store/FormulaDatabase.h"

#include <QLocale>

namespace {

const QString kDigits = QStringLiteral("一二三四五六七八九十");

QString Digit(int d) { return kDigits.mid(d - 1, 1); }

TFormulaObject FormulaFromRow(const FormulaDatabase& db) {
  TFormulaObject f;
  f.id = db.text(QStringLiteral("id"));
  f.Formula_Type = db.integer(QStringLiteral("type"));
  f.a1 = db.text(QStringLiteral("a1"));
  f.c = db.text(QStringLiteral("c"));
  f.a1c = db.text(QStringLiteral("a1c"));
  f.b = db.text(QStringLiteral("b"));
  f.n = db.text(QStringLiteral("n"));
  f.A_Area = db.text(QStringLiteral("area"));
  f.A_source = db.text(QStringLiteral("source"));
  f.A_title = db.text(QStringLiteral("title"));
  f.A_condition = db.text(QStringLiteral("condition"));
  return f;
}

TFormulaObject FormulaFromLine(const CustomFormulaFile::FormulaLine& line) {
  if (line.fields.size() < 9)
    throw NimbrelleError(QStringLiteral("自定义公式文件第%1行格式有误：缺少第%2个字段")
                             .arg(line.lineNumber)
                             .arg(line.fields.size() + 1));
  const auto field = [&](int i) { return TrimBlanks(line.fields.at(i)); };
  TFormulaObject f;
  f.id = field(0);
  bool ok = false;
  const QString type = field(3);
  f.Formula_Type = type.toInt(&ok, 10);
  if (!ok)
    throw NimbrelleError(QStringLiteral("自定义公式文件第%1行：“%2”不是有效的整数").arg(line.lineNumber).arg(type));
  f.a1 = field(4);
  f.c = field(5);
  f.a1c = field(6);
  f.b = field(7);
  f.n = field(8);
  // A compiled formula carries its source and title after the nine fields.
  if (line.fields.size() > 9) f.A_source = field(9);
  f.A_title = line.fields.size() > 10 && !field(10).isEmpty() ? field(10) : QStringLiteral("自定义");
  f.customLine = line.text;
  return f;
}

// The cells of a city's table (calc_type 3). The first row of a pair of
// keys is the one a lookup would find.
LookupTable ReadTable(FormulaDatabase& db, int autocityid) {
  LookupTable table;
  // The key is a whole number read from the database, never text from the user.
  db.query(QStringLiteral("SELECT * FROM substorm WHERE autocityid=%1 ORDER BY repeatyear, stormtime, rowid")
               .arg(autocityid));
  for (int i = 0; i < db.rowCount(); ++i, db.next()) {
    bool wholeYear = false;
    bool wholeTime = false;
    const int repeatYear = db.text(QStringLiteral("repeatyear")).toInt(&wholeYear);
    const int stormTime = db.text(QStringLiteral("stormtime")).toInt(&wholeTime);
    // Only whole keys are ever looked up.
    if (!wholeYear || !wholeTime) continue;
    LookupTable::Cell cell;
    try {
      cell.type = db.integer(QStringLiteral("type"));
    } catch (const NimbrelleError& e) {
      cell.typeError = e.message();
    }
    cell.storm = db.text(QStringLiteral("storm"));
    try {
      cell.value = db.real(QStringLiteral("storm"));
    } catch (const NimbrelleError& e) {
      cell.valueError = e.message();
    }
    table.add(repeatYear, stormTime, cell);
  }
  return table;
}

// The number after "P=" in the condition of a formula of a city whose return
// periods are offered as a list.
QString ReturnPeriodText(const TFormulaObject& formula) {
  const QString text = TrimBlanks(ReturnPeriodPart(formula.A_condition));
  bool ok = false;
  const double value = QLocale::c().toDouble(text, &ok);
  if (!ok)
    throw NimbrelleError(QStringLiteral("“%1”不是有效的浮点数（公式适用条件“%2”）").arg(text, formula.A_condition));
  return NumberText::General(value);
}

}  // namespace

QString NumberToChinese(int k) {
  if (k < 1 || k > 99) return QString::number(k);
  if (k <= 10) return Digit(k);
  if (k < 20) return Digit(10) + Digit(k - 10);
  const int tens = k / 10;
  const int units = k % 10;
  return Digit(tens) + Digit(10) + (units ? Digit(units) : QString());
}

StormBrowser::StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom) : db_(db), custom_(custom) {}

QString FormulaCaption(int k, const TFormulaObject& formula) {
  return QStringLiteral("公式%1 %2").arg(NumberToChinese(k), formula.A_title);
}

QStringList FormulaCaptions(const LoadedCity& city) {
  QStringList captions;
  captions.reserve(city.count() + 1);
  for (int k = 0; k < city.count(); ++k) captions << FormulaCaption(k + 1, city.formula(k));
  // The city's calculation chooses the formula itself and names it in the
  // result slot.
  if (city.automatic()) captions << QStringLiteral("临时");
  return captions;
}

QString ResultSlotText(const Intensity& intensity, double P) {
  switch (intensity.path) {
    case IntensityPath::Interpolated: return QStringLiteral("插值法公式 P=") + NumberText::General(P);
    case IntensityPath::TableCell: return QStringLiteral("直接查表");
    default: return QString();
  }
}

QString UsedFormulaCaption(const QStringList& captions, const Intensity& intensity, double P) {
  const QString slot = ResultSlotText(intensity, P);
  return slot.isEmpty() ? captions.value(intensity.formulaIndex) : slot;
}

QStringList ReturnPeriodTexts(const LoadedCity& city) {
  QStringList years;
  for (const TFormulaObject& f : city.formulas()) years << ReturnPeriodText(f);
  return years;
}

QStringList StormBrowser::citiesOf(const QString& province) {
  db_.query(QStringLiteral("SELECT DISTINCT city, id FROM storm WHERE province = ? AND (hide IS NULL OR hide = '')"),
            {province});
  const QStringList hidden = custom_.hiddenIdsForCityList();
  QStringList collected;
  for (int i = 0; i < db_.rowCount(); ++i, db_.next())
    if (!hidden.contains(db_.text(QStringLiteral("id")))) collected << db_.text(QStringLiteral("city"));
  collected << custom_.cities(province);
  return SortedUniqueChinese(collected);
}

LoadedCity StormBrowser::loadCity(const QString& province, const QString& city) {
  std::vector<TFormulaObject> formulas;
  db_.query(QStringLiteral("SELECT * FROM storm WHERE city = ? AND province = ? ORDER BY prior"), {city, province});
  for (int i = 0; i < db_.rowCount(); ++i, db_.next()) formulas.push_back(FormulaFromRow(db_));

  // Custom lines replace database formulas of the same id; the replacement
  // goes to the end and the last line of an id wins.
  for (const CustomFormulaFile::FormulaLine& line : custom_.formulaLines(province, city)) {
    const QString id = TrimBlanks(line.fields.value(0));
    std::erase_if(formulas, [&](const TFormulaObject& f) { return f.id.compare(id, Qt::CaseInsensitive) == 0; });
    formulas.push_back(FormulaFromLine(line));
  }
  for (const QString& hidden : custom_.hiddenIds())
    std::erase_if(formulas, [&](const TFormulaObject& f) { return f.id == hidden; });

  db_.query(QStringLiteral("SELECT * FROM autocity WHERE city = ? AND province = ?"), {city, province});
  CalcType calcType = CalcType::ChosenFormula;
  LookupTable table;
  if (db_.hasRows()) {
    calcType = CalcTypeOf(db_.integer(QStringLiteral("calc_type")));
    if (calcType == CalcType::LookupTable) table = ReadTable(db_, db_.integer(QStringLiteral("autocityid")));
  }
  return LoadedCity(province, city, std::move(formulas), calcType, std::move(table));
}
