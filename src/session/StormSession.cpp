#include "session/StormSession.h"

#include "BuildConfig.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"
#include "calc/CalcText.h"

#include <QFileInfo>

StormSession::StormSession(const AppPaths& p, TextMeasure measure, QString password)
    : paths(p),
      browser(db, custom),
      measure_(measure ? std::optional<ReportMeasure>(ReportMeasure(std::move(measure))) : std::nullopt),
      password_(std::move(password)) {}

StormSession::OpenOutcome StormSession::Connect() {
  OpenOutcome out;
  if (!QFileInfo::exists(paths.DatabaseFilePath)) {
    out.result = OpenResult::MissingFile;
    out.message = QStringLiteral("程序文件损坏，请重新下载新程序文件！");
    return out;
  }
  db.setConnectionSettings(FormulaDatabase::standardSettings(paths.DatabaseFilePath, password_));
  try {
    db.open();
  } catch (const NimbrelleError& e) {
    out.result = OpenResult::ConnectionFailed;
    out.message = e.message();
    return out;
  }

  db.query(QStringLiteral("SELECT * FROM options"));
  if (!db.hasRows() || db.text(QStringLiteral("value")) != QLatin1String(NIMBRELLE_VERSION_TEXT)) {
    out.result = OpenResult::WrongVersion;
    return out;
  }
  db.next();
  DataUpdateDate = db.text(QStringLiteral("value"));

  db.query(QStringLiteral("SELECT count(*) FROM storm"));
  FormulaCount = db.text(0);

  db.query(QStringLiteral("SELECT distinct province FROM storm WHERE (hide IS NULL OR hide='') ORDER BY province"));
  QStringList provinces;
  for (int i = 0; i < db.rowCount(); ++i, db.next()) provinces << db.text(QStringLiteral("province"));

  custom.LoadCustomFormulas(paths.CustomFormulaFilePath);
  provinces << custom.provinces();

  view.provinces = SortedUniqueChinese(provinces);
  view.provinceIndex = -1;
  return out;
}

StormSession::OpenOutcome StormSession::OpenDatabase() {
  OpenOutcome out = Connect();
  if (out.result == OpenResult::Ok && !view.provinces.isEmpty()) {
    view.provinceIndex = 0;
    out.outcome = selectProvince();
  }
  return out;
}

const LoadedCity& StormSession::loadCity(const QString& province, const QString& name) {
  // Nothing may point into the city that goes.
  currentIndex_ = -1;
  currentWorked_.reset();
  city = LoadedCity();
  city = browser.loadCity(province, name);
  ++cityLoads_;
  return city;
}

CalcResult StormSession::calculate(int formulaIndex, const CalcInputs& inputs, bool writeReport) const {
  CalcRequest request;
  request.city = &city;
  request.formulaIndex = formulaIndex;
  request.inputs = inputs;
  request.measure = measure_ ? &*measure_ : nullptr;
  request.writeReport = writeReport;
  ++calculations_;
  return ::calculate(request);
}

const TFormulaObject* StormSession::CurrentFormula() const {
  if (currentWorked_) return &*currentWorked_;
  if (currentIndex_ >= 0 && currentIndex_ < city.count()) return &city.formula(currentIndex_);
  return nullptr;
}

void StormSession::setCurrentFormula(int index) {
  currentWorked_.reset();
  currentIndex_ = index >= 0 && index < city.count() ? index : -1;
}

void StormSession::ClearCityState() {
  currentIndex_ = -1;
  currentWorked_.reset();
  city = LoadedCity();
  view.formulaItems.clear();
  view.formulaIndex = -1;
  view.formulaListEnabled = true;
  view.modifyEnabled = false;
  view.notice.clear();
  view.repeatYears.clear();
  view.repeatYearIndex = -1;
  view.repeatYearListVisible = false;
  view.report.clear();
  // Nor may the panel go on showing a formula of it.
  view.panel = PanelState();
  view.panel.mode = PanelMode::Plain;
  view.panel.symbol.clear();
  view.panel.numerator.clear();
  view.panel.denominator.clear();
  view.panel.exponent.clear();
  view.panel.unit.clear();
}

CalcOutcome StormSession::selectProvince() {
  if (view.provinces.isEmpty()) return {};
  if (view.provinceIndex < 0 || view.provinceIndex >= view.provinces.size()) view.provinceIndex = 0;
  view.cities = citiesOf(view.provinces.at(view.provinceIndex));
  view.cityIndex = -1;
  if (view.cities.isEmpty()) {
    // Nothing on screen may belong to a city that is no longer selected.
    ClearCityState();
    return {};
  }
  view.cityIndex = 0;
  return selectCity();
}

