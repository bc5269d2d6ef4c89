// The main window's "工具 → 公式编制...": the compilation window, and the
// formula it hands on, added through the add dialog as the user's own.
#include "app/ui/UnitStormCalc.h"
#include "compile/ui/UnitCompileFormula.h"
#include "edit/FormulaEditing.h"

void TFormStormCalc::Menu_CompileFormulaClick() {
  if (!FormCompileFormula) {
    FormCompileFormula = new TFormCompileFormula(this);
    FormCompileFormula->OnAddFormula = [this](const TFormulaObject& formula) { AddCompiledFormula(formula); };
    PlaceToolWindow(FormCompileFormula);
  }
  FormCompileFormula->show();
  FormCompileFormula->raise();
  FormCompileFormula->activateWindow();
}

void TFormStormCalc::AddCompiledFormula(const TFormulaObject& formula) {
  collectView();
  FormulaFormValues presets = FormulaEditor::AddPresets();
  // The province and city chosen here are the likeliest; the user may type others.
  const ViewState& v = session_->view;
  presets.province = v.provinces.value(v.provinceIndex);
  presets.city = v.cities.value(v.cityIndex);
  const FormulaEditing::ListItems items = FormulaEditing::ItemsFromKind(formula.Formula_Type, {});
  presets.unitItem = items.unit;
  presets.styleItem = items.style;
  presets.logItem = items.log;
  presets.a1 = formula.a1;
  presets.second = (formula.Formula_Type & FormulaKind::StyleTwo) ? formula.a1c : formula.c;
  presets.b = formula.b;
  presets.n = formula.n;
  presets.source = formula.A_source;
  presets.title = formula.A_title;
  AddOrModifyFormula(false, &presets);
}
