#include "edit/ui/UnitAddModifyFormula.h"

#include "edit/ShareFormula.h"

#include "common/ui/BalloonHint.h"
#include "common/ui/Confirm.h"
#include "common/ui/FileDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using FormulaEditing::Field;

namespace {

constexpr int kClientWidth = 294;
constexpr int kFullPathRole = Qt::UserRole;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& placeholder = QString()) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(placeholder);
  return edit;
}

QLineEdit* makeParameterEdit(QWidget* parent, const char* name, const QString& placeholder, int width) {
  QLineEdit* edit = makeEdit(parent, name, placeholder);
  edit->setAlignment(Qt::AlignCenter);
  edit->setToolTip(placeholder);
  edit->setFixedWidth(width);
  return edit;
}

QComboBox* makeList(QWidget* parent, const char* name, const QStringList& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  combo->setCurrentIndex(0);
  return combo;
}

QFrame* makeLine(QWidget* parent, const char* name) {
  auto* line = new QFrame(parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

TFormAddModifyFormula::TFormAddModifyFormula(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormAddModifyFormula"));
  setWindowTitle(QStringLiteral("添加"));
  setModal(true);
  if (owner) setFont(owner->font());
  buildControls();
  BalloonHint1 = new BalloonHint(this);

  connect(ComboBoxType_DanWei, &QComboBox::currentIndexChanged, this, [this] { ComboBoxType_YangShiChange(); });
  connect(ComboBoxType_YangShi, &QComboBox::currentIndexChanged, this, [this] { ComboBoxType_YangShiChange(); });
  connect(ComboBoxType_DuiShu, &QComboBox::currentIndexChanged, this, [this] { ComboBoxType_YangShiChange(); });
  for (QLineEdit* edit : {Edit_a1_1, Edit_c_1, Edit_b_1, Edit_n_1}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { updateTrial(); });
    // A Chinese input method types full-width digits, point and minus; the
    // evaluator reads ASCII, so they are turned into it as they come.
    connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
      const QString ascii = FormulaEditing::AsciiParameterText(text);
      if (ascii == text) return;
      const int cursor = edit->cursorPosition();
      edit->setText(ascii);
      edit->setCursorPosition(cursor);
    });
  }
  connect(ButtonOK, &QPushButton::clicked, this, &TFormAddModifyFormula::ButtonOKClick);
  connect(ButtonCancle, &QPushButton::clicked, this, &QDialog::reject);
  connect(CheckBoxShare, &QCheckBox::toggled, this, [this] { CheckBoxShareClick(); });
  connect(ButtonAdd, &QPushButton::clicked, this, &TFormAddModifyFormula::ButtonAddClick);
  connect(ButtonDel, &QPushButton::clicked, this, &TFormAddModifyFormula::ButtonDelClick);

  setFixedSize(ScaledHeight(kClientWidth, logicalDpiX()), ScaledHeight(kClosedHeight, logicalDpiY()));
  ComboBoxType_YangShiChange();
}

