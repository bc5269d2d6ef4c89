// The file dialogs' detail columns, as Qt's own dialog shows them where the
// desktop has none: Chinese headings, sizes in 字节 and KB, dates written the
// Chinese way under any system language, wide enough to be read whole.
#include "common/ui/FileDialogs.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using FileDialogs::ChineseColumns;

namespace {

TEST(FileDialogs, SizesAndDatesAreWrittenTheChineseWay) {
  const struct {
    qint64 bytes;
    const char* text;
  } sizes[] = {
      {0, "0 字节"},
      {1023, "1023 字节"},
      {1536, "1.5 KB"},
      {12345, "12 KB"},
      {5 * 1024 * 1024, "5.0 MB"},
      {qint64(3) << 30, "3.0 GB"},
      {qint64(2) << 40, "2048 GB"},
  };
  for (const auto& s : sizes) EXPECT_EQ(ChineseColumns::SizeText(s.bytes), QString::fromUtf8(s.text)) << s.bytes;
  EXPECT_EQ(ChineseColumns::DateText(QDateTime(QDate(2026, 12, 5), QTime(7, 5))), QStringLiteral("2026/12/5 7:05"));
  EXPECT_EQ(ChineseColumns::DateText(QDateTime()), QString());
}

TEST(FileDialogs, QtsOwnDialogShowsTheChineseColumnsWideEnoughToRead) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("图片.png"));
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1536, 'x'));
    // Written out first: a flush at close would stamp the time again.
    ASSERT_TRUE(file.flush());
    file.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(17, 5)), QFileDevice::FileModificationTime);
  }
  QFileDialog dialog(nullptr, QStringLiteral("保存"), dir.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setViewMode(QFileDialog::Detail);
  FileDialogs::UseChineseColumns(dialog);
  dialog.show();

  auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(details, nullptr);
  QAbstractItemModel* model = details->model();
  auto* proxy = dynamic_cast<ChineseColumns*>(dialog.proxyModel());
  ASSERT_NE(proxy, nullptr);
  auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
  ASSERT_NE(files, nullptr);
  // The folder is read in the background.
  QModelIndex row;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        row = proxy->mapFromSource(files->index(path));
        return row.isValid() && !model->data(row.siblingAtColumn(3)).toString().isEmpty();
      },
      10000));
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
  EXPECT_EQ(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("修改日期"));
  EXPECT_EQ(model->data(row.siblingAtColumn(1)).toString(), QStringLiteral("1.5 KB"));
  const QString date = model->data(row.siblingAtColumn(3)).toString();
  EXPECT_EQ(date, QStringLiteral("2026/12/15 17:05"));
  // Wide enough for the whole date and size.
  const QFontMetrics metrics(details->font());
  EXPECT_GT(details->header()->sectionSize(3), metrics.horizontalAdvance(date));
  EXPECT_GT(details->header()->sectionSize(1), metrics.horizontalAdvance(QStringLiteral("1023 字节")));
}

}  // namespace
