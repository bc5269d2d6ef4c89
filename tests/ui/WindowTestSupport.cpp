#include "WindowTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace WindowTest {

void Controls::FindIn(TFormStormCalc& form) {
  const auto find = [&form](auto*& control, const char* name) {
    control = form.findChild<std::remove_reference_t<decltype(*control)>*>(QString::fromLatin1(name));
  };
#define NIMBRELLE_FIND(name) find(name, #name)
  NIMBRELLE_FIND(GroupBox1);
  NIMBRELLE_FIND(ListBoxProvince);
  NIMBRELLE_FIND(ListBoxCity);
  NIMBRELLE_FIND(buttonAdd);
  NIMBRELLE_FIND(ButtonModify);
  NIMBRELLE_FIND(ComboBoxFormulaInCity);
  NIMBRELLE_FIND(PanelFormula);
  NIMBRELLE_FIND(Label_Notice);
  NIMBRELLE_FIND(EditRepeatYear);
  NIMBRELLE_FIND(EditStormTime);
  NIMBRELLE_FIND(EditFlowK);
  NIMBRELLE_FIND(EditFlowArea);
  NIMBRELLE_FIND(EditRunoffCoefficient);
  NIMBRELLE_FIND(ComboBoxRepeatYear);
  NIMBRELLE_FIND(Memo_Result);
  NIMBRELLE_FIND(Button1);
  NIMBRELLE_FIND(menu_ShowAreaDefine);
  NIMBRELLE_FIND(Menu_Exit);
  NIMBRELLE_FIND(Menu_help1);
  NIMBRELLE_FIND(Menu_AddQQ);
  NIMBRELLE_FIND(Menu_About);
  NIMBRELLE_FIND(PopupMenu1);
#undef NIMBRELLE_FIND
}

Window::Window(const QStringList& customLines) {
  if (!customLines.isEmpty()) {
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : customLines) bytes += line.toUtf8() + "\r\n";
    TestSupport::WriteFile(appDir.path() + QStringLiteral("/自定义暴雨强度公式.txt"), bytes);
  }
  form = std::make_unique<TFormStormCalc>(appDir.path(), dataDir.path());
  form->setMessageSink([this](QMessageBox::Icon icon, const QString& caption, const QString& text) {
    messages.push_back({icon, caption, text});
  });
  FindIn(*form);
}

void Window::Start() {
  FindIn(*form);
  form->show();
  ASSERT_TRUE(QTest::qWaitFor([this] { return form->startedUp(); }, kWaitMs)) << "the deferred start-up never ran";
}

void ClickRow(QListWidget* list, int row) {
  ASSERT_GE(row, 0);
  ASSERT_LT(row, list->count());
  list->scrollToItem(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(row)).center());
}

int RowOf(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return i;
  return -1;
}

QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

}  // namespace WindowTest
