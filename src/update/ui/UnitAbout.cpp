#include "update/ui/UnitAbout.h"

#include "common/MemoFont.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace {
constexpr int kClientWidth = 249;
constexpr int kClientHeight = 160;
constexpr int kPadding = 8;
constexpr int kGroupHeight = 120;
constexpr int kLabelWidth = 213;
constexpr int kLabelHeight = 18;
}  // namespace

TFormAbout::TFormAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      opener_(HelpLinks::DesktopOpener()) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setFont(MemoFont());

  GroupBox5 = new QGroupBox(this);
  GroupBox5->setObjectName(QStringLiteral("GroupBox5"));

  auto label = [this](const char* name) {
    auto* l = new QLabel(GroupBox5);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  Label2 = label("Label2");
  Label2->setText(QStringLiteral("Nimbrelle"));
  QFont bold = Label2->font();
  bold.setBold(true);
  Label2->setFont(bold);
  Label_Version = label("Label_Version");
  Label_FormulaNum = label("Label_FormulaNum");
  Label_LastUpdateDate = label("Label_LastUpdateDate");
  LinkLabel1 = label("LinkLabel1");
  LinkLabel1->setTextFormat(Qt::RichText);
  LinkLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  LinkLabel1->setOpenExternalLinks(false);
  connect(LinkLabel1, &QLabel::linkActivated, this, &TFormAbout::LinkLabel1LinkClick);

  // Only a system install keeps the custom formula file elsewhere; the box
  // then grows by this note.
  Label_CustomFile = new QLabel(this);
  Label_CustomFile->setObjectName(QStringLiteral("Label_CustomFile"));
  Label_CustomFile->setTextFormat(Qt::PlainText);
  Label_CustomFile->setWordWrap(true);
  Label_CustomFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Label_CustomFile->hide();

  // The program is GPL-3.0-or-later; the link opens the notices file, which
  // says so and lists the libraries and data it carries with their licences.
  Label_Licence = new QLabel(this);
  Label_Licence->setObjectName(QStringLiteral("Label_Licence"));
  Label_Licence->setTextFormat(Qt::RichText);
  Label_Licence->setText(QStringLiteral("<a href=\"notices\">版权与许可</a>"));
  Label_Licence->setToolTip(QStringLiteral("本程序以 GPL-3.0 或更新版本发布；第三方软件及数据的许可"));
  Label_Licence->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  Label_Licence->hide();
  connect(Label_Licence, &QLabel::linkActivated, this, [this] {
    if (opener_ && !noticesFile_.isEmpty()) opener_(QUrl::fromLocalFile(noticesFile_));
  });

  ButtonOK = new QPushButton(QStringLiteral("确定"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  layoutControls();
}

void TFormAbout::layoutControls() {
  const int groupWidth = kClientWidth - 2 * kPadding;
  GroupBox5->setGeometry(kPadding, kPadding - 4, groupWidth, kGroupHeight);
  const int left = (groupWidth - kLabelWidth) / 2;
  int top = 14;
  for (QLabel* l : {Label2, Label_Version, Label_FormulaNum, Label_LastUpdateDate, LinkLabel1}) {
    l->setGeometry(left, top, kLabelWidth, kLabelHeight);
    top += kLabelHeight + 2;
  }
  int height = kClientHeight;
  int buttonTop = kPadding - 4 + kGroupHeight + 8;
  if (!Label_CustomFile->text().isEmpty()) {
    const int noteHeight = Label_CustomFile->heightForWidth(groupWidth);
    Label_CustomFile->setGeometry(kPadding, buttonTop, groupWidth, noteHeight);
    Label_CustomFile->show();
    buttonTop += noteHeight + 6;
    height += noteHeight + 6;
  } else {
    Label_CustomFile->hide();
  }
  ButtonOK->setGeometry((kClientWidth - 75) / 2, buttonTop, 75, 25);
  Label_Licence->setGeometry(kPadding, buttonTop + 4, (kClientWidth - 75) / 2 - 2 * kPadding, kLabelHeight);
  Label_Licence->setVisible(!noticesFile_.isEmpty());
  setFixedSize(kClientWidth, height);
}

void TFormAbout::SetTexts(const AboutTexts& texts) {
  Label_Version->setText(texts.Version);
  Label_FormulaNum->setText(texts.FormulaNum);
  Label_LastUpdateDate->setText(texts.LastUpdateDate);
  Label_CustomFile->setText(texts.CustomFileNote);
  noticesFile_ = texts.NoticesFile;
  layoutControls();
}

void TFormAbout::SetWebAddress(const QString& address) {
  const QString shown = address.toHtmlEscaped();
  const QString spaces = QStringLiteral("&nbsp;").repeated(9);
  const QUrl url = HelpLinks::WebUrl(address);
  if (url.isValid()) {
    LinkLabel1->setText(
        spaces +
        QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), shown));
  } else {
    LinkLabel1->setText(spaces + shown);
  }
  LinkLabel1->setToolTip(address);
}

void TFormAbout::LinkLabel1LinkClick(const QString& link) {
  if (opener_) HelpLinks::OpenWebAddress(link, opener_);
}
