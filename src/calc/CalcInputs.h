#pragma once
#include <QString>
#include <array>
#include <optional>

// The five inputs, in the order they are checked.
enum class Input { RepeatYear = 0, StormTime = 1, FlowK = 2, FlowArea = 3, RunoffCoefficient = 4 };

// The five numbers of a calculation.
struct CalcInputs {
  double P = 2;       // return period, years
  double t = 10;      // rainfall duration, minutes
  double k = 1;       // flow correction coefficient
  double F = 500;     // catchment area, m²
  double psi = 0.65;  // comprehensive runoff coefficient ψ

  double& operator[](Input which);
  double operator[](Input which) const;
};

// Why a calculation gives no value. New kinds of refusal (a value outside the
// published range, say) are added here, so every caller already says why.
struct CalcFailure {
  enum Kind {
    None,
    InputRejected,  // `input` cannot be used; `message` is the balloon's text
    NoFormula,      // no formula of the city applies at P and t
    NotCalculated,  // the city's method is unknown: nothing is calculated and nothing said
    Error,          // the data or the formula gives no value; `message` says why (without "出错：")
  };
  Kind kind = None;
  Input input = Input::RepeatYear;
  QString message;

  explicit operator bool() const { return kind != None; }
  static CalcFailure Rejected(Input input, const QString& message) { return {InputRejected, input, message}; }
  static CalcFailure Failed(const QString& message) { return {Error, Input::RepeatYear, message}; }
};

// The name of an input in messages: "[重现期P]", "[降雨历时t]", …
QString InputName(Input which);

// Checks one input's number: every value finite, the return period above 0
// (and at least 1 in 成都 and 广汉, whose formulas take the logarithm of P
// from one year on), k, F and ψ above 0, ψ at most 1. Nothing when it passes.
std::optional<CalcFailure> CheckInput(Input which, double value, const QString& city);

// The five inputs read from their texts as the edits hold them, in order.
struct InputReading {
  CalcInputs values;                   // the numbers read; the others as they were given
  int stored = 0;                      // how many leading values were read (the failing one too, when it was a number)
  std::optional<CalcFailure> failure;  // the first input that failed; the ones after it are not read
};
InputReading ReadInputs(const std::array<QString, 5>& texts, const QString& city, const CalcInputs& start = {});