void TFormAddModifyFormula::buildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 4, 6, 6);
  root->setSpacing(4);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  groupLayout->setContentsMargins(6, 4, 6, 4);
  groupLayout->setSpacing(2);

  // The choices.
  PanelOption = new QWidget(GroupBox1);
  PanelOption->setObjectName(QStringLiteral("PanelOption"));
  auto* options = new QGridLayout(PanelOption);
  options->setContentsMargins(0, 0, 0, 0);
  options->setHorizontalSpacing(4);
  options->setVerticalSpacing(3);
  Label2 = makeLabel(PanelOption, "Label2", QStringLiteral("省/直辖市："));
  EditProvince = makeEdit(PanelOption, "EditProvince");
  Label3 = makeLabel(PanelOption, "Label3", QStringLiteral("市/地："));
  EditCity = makeEdit(PanelOption, "EditCity");
  Label4 = makeLabel(PanelOption, "Label4", QStringLiteral("公式类型："));
  ComboBoxType_DanWei = makeList(PanelOption, "ComboBoxType_DanWei", FormulaEditing::UnitItems());
  Label10 = makeLabel(PanelOption, "Label10", QStringLiteral("公式样式："));
  ComboBoxType_YangShi = makeList(PanelOption, "ComboBoxType_YangShi", FormulaEditing::StyleItems());
  Label16 = makeLabel(PanelOption, "Label16", QStringLiteral("对数："));
  ComboBoxType_DuiShu = makeList(PanelOption, "ComboBoxType_DuiShu", FormulaEditing::LogItems());
  options->addWidget(Label2, 0, 0);
  options->addWidget(EditProvince, 0, 1, 1, 3);
  options->addWidget(Label3, 1, 0);
  options->addWidget(EditCity, 1, 1, 1, 3);
  options->addWidget(Label4, 2, 0);
  options->addWidget(ComboBoxType_DanWei, 2, 1, 1, 3);
  options->addWidget(Label10, 3, 0);
  options->addWidget(ComboBoxType_YangShi, 3, 1);
  options->addWidget(Label16, 3, 2, Qt::AlignRight);
  options->addWidget(ComboBoxType_DuiShu, 3, 3);
  options->setColumnStretch(1, 1);
  options->setColumnStretch(3, 1);
  groupLayout->addWidget(PanelOption);

  Bevel3 = makeLine(GroupBox1, "Bevel3");
  groupLayout->addWidget(Bevel3);

  // The formula template: symbol, then numerator, fraction bar and
  // denominator with the exponent raised at its right.
  PanelExpression_1 = new QWidget(GroupBox1);
  PanelExpression_1->setObjectName(QStringLiteral("PanelExpression_1"));
  auto* expression = new QHBoxLayout(PanelExpression_1);
  expression->setContentsMargins(0, 0, 0, 0);
  expression->setSpacing(2);

  Label_qi_1 = makeLabel(PanelExpression_1, "Label_qi_1", QStringLiteral("q= "));
  QFont symbolFont = font();
  symbolFont.setPixelSize(14);
  Label_qi_1->setFont(symbolFont);
  expression->addWidget(Label_qi_1, 0, Qt::AlignVCenter);

  // Numerator, bar and denominator; the bar spans the denominator with its
  // exponent, which stands raised at the right of the bracket.
  auto* fraction = new QGridLayout;
  fraction->setContentsMargins(0, 0, 0, 0);
  fraction->setVerticalSpacing(1);
  PanelTop_1 = new QWidget(PanelExpression_1);
  PanelTop_1->setObjectName(QStringLiteral("PanelTop_1"));
  auto* top = new QHBoxLayout(PanelTop_1);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(1);
  Edit_a1_1 = makeParameterEdit(PanelTop_1, "Edit_a1_1", QStringLiteral("167A1"), 72);
  Label_LeftBracket_1 = makeLabel(PanelTop_1, "Label_LeftBracket_1", QStringLiteral("(1+"));
  Edit_c_1 = makeParameterEdit(PanelTop_1, "Edit_c_1", QStringLiteral("C"), 62);
  Label_LGLN_1 = makeLabel(PanelTop_1, "Label_LGLN_1", QStringLiteral("lgP"));
  Label_RightBracket_1 = makeLabel(PanelTop_1, "Label_RightBracket_1", QStringLiteral(")"));
  top->addStretch(1);
  for (QWidget* w :
       std::initializer_list<QWidget*>{Edit_a1_1, Label_LeftBracket_1, Edit_c_1, Label_LGLN_1, Label_RightBracket_1})
    top->addWidget(w);
  top->addStretch(1);
  fraction->addWidget(PanelTop_1, 0, 0);

  Bevel1 = new QFrame(PanelExpression_1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Plain);
  Bevel1->setLineWidth(1);
  fraction->addWidget(Bevel1, 1, 0);

  PanelBottom = new QWidget(PanelExpression_1);
  PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
  auto* bottom = new QHBoxLayout(PanelBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(1);
  Label17 = makeLabel(PanelBottom, "Label17", QStringLiteral("(t+"));
  Edit_b_1 = makeParameterEdit(PanelBottom, "Edit_b_1", QStringLiteral("b"), 48);
  Label7 = makeLabel(PanelBottom, "Label7", QStringLiteral(")"));
  Edit_n_1 = makeParameterEdit(PanelBottom, "Edit_n_1", QStringLiteral("n"), 48);
  bottom->addStretch(1);
  bottom->addWidget(Label17, 0, Qt::AlignBottom);
  bottom->addWidget(Edit_b_1, 0, Qt::AlignBottom);
  bottom->addWidget(Label7, 0, Qt::AlignBottom);
  bottom->addWidget(Edit_n_1, 0, Qt::AlignTop);
  bottom->addStretch(1);
  PanelBottom->setFixedHeight(Edit_b_1->sizeHint().height() + 8);
  fraction->addWidget(PanelBottom, 2, 0);

  expression->addLayout(fraction, 1);
  groupLayout->addWidget(PanelExpression_1);
  root->addWidget(GroupBox1);

  LabelTrial = makeLabel(this, "LabelTrial", QString());
  LabelTrial->setToolTip(QStringLiteral("按主窗口当前的重现期P和降雨历时t试算"));
  root->addWidget(LabelTrial);

  auto* buttons = new QHBoxLayout;
  CheckBoxShare = new QCheckBox(QStringLiteral("分享更健康"), this);
  CheckBoxShare->setObjectName(QStringLiteral("CheckBoxShare"));
  CheckBoxShare->setToolTip(QStringLiteral("分享帮助更多的网友"));
  ButtonOK = new QPushButton(QStringLiteral("确定"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  ButtonCancle = new QPushButton(QStringLiteral("取消"), this);
  ButtonCancle->setObjectName(QStringLiteral("ButtonCancle"));
  buttons->addWidget(CheckBoxShare);
  buttons->addStretch(1);
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancle);
  root->addLayout(buttons);

  // The sharing area, shown while the box is ticked.
  GroupBox_Share = new QGroupBox(this);
  GroupBox_Share->setObjectName(QStringLiteral("GroupBox_Share"));
  auto* share = new QGridLayout(GroupBox_Share);
  share->setContentsMargins(6, 4, 6, 4);
  share->setHorizontalSpacing(4);
  share->setVerticalSpacing(3);
  Label1 = makeLabel(GroupBox_Share, "Label1", QStringLiteral("留言："));
  EditMemo = makeEdit(GroupBox_Share, "EditMemo");
  Label8 = makeLabel(GroupBox_Share, "Label8", QStringLiteral("出处："));
  EditFormulaSourth = makeEdit(GroupBox_Share, "EditFormulaSourth");
  Label9 = makeLabel(GroupBox_Share, "Label9", QStringLiteral("附件："));
  ListBoxAboutFiles = new QListWidget(GroupBox_Share);
  ListBoxAboutFiles->setObjectName(QStringLiteral("ListBoxAboutFiles"));
  ListBoxAboutFiles->setToolTip(QStringLiteral("公式有关的图片、文件等"));
  ListBoxAboutFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  ButtonAdd = new QPushButton(QStringLiteral("+"), GroupBox_Share);
  ButtonAdd->setObjectName(QStringLiteral("ButtonAdd"));
  ButtonAdd->setToolTip(QStringLiteral("添加公式相关的文件，如图片、WORD、PDF等"));
  ButtonAdd->setFixedSize(22, 22);
  ButtonAdd->setAutoDefault(false);
  ButtonDel = new QPushButton(QStringLiteral("-"), GroupBox_Share);
  ButtonDel->setObjectName(QStringLiteral("ButtonDel"));
  ButtonDel->setToolTip(QStringLiteral("删除列表中选中的文件"));
  ButtonDel->setFixedSize(22, 22);
  ButtonDel->setAutoDefault(false);
  auto* fileButtons = new QVBoxLayout;
  fileButtons->setSpacing(2);
  fileButtons->addWidget(ButtonAdd);
  fileButtons->addWidget(ButtonDel);
  fileButtons->addStretch(1);
  share->addWidget(Label1, 0, 0);
  share->addWidget(EditMemo, 0, 1, 1, 2);
  share->addWidget(Label8, 1, 0);
  share->addWidget(EditFormulaSourth, 1, 1, 1, 2);
  share->addWidget(Label9, 2, 0, Qt::AlignTop);
  share->addWidget(ListBoxAboutFiles, 2, 1);
  share->addLayout(fileButtons, 2, 2);
  // What leaves the computer, said before anything is sent.
  LabelSharePrivacy = makeLabel(GroupBox_Share, "LabelSharePrivacy", kSharePrivacyNotice);
  LabelSharePrivacy->setWordWrap(true);
  share->addWidget(LabelSharePrivacy, 3, 0, 1, 3);
  share->setColumnStretch(1, 1);
  share->setRowStretch(2, 1);
  GroupBox_Share->hide();
  root->addWidget(GroupBox_Share, 1);
  root->addStretch(0);

  for (QPushButton* b : {ButtonOK, ButtonCancle}) b->setAutoDefault(false);
  ButtonOK->setDefault(true);
}

void TFormAddModifyFormula::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
  // Centred on the main window.
  if (QWidget* owner = parentWidget())
    move(owner->frameGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

void TFormAddModifyFormula::FormShow() {
  setFixedWidth(ScaledHeight(kClientWidth, logicalDpiX()));
  setFixedHeight(ScaledHeight(kClosedHeight, logicalDpiY()));
  EditMemo->clear();
  EditFormulaSourth->clear();
  ListBoxAboutFiles->clear();
  if (CheckBoxShare->isChecked())
    CheckBoxShare->setChecked(false);  // its handler closes the area
  else
    GroupBox_Share->hide();
  BalloonHint1->HideHint();
}

void TFormAddModifyFormula::ComboBoxType_YangShiChange() {
  const FormulaEditing::TemplateTexts t = FormulaEditing::Template(
      ComboBoxType_DanWei->currentIndex(), ComboBoxType_YangShi->currentIndex(), ComboBoxType_DuiShu->currentIndex());
  Label_qi_1->setText(t.symbol);
  Label_LeftBracket_1->setText(t.leftBracket);
  Label_RightBracket_1->setText(t.rightBracket);
  Label_RightBracket_1->setVisible(!t.rightBracket.isEmpty());
  Edit_a1_1->setPlaceholderText(t.a1Placeholder);
  Edit_c_1->setPlaceholderText(t.secondPlaceholder);
  if (t.placeholdersAsToolTips) {
    Edit_a1_1->setToolTip(t.a1Placeholder);
    Edit_c_1->setToolTip(t.secondPlaceholder);
  }
  Label_LGLN_1->setText(t.logLabel);
  updateTrial();
}

void TFormAddModifyFormula::setValues(const FormulaFormValues& v) {
  {
    const QSignalBlocker b1(ComboBoxType_DanWei), b2(ComboBoxType_YangShi), b3(ComboBoxType_DuiShu);
    ComboBoxType_DanWei->setCurrentIndex(v.unitItem);
    ComboBoxType_YangShi->setCurrentIndex(v.styleItem);
    ComboBoxType_DuiShu->setCurrentIndex(v.logItem);
  }
  ComboBoxType_YangShiChange();
  EditProvince->setText(v.province);
  EditCity->setText(v.city);
  Edit_a1_1->setText(v.a1);
  Edit_c_1->setText(v.second);
  Edit_b_1->setText(v.b);
  Edit_n_1->setText(v.n);
  PanelExpression_1->setVisible(true);
}

FormulaFormValues TFormAddModifyFormula::values() const {
  FormulaFormValues v;
  v.province = EditProvince->text();
  v.city = EditCity->text();
  v.unitItem = ComboBoxType_DanWei->currentIndex();
  v.styleItem = ComboBoxType_YangShi->currentIndex();
  v.logItem = ComboBoxType_DuiShu->currentIndex();
  v.a1 = Edit_a1_1->text();
  v.second = Edit_c_1->text();
  v.b = Edit_b_1->text();
  v.n = Edit_n_1->text();
  return v;
}

ShareRequest TFormAddModifyFormula::shareRequest() const {
  ShareRequest r;
  r.share = CheckBoxShare->isChecked();
  r.memo = EditMemo->text();
  r.source = EditFormulaSourth->text();
  r.attachments = attachmentPaths();
  return r;
}

QStringList TFormAddModifyFormula::attachmentPaths() const {
  QStringList paths;
  for (int i = 0; i < ListBoxAboutFiles->count(); ++i)
    paths << ListBoxAboutFiles->item(i)->data(kFullPathRole).toString();
  return paths;
}

void TFormAddModifyFormula::setLocationEditable(bool editable) {
  EditProvince->setEnabled(editable);
  EditCity->setEnabled(editable);
}

void TFormAddModifyFormula::setTrialInputs(double P, double t) {
  trialP_ = P;
  trialT_ = t;
  updateTrial();
}

QString TFormAddModifyFormula::trialText() const { return LabelTrial->text(); }

void TFormAddModifyFormula::updateTrial() {
  if (!LabelTrial) return;
  const FormulaEditing::Trial trial = FormulaEditing::TryFormula(values(), trialP_, trialT_);
  const QString text = FormulaEditing::TrialText(trial, trialP_, trialT_);
  LabelTrial->setToolTip(text);
  // A long evaluator message is cut at the dialog's edge; the tool-tip holds it whole.
  LabelTrial->setText(LabelTrial->fontMetrics().elidedText(text, Qt::ElideRight, width() - 14));
  LabelTrial->setStyleSheet(trial.ok           ? QString()
                            : trial.incomplete ? QStringLiteral("color: #707070;")
                                               : QStringLiteral("color: #b00000;"));
}

QLineEdit* TFormAddModifyFormula::editOf(Field field) const {
  switch (field) {
    case Field::Province: return EditProvince;
    case Field::City: return EditCity;
    case Field::A1: return Edit_a1_1;
    case Field::Second: return Edit_c_1;
    case Field::B: return Edit_b_1;
    case Field::N: return Edit_n_1;
  }
  return EditProvince;
}

void TFormAddModifyFormula::ButtonOKClick() {
  const FormulaFormValues v = values();
  std::optional<FormulaEditing::FieldError> error = FormulaEditing::FirstEmptyField(v);
  // A value the custom file could not hold is caught here, while the user
  // can still mend it.
  if (!error) error = FormulaEditing::FirstUnwritableField(v);
  // Saved, a formula the evaluator cannot read would fail at every visit.
  if (!error) error = FormulaEditing::FirstUnreadableField(v);
  if (!error) {
    BalloonHint1->HideHint();
    accept();
    return;
  }
  QLineEdit* edit = editOf(error->field);
  edit->setFocus();
  BalloonHint1->ShowHint(QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()), error->message, 1500);
}

void TFormAddModifyFormula::CheckBoxShareClick() {
  const bool open = CheckBoxShare->isChecked();
  setFixedHeight(ScaledHeight(open ? kOpenHeight : kClosedHeight, logicalDpiY()));
  GroupBox_Share->setVisible(open);
}

void TFormAddModifyFormula::ButtonAddClick() {
  const QStringList chosen =
      chooseFiles ? chooseFiles()
                  : FileDialogs::OpenFileNames(this, QString(), QString(), QStringLiteral("暴雨强度公式相关文件(*.*)"));
  for (const QString& path : chosen) {
    // The same file once, whether chosen twice now or in an earlier visit.
    if (attachmentPaths().contains(path)) continue;
    auto* item = new QListWidgetItem(QFileInfo(path).fileName(), ListBoxAboutFiles);
    item->setData(kFullPathRole, path);
    item->setToolTip(path);
  }
}

void TFormAddModifyFormula::ButtonDelClick() {
  QListWidgetItem* item = ListBoxAboutFiles->currentItem();
  if (!item || !item->isSelected()) return;
  const QString question = QStringLiteral("确认删除\"%1\"吗？").arg(item->text());
  const bool ok = confirm ? confirm(question) : ConfirmOkCancel(this, question);
  if (ok) delete ListBoxAboutFiles->takeItem(ListBoxAboutFiles->row(item));
}
