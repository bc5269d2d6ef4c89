#include "store/XlsxWriter.h"

#include "base/ErrorText.h"
#include "base/NimbrelleError.h"

#include <xlsxwriter.h>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <map>

XlsxWriter::XlsxWriter(QString sheetName) : sheetNames_{std::move(sheetName)} {}

void XlsxWriter::addSheet(const QString& sheetName) { sheetNames_ << sheetName; }

void XlsxWriter::writeText(int row, int col, const QString& text, Style style) {
  cells_.push_back({int(sheetNames_.size()) - 1, row, col, false, text, 0, -1, style});
}

void XlsxWriter::writeNumber(int row, int col, double value, int decimals, Style style) {
  cells_.push_back({int(sheetNames_.size()) - 1, row, col, true, QString(), value, decimals, style});
}

void XlsxWriter::setColumnWidth(int col, double width) { widths_.push_back({int(sheetNames_.size()) - 1, col, width}); }

void XlsxWriter::save(const QString& path) const {
  const auto fail = [&](const QString& why) {
    return NimbrelleError(QStringLiteral("无法保存Excel文件\"%1\"：%2").arg(path, why));
  };
  // libxlsxwriter writes to a file name of its own; an ASCII name in a private
  // folder avoids any question of how a platform spells Chinese file names.
  QTemporaryDir scratch;
  if (!scratch.isValid()) throw fail(QStringLiteral("无法创建临时文件夹"));
  const QByteArray scratchFile = (scratch.path() + QStringLiteral("/book.xlsx")).toLocal8Bit();

  lxw_workbook* book = workbook_new(scratchFile.constData());
  if (!book) throw fail(QStringLiteral("无法创建工作簿"));
  std::vector<lxw_worksheet*> sheets;
  for (const QString& name : sheetNames_) {
    // Excel allows 31 characters and refuses a few; names are the program's own.
    const QByteArray sheetName = name.left(31).toUtf8();
    sheets.push_back(workbook_add_worksheet(book, sheetName.constData()));
    if (!sheets.back()) {
      workbook_close(book);
      throw fail(QStringLiteral("无法创建工作表“%1”").arg(name));
    }
  }

  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* title = workbook_add_format(book);
  format_set_bold(title);
  format_set_font_size(title, 14);
  std::map<std::pair<int, int>, lxw_format*> formats;  // (style, decimals)
  const auto formatFor = [&](Style style, int decimals) -> lxw_format* {
    if (decimals < 0 && style == Normal) return nullptr;
    if (decimals < 0 && style == Bold) return bold;
    if (decimals < 0 && style == Title) return title;
    auto& slot = formats[{int(style), decimals}];
    if (!slot) {
      slot = workbook_add_format(book);
      if (decimals >= 0) {
        const QByteArray pattern = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
        format_set_num_format(slot, pattern.constData());
      }
      if (style == Header) {
        format_set_bold(slot);
        format_set_bg_color(slot, 0xDDEBF7);
        format_set_border(slot, LXW_BORDER_THIN);
      } else if (style == Bold || style == Title) {
        format_set_bold(slot);
      } else {
        format_set_border(slot, LXW_BORDER_THIN);
      }
    }
    return slot;
  };

  for (const Width& w : widths_)
    worksheet_set_column(sheets[std::size_t(w.sheet)], lxw_col_t(w.col), lxw_col_t(w.col), w.width, nullptr);
  for (const Cell& c : cells_) {
    lxw_worksheet* sheet = sheets[std::size_t(c.sheet)];
    lxw_format* format = formatFor(c.style, c.decimals);
    if (c.number) {
      worksheet_write_number(sheet, lxw_row_t(c.row), lxw_col_t(c.col), c.value, format);
    } else {
      const QByteArray text = c.text.toUtf8();
      worksheet_write_string(sheet, lxw_row_t(c.row), lxw_col_t(c.col), text.constData(), format);
    }
  }
  const lxw_error closed = workbook_close(book);
  if (closed != LXW_NO_ERROR) {
    // libxlsxwriter's own texts are English.
    throw fail(closed == LXW_ERROR_MEMORY_MALLOC_FAILED ? QStringLiteral("内存不足")
               : closed == LXW_ERROR_CREATING_XLSX_FILE || closed == LXW_ERROR_CREATING_TMPFILE ||
                       closed == LXW_ERROR_ZIP_FILE_OPERATION || closed == LXW_ERROR_ZIP_CLOSE
                   ? QStringLiteral("无法写出临时的工作簿文件，磁盘可能已满")
                   : QStringLiteral("无法生成工作簿（代码 %1）").arg(int(closed)));
  }

  QFile written(QString::fromLocal8Bit(scratchFile));
  if (!written.open(QIODevice::ReadOnly)) throw fail(FileErrorText(written, FileAccess::Read));
  const QByteArray bytes = written.readAll();
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
    throw fail(FileErrorText(out, FileAccess::Write));
}
