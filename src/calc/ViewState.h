#pragma once
#include "calc/CalcInputs.h"

#include <QString>
#include <QStringList>
#include <array>

// What the main window shows. The session's choices change this model and
// copy each calculation's result into it; the window copies it into its
// widgets after each call (setting a selection there never runs a choice).

enum class PanelMode { Formula, Plain };

// The five texts of the formula panel plus the plain-mode caption.
struct PanelState {
  PanelMode mode = PanelMode::Formula;
  QString caption;  // shown in plain mode only
  QString symbol = QStringLiteral("i = ");
  QString numerator = QStringLiteral("2011(1+0.811lgP)");
  QString denominator = QStringLiteral("(t+8)");
  QString exponent = QStringLiteral("0.711");
  QString unit = QStringLiteral("L/s.ha");
};

struct ViewState {
  QStringList provinces;
  int provinceIndex = -1;

  QStringList cities;
  int cityIndex = -1;

  // Captions of the formula list; for a lookup city the last item is the
  // result slot.
  QStringList formulaItems{QStringLiteral("公式一")};
  int formulaIndex = 0;
  bool formulaListEnabled = true;
  bool modifyEnabled = true;  // whether the chosen formula may be modified or deleted

  QString notice = QStringLiteral("出处：");  // the notice line about the chosen city

  // The fixed return periods offered instead of a typed one for some cities.
  QStringList repeatYears;
  int repeatYearIndex = -1;
  bool repeatYearListVisible = false;

  // The five inputs, as typed.
  std::array<QString, 5> inputs{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
                                QStringLiteral("0.65")};
  QString& input(Input which) { return inputs[static_cast<int>(which)]; }
  const QString& input(Input which) const { return inputs[static_cast<int>(which)]; }

  PanelState panel;
  QString report;  // the report of the last calculation, then its warnings, one line each

  bool showAreaPicture = true;  // the option "显示适用范围图示"
};
