#include "app/ui/FormulaPanel.h"

#include "common/MemoFont.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>

namespace {
QLabel* makeLabel(QWidget* parent, const char* name, const QFont& font, Qt::Alignment alignment, const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(font);
  label->setAlignment(alignment);
  label->setMargin(0);
  label->setIndent(0);
  label->setTextFormat(Qt::PlainText);
  return label;
}

int textWidth(const QLabel* label) { return QFontMetrics(label->font()).horizontalAdvance(label->text()); }
}  // namespace

QFont FormulaPanel::NotationFont() {
  QFont font = MemoFont();
  font.setPixelSize(14);
  return font;
}

QFont FormulaPanel::ExponentFont() {
  QFont font = MemoFont();
  font.setPixelSize(11);
  return font;
}

QFont FormulaPanel::SentenceFont() {
  // A Song (serif) face where one is installed, as the sentence has always
  // been set; otherwise the window's font.
  QFont font = MemoFont();
  const QString family = FirstInstalledFamily({"宋体", "SimSun", "Noto Serif CJK SC", "AR PL UMing CN"});
  if (!family.isEmpty()) font.setFamily(family);
  font.setPixelSize(14);
  return font;
}

FormulaPanel::FormulaPanel(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("PanelFormula"));
  setFrameShape(QFrame::NoFrame);
  setFont(SentenceFont());
  const QFont notation = NotationFont();
  LabelFormulaLeft = makeLabel(this, "LabelFormulaLeft", notation, Qt::AlignLeft | Qt::AlignVCenter, "i = ");
  LabelFormulaRight = makeLabel(this, "LabelFormulaRight", notation, Qt::AlignLeft | Qt::AlignVCenter, "L/s.ha");
  PanelMid = new QWidget(this);
  PanelMid->setObjectName(QStringLiteral("PanelMid"));
  LabelFormulaTop = makeLabel(PanelMid, "LabelFormulaTop", notation, Qt::AlignCenter, "2011(1+0.811lgP)");
  Bevel1 = new QFrame(PanelMid);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  PanelBottom = new QWidget(PanelMid);
  PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
  LabelFormulaBottom1 =
      makeLabel(PanelBottom, "LabelFormulaBottom1", notation, Qt::AlignRight | Qt::AlignVCenter, "(t+8)");
  LabelFormulaBottom2 =
      makeLabel(PanelBottom, "LabelFormulaBottom2", ExponentFont(), Qt::AlignLeft | Qt::AlignTop, "0.711");
}

int FormulaPanel::centredDenominatorWidth() const {
  const int w1 = textWidth(LabelFormulaBottom1);
  const int w2 = textWidth(LabelFormulaBottom2);
  // Denominator right-aligned in its label, exponent starting right after it:
  // together they sit centred under the numerator.
  const int width = (LabelFormulaTop->width() - w1 - w2) / 2 + w1;
  return std::clamp(width, 0, std::max(0, PanelBottom->width() - 2));
}

void FormulaPanel::ShowNotation(const PanelState& panel) {
  mode_ = panel.mode;
  const bool formula = panel.mode == PanelMode::Formula;
  caption_ = formula ? QString() : panel.caption;
  LabelFormulaLeft->setText(panel.symbol);
  LabelFormulaTop->setText(panel.numerator);
  LabelFormulaBottom1->setText(panel.denominator);
  LabelFormulaBottom2->setText(panel.exponent);
  LabelFormulaRight->setText(panel.unit);
  LabelFormulaLeft->setVisible(formula);
  LabelFormulaRight->setVisible(formula);
  PanelMid->setVisible(formula);
  layoutChildren();
  update();
}

void FormulaPanel::layoutChildren() {
  const int w = width();
  const int h = height();
  // Symbol and unit take the width of their texts with a 2-pixel gap towards
  // the fraction, which gets the rest.
  const int lw = textWidth(LabelFormulaLeft);
  const int rw = textWidth(LabelFormulaRight);
  LabelFormulaLeft->setGeometry(0, 0, lw, h);
  LabelFormulaRight->setGeometry(w - rw, 0, rw, h);
  const int midLeft = lw + 2;
  PanelMid->setGeometry(midLeft, 0, std::max(0, w - rw - 2 - midLeft), h);
  PanelFormulaResize();
}

void FormulaPanel::PanelFormulaResize() {
  const int mw = PanelMid->width();
  const int h = height();
  const int topHeight = std::max(0, h / 2 - 1);
  LabelFormulaTop->setGeometry(1, 0, std::max(0, mw - 2), topHeight);
  Bevel1->setGeometry(0, topHeight, mw, 2);
  PanelBottom->setGeometry(0, topHeight + 2, mw, std::max(0, h - topHeight - 2));
  // The denominator stays centred under the numerator at every width.
  const int bh = PanelBottom->height();
  const int b1 = centredDenominatorWidth();
  LabelFormulaBottom1->setGeometry(1, 0, b1, bh);
  LabelFormulaBottom2->setGeometry(1 + b1, 0, std::max(0, mw - 1 - b1 - 1), bh);
}

void FormulaPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutChildren();
}

void FormulaPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter p(this);
  p.setFont(font());
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}
