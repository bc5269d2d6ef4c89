#include "session/SettingsFile.h"
#include "session/StormSession.h"

namespace {

const QString kLastData = QStringLiteral("LASTDATA");
const QString kOptions = QStringLiteral("OPTIONS");
const QString kProvince = QStringLiteral("省");
const QString kCity = QStringLiteral("市");
const QString kFormula = QStringLiteral("公式编号");
const QString kShowArea = QStringLiteral("显示适用范围图示");

// The input keys, in the order of the edits.
const QString kInputKeys[5] = {QStringLiteral("重现期"), QStringLiteral("降雨历时"), QStringLiteral("流量校正系数"),
                               QStringLiteral("汇水面积"), QStringLiteral("综合径流系数")};

int IndexIgnoringCase(const QStringList& items, const QString& text) {
  for (int i = 0; i < items.size(); ++i)
    if (items.at(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

CalcOutcome StormSession::LoadLastData() {
  SettingsFile ini(paths.SettingsFilePath);
  ini.load();

  view.showAreaPicture = ini.readBool(kOptions, kShowArea, true);

  // The inputs go back first, so that every calculation of the restore uses
  // them.
  const bool periodStored = ini.isStored(kLastData, kInputKeys[0]);
  const QString storedPeriod = ini.readString(kLastData, kInputKeys[0]);
  if (periodStored) {
    view.input(Input::RepeatYear) = storedPeriod;
    view.repeatYearIndex = IndexIgnoringCase(view.repeatYears, storedPeriod);
  }
  for (int i = 1; i < 5; ++i)
    if (ini.isStored(kLastData, kInputKeys[i])) view.inputs[std::size_t(i)] = ini.readString(kLastData, kInputKeys[i]);

  // A city whose return periods are a list puts its first period into P. The
  // stored P stays when it is one of that list's periods; only another P
  // falls back to the first.
  const auto keepStoredPeriod = [&]() {
    if (!periodStored || !view.repeatYearListVisible) return false;
    const int at = IndexIgnoringCase(view.repeatYears, storedPeriod);
    if (at < 0 || at == view.repeatYearIndex) return false;
    view.repeatYearIndex = at;
    view.input(Input::RepeatYear) = view.repeatYears.at(at);
    return true;
  };
  const auto endWithCityChoice = [&](const CalcOutcome& outcome) {
    return keepStoredPeriod() ? CalculateStorm() : outcome;
  };

  if (ini.isStored(kLastData, kProvince))
    view.provinceIndex = IndexIgnoringCase(view.provinces, ini.readString(kLastData, kProvince));
  if (view.provinceIndex < 0 || view.provinceIndex >= view.provinces.size()) {
    if (view.provinces.isEmpty()) return {};
    view.provinceIndex = 0;
    return endWithCityChoice(selectProvince());
  }

  CalcOutcome outcome = selectProvince();
  if (ini.isStored(kLastData, kCity)) view.cityIndex = IndexIgnoringCase(view.cities, ini.readString(kLastData, kCity));
  if (view.cityIndex < 0 || view.cityIndex >= view.cities.size()) {
    if (view.cities.isEmpty()) return outcome;
    view.cityIndex = 0;
    return endWithCityChoice(selectCity());
  }

  selectCity();
  keepStoredPeriod();
  const int formula = ini.readInteger(kLastData, kFormula, 0);
  view.formulaIndex = formula >= 0 && formula < view.formulaItems.size() ? formula : -1;
  return CalculateStorm();
}

void StormSession::SaveLastData() {
  SettingsFile ini(paths.SettingsFilePath);
  // Whatever else the file holds stays. A file that cannot be read is not
  // overwritten: the error reaches the caller.
  ini.load();
  // A list without a selection has nothing to say: its key keeps what it held.
  if (view.provinceIndex >= 0 && view.provinceIndex < view.provinces.size())
    ini.writeString(kLastData, kProvince, view.provinces.at(view.provinceIndex));
  if (view.cityIndex >= 0 && view.cityIndex < view.cities.size())
    ini.writeString(kLastData, kCity, view.cities.at(view.cityIndex));
  // No formula selected is written as -1, which restores no selection.
  ini.writeInteger(kLastData, kFormula,
                   view.formulaIndex >= 0 && view.formulaIndex < view.formulaItems.size() ? view.formulaIndex : -1);
  for (int i = 0; i < 5; ++i) ini.writeString(kLastData, kInputKeys[i], view.inputs[std::size_t(i)]);
  ini.writeBool(kOptions, kShowArea, view.showAreaPicture);
  ini.save();
}
