#pragma once
#include "calc/ViewState.h"

#include <QFrame>

class QLabel;

// PanelFormula: the current formula drawn as a built-up fraction (symbol,
// numerator over a bar, denominator with a raised exponent, unit), or in plain
// mode a single sentence as the panel's caption.
//
//   LabelFormulaLeft | PanelMid: LabelFormulaTop          | LabelFormulaRight
//                    |           Bevel1 (the bar)         |
//                    |           PanelBottom: Bottom1 Bottom2
class FormulaPanel : public QFrame {
  Q_OBJECT
 public:
  explicit FormulaPanel(QWidget* parent);

  // Sets the five texts (or the plain sentence) and sizes the denominator so
  // that denominator and exponent sit centred under the numerator.
  void ShowNotation(const PanelState& panel);

  PanelMode mode() const { return mode_; }
  QString caption() const { return caption_; }
  // Width the denominator label gets for the current texts.
  int centredDenominatorWidth() const;

  QLabel* LabelFormulaLeft;
  QWidget* PanelMid;
  QLabel* LabelFormulaTop;
  QFrame* Bevel1;
  QWidget* PanelBottom;
  QLabel* LabelFormulaBottom1;
  QLabel* LabelFormulaBottom2;
  QLabel* LabelFormulaRight;

  // The fonts of the panel: the formula labels, the exponent and the plain
  // sentence.
  static QFont NotationFont();
  static QFont ExponentFont();
  static QFont SentenceFont();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void PanelFormulaResize();
  void layoutChildren();

  PanelMode mode_ = PanelMode::Formula;
  QString caption_;
};
