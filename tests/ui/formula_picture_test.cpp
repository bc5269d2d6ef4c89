#include "WindowTestSupport.h"

#include "app/ui/FormulaPanel.h"
#include "formula/FormulaPicture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QSet>

using namespace WindowTest;

namespace {

struct Export {
  Window w;
  QTemporaryDir out;
  QString offered;      // the name the dialog was given
  int offeredType = 0;  // and its preselected file type
  QString answer;       // what the "user" types
  int answerType = 0;   // and the file type chosen; 0 keeps the offered one
  QStringList opened;

  Export() {
    w.Start();
    ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("广东")));
    ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("广州")));
    w->FileSaveDialog1 = [this](const QString& name, int& type) {
      offered = name;
      offeredType = type;
      if (answerType) type = answerType;
      return answer;
    };
    w->OpenWithDesktop = [this](const QString& file) { opened << file; };
  }
  void trigger(const char* action) {
    QAction* a = w->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_TRUE(a) << action;
    a->trigger();
  }
};

}  // namespace

TEST(FormulaPictureExport, EverySaveCommandOffersItsFileTypeAndTheDefaultName) {
  Export e;
  const QString stem = QStringLiteral("暴雨强度公式(广东-广州-%1)").arg(e.w.ComboBoxFormulaInCity->currentText());
  const struct {
    const char* action;
    int type;
    const char* ext;
  } rows[] = {{"BMP1", 1, ".bmp"}, {"JPG1", 2, ".jpg"},    {"PNG1", 3, ".png"},
              {"BMP2", 1, ".bmp"}, {"mniJPG2", 2, ".jpg"}, {"mniPNG2", 3, ".png"}};
  for (const auto& row : rows) {
    e.answer.clear();  // cancelled
    e.trigger(row.action);
    EXPECT_EQ(e.offeredType, row.type) << row.action;
    EXPECT_EQ(e.offered, stem + QLatin1String(row.ext)) << row.action;
  }
  EXPECT_TRUE(e.opened.isEmpty());
  EXPECT_TRUE(QDir(e.out.path()).isEmpty());
}

TEST(FormulaPictureExport, TheFileTypeChosenInTheDialogDecidesTheFormat) {
  Export e;
  const struct {
    const char* typed;
    int type;
    const char* written;
    QByteArray format;
  } rows[] = {{"a.bmp", 3, "a.png", "png"},
              {"b", 2, "b.jpg", "jpeg"},
              {"c.png", 1, "c.bmp", "bmp"},
              {"d.x.jpg", 2, "d.x.jpg", "jpeg"}};
  for (const auto& row : rows) {
    e.opened.clear();
    e.answer = e.out.filePath(QString::fromUtf8(row.typed));
    e.answerType = row.type;
    e.trigger("BMP2");
    const QString written = e.out.filePath(QString::fromUtf8(row.written));
    EXPECT_EQ(e.opened, QStringList{written}) << row.typed;
    QImageReader reader(written);
    EXPECT_EQ(reader.format(), row.format) << row.typed;
  }
  // Only the files named above.
  EXPECT_EQ(QDir(e.out.path()).entryList(QDir::Files).size(), 4);
  // The picture is the panel's formula.
  const QImage png(e.out.filePath("a.png"));
  const FormulaPanel* p = e.w.PanelFormula;
  const FormulaPictureLayout l =
      LayoutFormulaPicture({p->LabelFormulaLeft->text(), p->LabelFormulaTop->text(), p->LabelFormulaBottom1->text(),
                            p->LabelFormulaBottom2->text(), p->LabelFormulaRight->text()},
                           p->LabelFormulaTop->font().family(), int(e.w->screen()->logicalDotsPerInch()));
  EXPECT_EQ(png.size(), l.size);
}

TEST(FormulaPictureExport, AFailedWriteIsAMessageAndNothingIsOpened) {
  Export e;
  e.answer = e.out.filePath("gone/x.png");
  e.trigger("PNG1");
  ASSERT_EQ(e.w.messages.size(), 1u);
  EXPECT_EQ(e.w.messages[0].caption, QStringLiteral("错误"));
  EXPECT_TRUE(e.w.messages[0].text.startsWith(QStringLiteral("出错：")));
  EXPECT_TRUE(e.w.messages[0].text.contains(QStringLiteral("x.png")));
  EXPECT_TRUE(e.opened.isEmpty());
  EXPECT_FALSE(QFile::exists(e.answer));

  e.w.messages.clear();
  e.answer = QStringLiteral("   ");
  e.trigger("PNG1");
  EXPECT_TRUE(e.w.messages.empty());
  EXPECT_TRUE(e.opened.isEmpty());
}

TEST(FormulaPictureExport, PlainModeStillExportsTheLastFormulaShown) {
  Export e;
  const FormulaPanel* p = e.w.PanelFormula;
  const QString numerator = p->LabelFormulaTop->text();
  PanelState plain;
  plain.mode = PanelMode::Plain;
  plain.caption = QStringLiteral("没有对应的公式");
  plain.symbol = p->LabelFormulaLeft->text();
  plain.numerator = numerator;
  plain.denominator = p->LabelFormulaBottom1->text();
  plain.exponent = p->LabelFormulaBottom2->text();
  plain.unit = p->LabelFormulaRight->text();
  e.w.PanelFormula->ShowNotation(plain);
  ASSERT_FALSE(p->LabelFormulaTop->isVisible());

  e.answer = e.out.filePath("plain.png");
  e.answerType = 3;
  e.trigger("mniPNG2");
  const QImage image(e.answer);
  ASSERT_FALSE(image.isNull());
  const FormulaPictureLayout l =
      LayoutFormulaPicture({plain.symbol, numerator, plain.denominator, plain.exponent, plain.unit},
                           p->LabelFormulaTop->font().family(), int(e.w->screen()->logicalDotsPerInch()));
  EXPECT_EQ(image.size(), l.size);
  EXPECT_GT(l.size.width(), 100);
}

TEST(FormulaPictureExport, EveryDatabaseFormulaSavesUnderTheNameOffered) {
  // Formula titles carry standards' numbers such as "DB11/T 969-2016" and
  // ranges such as "t>5min": accepting the offered name must save the picture.
  Export e;
  e.w->FileSaveDialog1 = [&e](const QString& name, int&) {
    e.offered = name;
    return e.out.filePath(name);
  };
  QSet<QString> saved;
  int formulas = 0;
  for (int p = 0; p < e.w.ListBoxProvince->count(); ++p) {
    ClickRow(e.w.ListBoxProvince, p);
    for (int c = 0; c < e.w.ListBoxCity->count(); ++c) {
      ClickRow(e.w.ListBoxCity, c);
      for (int f = 0; f < e.w.ComboBoxFormulaInCity->count(); ++f) {
        e.w.ComboBoxFormulaInCity->setCurrentIndex(f);
        e.offered.clear();
        e.trigger("PNG1");
        ++formulas;
        ASSERT_FALSE(e.offered.isEmpty());
        EXPECT_EQ(QFileInfo(e.out.filePath(e.offered)).fileName().toStdString(), e.offered.toStdString());
        EXPECT_TRUE(QFileInfo(e.out.filePath(e.offered)).isFile()) << e.offered.toStdString();
        saved.insert(e.offered);
      }
    }
  }
  EXPECT_GE(formulas, 290);
  EXPECT_TRUE(e.w.messages.empty()) << e.w.messages.front().text.toStdString();
  EXPECT_EQ(QDir(e.out.path()).entryList(QDir::Files).size(), saved.size());
}
