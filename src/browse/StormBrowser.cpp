#include "browse/StormBrowser.h"

#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "formula/NumberText.h"
#include "store/CustomFormulaFile.h"
#include "store/FormulaDatabase.h"

#include <QLocale>
#include <memory>

namespace {

const QString kDigits = QStringLiteral("一二三四五六七八九十");

QString Digit(int d) { return kDigits.mid(d - 1, 1); }

std::unique_ptr<TFormulaObject> FormulaFromRow(const FormulaDatabase& db) {
  auto f = std::make_unique<TFormulaObject>();
  f->id = db.text(QStringLiteral("id"));
  f->Formula_Type = db.integer(QStringLiteral("type"));
  f->a1 = db.text(QStringLiteral("a1"));
  f->c = db.text(QStringLiteral("c"));
  f->a1c = db.text(QStringLiteral("a1c"));
  f->b = db.text(QStringLiteral("b"));
  f->n = db.text(QStringLiteral("n"));
  f->A_Area = db.text(QStringLiteral("area"));
  f->A_source = db.text(QStringLiteral("source"));
  f->A_title = db.text(QStringLiteral("title"));
  f->A_condition = db.text(QStringLiteral("condition"));
  return f;
}

std::unique_ptr<TFormulaObject> FormulaFromLine(const CustomFormulaFile::FormulaLine& line) {
  if (line.fields.size() < 9)
    throw NimbrelleError(QStringLiteral("自定义公式文件第%1行格式有误：缺少第%2个字段")
                             .arg(line.lineNumber)
                             .arg(line.fields.size() + 1));
  const auto field = [&](int i) { return CustomFormulaFile::TrimBlanks(line.fields.at(i)); };
  auto f = std::make_unique<TFormulaObject>();
  f->id = field(0);
  bool ok = false;
  const QString type = field(3);
  f->Formula_Type = type.toInt(&ok, 10);
  if (!ok)
    throw NimbrelleError(QStringLiteral("自定义公式文件第%1行：“%2”不是有效的整数").arg(line.lineNumber).arg(type));
  f->a1 = field(4);
  f->c = field(5);
  f->a1c = field(6);
  f->b = field(7);
  f->n = field(8);
  // A compiled formula carries its source and title after the nine fields.
  if (line.fields.size() > 9) f->A_source = field(9);
  f->A_title = line.fields.size() > 10 && !field(10).isEmpty() ? field(10) : QStringLiteral("自定义");
  f->customLine = line.text;
  return f;
}

// The number after "P=" in the condition of a formula of a city whose return
// periods are offered as a list.
QString ReturnPeriodText(const TFormulaObject& formula) {
  const QString text = CustomFormulaFile::TrimBlanks(formula.A_condition.mid(2));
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

StormBrowser::StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom, StormCalc& calc)
    : db_(db), custom_(custom), calc_(calc) {}

void StormBrowser::FreeCityFormulas() {
  // Everything that points into the records goes before the records do.
  calc_.CurrentFormula = nullptr;
  calc_.formulaItemRecords.clear();
  calc_.CityFormulas.clear();
}

void StormBrowser::ClearCityState() {
  ViewState& view = calc_.view();
  FreeCityFormulas();
  view.formulaItems.clear();
  view.formulaIndex = -1;
  view.formulaListEnabled = true;
  view.modifyEnabled = false;
  view.notice.clear();
  view.repeatYears.clear();
  view.repeatYearIndex = -1;
  view.repeatYearListVisible = false;
  view.report.clear();
  calc_.CalcReport.clear();
  // Nor may the panel go on showing a formula of it.
  view.panel = PanelState();
  view.panel.mode = PanelMode::Plain;
  view.panel.symbol.clear();
  view.panel.numerator.clear();
  view.panel.denominator.clear();
  view.panel.exponent.clear();
  view.panel.unit.clear();
}

CalcOutcome StormBrowser::selectProvince() {
  ViewState& view = calc_.view();
  if (view.provinces.isEmpty()) return {};
  if (view.provinceIndex < 0 || view.provinceIndex >= view.provinces.size()) view.provinceIndex = 0;
  const QString province = view.provinces.at(view.provinceIndex);

  db_.query(QStringLiteral("SELECT DISTINCT city, id FROM storm WHERE province = ? AND (hide IS NULL OR hide = '')"),
            {province});
  const QStringList hidden = custom_.hiddenIdsForCityList();
  QStringList collected;
  for (int i = 0; i < db_.rowCount(); ++i, db_.next())
    if (!hidden.contains(db_.text(QStringLiteral("id")))) collected << db_.text(QStringLiteral("city"));
  collected << custom_.cities(province);

  view.cities = SortedUniqueChinese(collected);
  view.cityIndex = -1;
  if (view.cities.isEmpty()) {
    // Nothing on screen may belong to a city that is no longer selected.
    ClearCityState();
    return {};
  }
  view.cityIndex = 0;
  return selectCity();
}

CalcOutcome StormBrowser::selectProvinceOrNext() {
  ViewState& view = calc_.view();
  CalcOutcome outcome = selectProvince();
  const int start = view.provinceIndex;
  for (int step = 1; view.cities.isEmpty() && step < view.provinces.size(); ++step) {
    view.provinceIndex = (start + step) % int(view.provinces.size());
    outcome = selectProvince();
  }
  // No province has a city left: the one chosen stays chosen, its list empty.
  if (view.cities.isEmpty()) view.provinceIndex = start;
  return outcome;
}

CalcOutcome StormBrowser::selectCity() {
  ViewState& view = calc_.view();
  if (view.cities.isEmpty()) return {};
  if (view.cityIndex < 0 || view.cityIndex >= view.cities.size()) view.cityIndex = 0;

  FreeCityFormulas();
  view.formulaItems.clear();
  view.formulaIndex = -1;

  const QString province = view.provinceIndex >= 0 && view.provinceIndex < view.provinces.size()
                               ? view.provinces.at(view.provinceIndex)
                               : QString();
  const QString city = view.cities.at(view.cityIndex);

  db_.query(QStringLiteral("SELECT * FROM storm WHERE city = ? AND province = ? ORDER BY prior"), {city, province});
  for (int i = 0; i < db_.rowCount(); ++i, db_.next()) calc_.CityFormulas.append(FormulaFromRow(db_));

  // Custom lines replace database formulas of the same id; the replacement
  // goes to the end and the last line of an id wins.
  for (const CustomFormulaFile::FormulaLine& line : custom_.formulaLines(province, city)) {
    const QString id = CustomFormulaFile::TrimBlanks(line.fields.value(0));
    for (int i = calc_.CityFormulas.count() - 1; i >= 0; --i)
      if (calc_.CityFormulas.idAt(i).compare(id, Qt::CaseInsensitive) == 0)
        calc_.CityFormulas.removeId(QString(calc_.CityFormulas.idAt(i)));
    calc_.CityFormulas.append(FormulaFromLine(line));
  }
  for (const QString& hidden : custom_.hiddenIds()) calc_.CityFormulas.removeId(hidden);

  for (int k = 0; k < calc_.CityFormulas.count(); ++k) {
    TFormulaObject* formula = calc_.CityFormulas.at(k);
    view.formulaItems << QStringLiteral("公式%1 %2").arg(NumberToChinese(k + 1), formula->A_title);
    calc_.formulaItemRecords.push_back(formula);
  }

  view.repeatYears.clear();
  view.repeatYearIndex = -1;
  view.repeatYearListVisible = false;
  view.formulaListEnabled = true;
  view.modifyEnabled = true;
  view.notice = QStringLiteral("共包括%1个公式").arg(calc_.CityFormulas.count());

  db_.query(QStringLiteral("SELECT * FROM autocity WHERE city = ? AND province = ?"), {city, province});
  const bool lookupCity = db_.hasRows();
  const int calcType = lookupCity ? db_.integer(QStringLiteral("calc_type")) : 0;
  if (lookupCity) {
    // The city's calculation chooses the formula itself and names it in the
    // result slot.
    view.notice += QStringLiteral(" [按P-t自动计算]");
    view.formulaItems << QStringLiteral("临时");
    view.formulaListEnabled = false;
    view.modifyEnabled = false;
  }

  if (calcType == 4) {
    QStringList years;
    for (int k = 0; k < calc_.CityFormulas.count(); ++k) years << ReturnPeriodText(*calc_.CityFormulas.at(k));
    view.repeatYears = years;
    if (!years.isEmpty()) {
      view.repeatYearIndex = 0;
      view.input(Input::RepeatYear) = years.first();
    }
    view.repeatYearListVisible = true;
  }

  if (!view.formulaItems.isEmpty()) view.formulaIndex = 0;
  const CalcOutcome outcome = selectFormula();
  if (view.showAreaPicture && ShowAreaDefine) ShowAreaDefine();
  return outcome;
}

CalcOutcome StormBrowser::selectFormula() {
  if (calc_.view().formulaItems.isEmpty()) return {};
  return calc_.CalculateStorm();
}

std::vector<StormBrowser::WalkFailure> StormBrowser::WalkAll(const std::function<void()>& afterCity) {
  ViewState& view = calc_.view();
  std::vector<WalkFailure> failures;
  const auto note = [&](const QString& formula, const CalcOutcome& outcome) {
    if (outcome.kind == CalcOutcome::Done) return;
    failures.push_back(
        {view.provinces.value(view.provinceIndex), view.cities.value(view.cityIndex), formula, outcome.message});
  };
  for (int p = 0; p < view.provinces.size(); ++p) {
    view.provinceIndex = p;
    view.cities.clear();
    try {
      selectProvince();
    } catch (const NimbrelleError& e) {
      // A failure in the first city's choice leaves this province's cities
      // listed: walking them meets that city again and reports it there.
      if (view.cities.isEmpty()) failures.push_back({view.provinces.at(p), QString(), QString(), e.message()});
    }
    for (int c = 0; c < view.cities.size(); ++c) {
      view.cityIndex = c;
      try {
        const CalcOutcome cityOutcome = selectCity();
        if (!view.formulaListEnabled || view.formulaItems.isEmpty()) {
          note(view.formulaItems.value(view.formulaIndex), cityOutcome);
        } else {
          for (int f = 0; f < view.formulaItems.size(); ++f) {
            view.formulaIndex = f;
            note(view.formulaItems.at(f), selectFormula());
          }
        }
      } catch (const NimbrelleError& e) {
        failures.push_back({view.provinces.at(p), view.cities.at(c), QString(), e.message()});
      }
      if (afterCity) afterCity();
    }
  }
  return failures;
}
