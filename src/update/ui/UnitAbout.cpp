#include "update/ui/UnitAbout.h"

#include "common/MemoFont.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The box at 96 dots per inch: client area, padding, the group box's height
// for its five rows, each row's size.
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
  connect(Label_Licence, &QLabel::linkActivated, this, [this] {
    if (opener_ && !noticesFile_.isEmpty()) opener_(QUrl::fromLocalFile(noticesFile_));
  });

  ButtonOK = new QPushButton(QStringLiteral("确定"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);

  layoutControls();
  fitHeight();
}

void TFormAbout::layoutControls() {
  // The group box at the top, 4 pixels down; the note (when shown) and "确定"
  // under it; 3 pixels below the button.
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(kPadding, kPadding - 4, kPadding, 3);
  root->setSpacing(6);
  root->addWidget(GroupBox5);
  root->addSpacing(2);
  root->addWidget(Label_CustomFile);
  // "确定" centred; the licence link in the room to its left, the same room
  // kept empty to its right.
  ButtonOK->setFixedSize(75, 25);
  const int beside = (kClientWidth - 2 * kPadding - 75) / 2;
  Label_Licence->setFixedSize(beside, kLabelHeight);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(0);
  buttons->addWidget(Label_Licence, 0, Qt::AlignLeft | Qt::AlignVCenter);
  buttons->addWidget(ButtonOK);
  buttons->addSpacing(beside);
  root->addLayout(buttons);

  // The rows of the group box, centred one under the other, the first 14
  // pixels from its top. A row added here makes the box taller by its height.
  const QMargins frame = GroupBox5->contentsMargins();
  auto* rows = new QVBoxLayout(GroupBox5);
  const int side = (kClientWidth - 2 * kPadding - kLabelWidth) / 2;
  rows->setContentsMargins(std::max(0, side - frame.left()), std::max(0, 14 - frame.top()),
                           std::max(0, side - frame.right()), std::max(0, 6 - frame.bottom()));
  rows->setSpacing(2);
  for (QLabel* l : {Label2, Label_Version, Label_FormulaNum, Label_LastUpdateDate, LinkLabel1}) {
    l->setFixedSize(kLabelWidth, kLabelHeight);
    rows->addWidget(l, 0, Qt::AlignHCenter);
  }
  rows->addStretch(1);
  GroupBox5->setMinimumHeight(kGroupHeight);
}

void TFormAbout::fitHeight() {
  // The width is the design's; the height that of the rows and the note.
  Label_CustomFile->setVisible(!Label_CustomFile->text().isEmpty());
  Label_Licence->setVisible(!noticesFile_.isEmpty());
  layout()->activate();
  const int height =
      layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kClientWidth) : layout()->totalSizeHint().height();
  setFixedSize(kClientWidth, std::max(kClientHeight, height));
}

void TFormAbout::SetTexts(const AboutTexts& texts) {
  Label_Version->setText(texts.Version);
  Label_FormulaNum->setText(texts.FormulaNum);
  Label_LastUpdateDate->setText(texts.LastUpdateDate);
  Label_CustomFile->setText(texts.CustomFileNote);
  noticesFile_ = texts.NoticesFile;
  fitHeight();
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
