// Qt's own dialogs in Chinese whatever the system's language, and names too
// long for their lists.
#include "WindowTestSupport.h"

#include "app/QtChinese.h"
#include "app/ui/ListRows.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QFileIconProvider>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSet>

using namespace WindowTest;

TEST(QtChinese, TheFileDialogsTypeColumnIsChinese) {
  QLocale::setDefault(QLocale::c());  // as under LANG=C
  QTemporaryDir dir;
  const QString png = dir.filePath(QStringLiteral("a.png"));
  QImage(4, 4, QImage::Format_RGB32).save(png);
  {
    QtChinese chinese;
    QFileIconProvider provider;
    EXPECT_EQ(provider.type(QFileInfo(dir.path())), QStringLiteral("文件夹"));
    EXPECT_EQ(provider.type(QFileInfo(png)), QStringLiteral("PNG 图像"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("文件名称(&N)："));
  }
  EXPECT_EQ(QLocale().language(), QLocale::C) << "the previous locale comes back";
}

TEST(LongNames, TheCityListShortensInTheMiddleSoThatNeighboursStayApart) {
  Window w;
  w.Start();
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("广东")));
  const QString one = QStringLiteral("广州从化区(单一重现期)");
  const QString other = QStringLiteral("广州从化区(长历时单一重现期)");
  QListWidget* list = w.ListBoxCity;
  auto* rows = dynamic_cast<FixedRowDelegate*>(list->itemDelegate());
  ASSERT_NE(rows, nullptr);
  // The text each row draws fits the row and differs from every other row's.
  const int width = list->viewport()->width() - 2;
  QSet<QString> shown;
  for (int row = 0; row < list->count(); ++row) {
    const FixedRowDelegate::RowText text = rows->ShownText(list->model()->index(row, 0), width, list->fontMetrics());
    EXPECT_LE(list->fontMetrics().horizontalAdvance(text.text) * text.scale, width) << text.text.toStdString();
    EXPECT_GE(text.scale, 0.75);
    shown.insert(text.text);
  }
  EXPECT_EQ(shown.size(), list->count());
  const QString shortOne = rows->ShownText(list->model()->index(RowOf(list, one), 0), width, list->fontMetrics()).text;
  const QString shortOther =
      rows->ShownText(list->model()->index(RowOf(list, other), 0), width, list->fontMetrics()).text;
  EXPECT_NE(shortOne, one) << "too long for the row";
  EXPECT_NE(shortOne, shortOther);
  EXPECT_EQ(list->item(RowOf(list, other))->toolTip(), other);

  // The formula selector's face and its items' tool tips carry whole titles.
  ClickRow(w.ListBoxProvince, RowOf(w.ListBoxProvince, QStringLiteral("北京")));
  ClickRow(w.ListBoxCity, RowOf(w.ListBoxCity, QStringLiteral("北京I区")));
  QComboBox* combo = w.ComboBoxFormulaInCity;
  ASSERT_GE(combo->count(), 2);
  for (int i = 0; i < combo->count(); ++i)
    EXPECT_EQ(combo->itemData(i, Qt::ToolTipRole).toString(), combo->itemText(i));
  EXPECT_EQ(combo->toolTip(), combo->currentText());
}