CalcOutcome StormSession::selectProvinceOrNext() {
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

CalcOutcome StormSession::selectCity() {
  if (view.cities.isEmpty()) return {};
  if (view.cityIndex < 0 || view.cityIndex >= view.cities.size()) view.cityIndex = 0;

  view.formulaItems.clear();
  view.formulaIndex = -1;
  const QString province = view.provinces.value(view.provinceIndex);
  loadCity(province, view.cities.at(view.cityIndex));

  const bool automatic = city.automatic();
  view.formulaItems = FormulaCaptions(city);
  view.repeatYears.clear();
  view.repeatYearIndex = -1;
  view.repeatYearListVisible = false;
  // A city calculated automatically chooses its formula itself and names it
  // in the result slot; its formulas are not chosen, modified or deleted.
  view.formulaListEnabled = !automatic;
  view.modifyEnabled = !automatic;
  view.notice = QStringLiteral("共包括%1个公式").arg(city.count());
  if (automatic) view.notice += QStringLiteral(" [按P-t自动计算]");

  if (city.calcType() == CalcType::ConditionPeriodList) {
    const QStringList years = ReturnPeriodTexts(city);
    view.repeatYears = years;
    if (!years.isEmpty()) {
      view.repeatYearIndex = 0;
      view.input(Input::RepeatYear) = years.first();
    }
    view.repeatYearListVisible = true;
  }

  if (!view.formulaItems.isEmpty()) view.formulaIndex = 0;
  const CalcOutcome outcome = selectFormula();
  if (view.showAreaPicture && browser.ShowAreaDefine) browser.ShowAreaDefine();
  return outcome;
}

CalcOutcome StormSession::selectFormula() {
  if (view.formulaItems.isEmpty()) return {};
  return CalculateStorm();
}

CalcOutcome StormSession::CalculateStorm() {
  // A fresh memo and the panel in formula mode.
  view.report.clear();
  view.panel.mode = PanelMode::Formula;
  view.panel.caption.clear();

  // The inputs; the first bad one stops everything. Those read before it
  // are kept, those after it are not touched.
  const CalcInputs before{InputData.A_重现期, InputData.A_降雨历时, InputData.A_流量校正系数, InputData.A_汇水面积,
                          InputData.A_综合径流系数};
  const InputReading reading = ReadInputs(view.inputs, view.cities.value(view.cityIndex), before);
  InputData.A_重现期 = reading.values.P;
  InputData.A_降雨历时 = reading.values.t;
  InputData.A_流量校正系数 = reading.values.k;
  InputData.A_汇水面积 = reading.values.F;
  InputData.A_综合径流系数 = reading.values.psi;
  if (reading.failure) return OutcomeOf(*reading.failure);

  if (view.provinceIndex < 0 || view.provinceIndex >= view.provinces.size() || view.cityIndex < 0 ||
      view.cityIndex >= view.cities.size())
    return OutcomeOf(CalcFailure::Failed(QStringLiteral("没有选定省份和城市")));
  InputData.Province = view.provinces.at(view.provinceIndex);
  InputData.City = view.cities.at(view.cityIndex);

  const CalcResult result = calculate(view.formulaIndex, reading.values);
  ShowResult(result);
  return OutcomeOf(result.failure);
}

void StormSession::SetResultSlot(const QString& text) {
  if (view.formulaItems.isEmpty())
    view.formulaItems.append(text);
  else
    view.formulaItems.last() = text;
  view.formulaIndex = int(view.formulaItems.size()) - 1;
}

void StormSession::ShowResult(const CalcResult& result) {
  const Intensity& in = result.intensity;
  // An automatic city's choice starts from no formula; a failure before the
  // chosen formula of another city was taken leaves the current one.
  if (in.path != IntensityPath::None || city.automatic()) {
    currentWorked_ = in.worked;
    currentIndex_ = in.worked ? -1 : in.formulaIndex;
  }

  view.report = result.report;
  // What the user should know about the value follows the report, which
  // stays as it is.
  for (const QString& warning : result.warnings) view.report += warning + QStringLiteral("\r\n");
  // Selecting the item from code does not start a second calculation.
  if (in.path == IntensityPath::Condition) view.formulaIndex = in.formulaIndex;
  const QString slot = ResultSlotText(in, result.inputs.P);
  if (!slot.isEmpty()) SetResultSlot(slot);
  if (in.path == IntensityPath::TableCell) {
    view.panel.mode = PanelMode::Plain;
    view.panel.caption = QStringLiteral("q = %1 (L/s.ha)").arg(CalcText::G(in.q));
  }
  if (in.notation) {
    view.panel.symbol = in.notation->symbol;
    view.panel.numerator = in.notation->numerator;
    view.panel.denominator = in.notation->denominator;
    view.panel.exponent = in.notation->exponent;
    view.panel.unit = in.notation->unit;
  }
  if (result.failure.kind == CalcFailure::NoFormula) {
    SetResultSlot(QStringLiteral("没有对应的公式"));
    view.panel.mode = PanelMode::Plain;
    view.panel.caption = QStringLiteral("没有对应的公式");
  }
}

std::vector<StormBrowser::WalkFailure> StormSession::WalkAll(const std::function<void()>& afterCity) {
  std::vector<StormBrowser::WalkFailure> failures;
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
