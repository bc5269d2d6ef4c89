#include "calc/CalcInputs.h"

#include "formula/NumberText.h"

#include <cmath>

double& CalcInputs::operator[](Input which) {
  switch (which) {
    case Input::RepeatYear: return P;
    case Input::StormTime: return t;
    case Input::FlowK: return k;
    case Input::FlowArea: return F;
    case Input::RunoffCoefficient: break;
  }
  return psi;
}

double CalcInputs::operator[](Input which) const { return const_cast<CalcInputs&>(*this)[which]; }

QString InputName(Input which) {
  switch (which) {
    case Input::RepeatYear: return QStringLiteral("[重现期P]");
    case Input::StormTime: return QStringLiteral("[降雨历时t]");
    case Input::FlowK: return QStringLiteral("[流量校正系数k]");
    case Input::FlowArea: return QStringLiteral("[汇水面积F]");
    case Input::RunoffCoefficient: break;
  }
  return QStringLiteral("[综合径流系数ψ]");
}

namespace {

CalcFailure Unreadable(Input which) {
  return CalcFailure::Rejected(which,
                               QStringLiteral("出错：") + InputName(which) + QStringLiteral("数值有误，请检查！"));
}

}  // namespace

std::optional<CalcFailure> CheckInput(Input which, double value, const QString& city) {
  if (!std::isfinite(value)) return Unreadable(which);
  switch (which) {
    case Input::RepeatYear:
      if (!(value > 0)) return Unreadable(which);
      // These two cities publish formulas whose logarithm term must not turn
      // negative, so their return period starts at one year.
      if ((city == QStringLiteral("成都") || city == QStringLiteral("广汉")) && !(std::log10(value) >= 0))
        return Unreadable(which);
      return std::nullopt;
    case Input::StormTime: return std::nullopt;
    case Input::FlowK:
    case Input::FlowArea:
    case Input::RunoffCoefficient:
      // A coefficient or an area of zero or below gives no flow, or a
      // negative one: said as such instead of a report with a meaningless Q.
      if (!(value > 0))
        return CalcFailure::Rejected(
            which, QStringLiteral("出错：") + InputName(which) + QStringLiteral("必须大于0，请检查！"));
      // No surface sheds more water than falls on it.
      if (which == Input::RunoffCoefficient && value > 1)
        return CalcFailure::Rejected(
            which, QStringLiteral("出错：") + InputName(which) + QStringLiteral("不能大于1，请检查！"));
      return std::nullopt;
  }
  return std::nullopt;
}

InputReading ReadInputs(const std::array<QString, 5>& texts, const QString& city, const CalcInputs& start) {
  InputReading reading;
  reading.values = start;
  for (int i = 0; i < 5; ++i) {
    const Input which = static_cast<Input>(i);
    double value = 0;
    if (!NumberText::ParseDecimal(texts[std::size_t(i)], value) || !std::isfinite(value)) {
      reading.failure = Unreadable(which);
      return reading;
    }
    reading.values[which] = value;
    reading.stored = i + 1;
    if (auto failure = CheckInput(which, value, city)) {
      reading.failure = std::move(failure);
      return reading;
    }
  }
  return reading;
}
