#include "app/cli/CliEdit.h"

#include "app/cli/CliSession.h"
#include "base/ErrorText.h"
#include "base/NimbrelleError.h"

std::optional<int> CliSaveFormula(FormulaEditor& editor, const FormulaFormValues& values, FormulaEditor::Mode mode,
                                  bool utf8, QTextStream& err) {
  try {
    return editor.Save(values, mode, utf8 ? EncodingChange::AllowUtf8 : EncodingChange::Refuse);
  } catch (const EncodingChangeNeeded& e) {
    CliFail(err, ErrorText(e.message() +
                           QStringLiteral("。加 --utf8 可把文件改存为带字节顺序标记的UTF-8（本程序各版本都能读取）")));
  } catch (const NimbrelleError& e) {
    CliFail(err, ErrorText(e));
  }
  return std::nullopt;
}
