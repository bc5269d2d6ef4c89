#pragma once
#include "calc/Intensity.h"
#include "calc/LoadedCity.h"

#include <QString>
#include <QStringList>
#include <functional>

class FormulaDatabase;
class CustomFormulaFile;

// The caption number of the k-th formula: 一 … 十, 十一 … 九十九; from 100 on
// (and below 1) the number in Arabic digits.
QString NumberToChinese(int k);
// The caption of the k-th formula (from 1) of a list: "公式一 " and its title.
QString FormulaCaption(int k, const TFormulaObject& formula);
// The captions of a city's formula list, in order; a city calculated
// automatically ends with the result slot "临时".
QStringList FormulaCaptions(const LoadedCity& city);

// The text of the result slot when it names what an automatic path used
// ("插值法公式 P=3", "直接查表"); empty when the path took a listed formula.
QString ResultSlotText(const Intensity& intensity, double P);
// The caption of the item that names what a calculation used: the result
// slot's text, or the caption (of `captions`) of the formula taken.
QString UsedFormulaCaption(const QStringList& captions, const Intensity& intensity, double P);

// The return periods a city whose periods are offered as a list (calc_type
// 4) offers: the number after "P=" of each formula's condition, in the
// general number form. Throws NimbrelleError naming a condition without one.
QStringList ReturnPeriodTexts(const LoadedCity& city);

// What the province, city and formula lists hold, in which order, read from
// the formula database and the custom formula file. Nothing here calculates.
class StormBrowser {
 public:
  StormBrowser(FormulaDatabase& db, CustomFormulaFile& custom);

  // The cities of a province: the database's, less those whose every row the
  // user deleted, and the custom formulas', in the lists' order.
  QStringList citiesOf(const QString& province);
  // A city's formulas in list order (database rows, custom formulas
  // replacing and adding, deleted ones left out), how it is calculated and
  // its table. Throws NimbrelleError on a failing query or a custom line
  // that cannot be read.
  LoadedCity loadCity(const QString& province, const QString& city);

  // Called at the end of a city choice when the area picture is to be shown;
  // the window shows the chosen city's area picture. Empty: nothing is shown.
  std::function<void()> ShowAreaDefine;

  // One failure found by the hidden test over all data (StormSession::WalkAll).
  struct WalkFailure {
    QString province;
    QString city;
    QString formula;  // caption of the chosen item; empty when the city choice failed
    QString message;
  };

 private:
  FormulaDatabase& db_;
  CustomFormulaFile& custom_;
};
