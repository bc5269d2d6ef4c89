#pragma once
#include <QString>
#include <QStringList>
#include <array>

// What the main window shows, as the core decides it. The core routines change
// this model; the window copies it into its widgets after each call (setting a
// selection there never runs a choice handler), the command-line tool prints
// from it and the tests assert on it.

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

// The five inputs, in the order they are checked.
enum class Input { RepeatYear = 0, StormTime = 1, FlowK = 2, FlowArea = 3, RunoffCoefficient = 4 };

struct ViewState {
  QStringList provinces;
  int provinceIndex = -1;

  QStringList cities;
  int cityIndex = -1;

  // Captions of ComboBoxFormulaInCity; for a lookup city the last item is the
  // result slot.
  QStringList formulaItems{QStringLiteral("公式一")};
  int formulaIndex = 0;
  bool formulaListEnabled = true;
  bool modifyEnabled = true;  // ButtonModify and the modify/delete menu items

  QString notice = QStringLiteral("出处：");  // Label_Notice

  // The return-period drop-down shown over EditRepeatYear for some cities.
  QStringList repeatYears;
  int repeatYearIndex = -1;
  bool repeatYearListVisible = false;

  // Texts of the five input edits, as typed.
  std::array<QString, 5> inputs{QStringLiteral("2"), QStringLiteral("10"), QStringLiteral("1"), QStringLiteral("500"),
                                QStringLiteral("0.65")};
  QString& input(Input which) { return inputs[static_cast<int>(which)]; }
  const QString& input(Input which) const { return inputs[static_cast<int>(which)]; }

  PanelState panel;
  QString report;  // Memo_Result

  bool showAreaPicture = true;  // check mark of "显示适用范围图示"
};
