#pragma once
#include "compile/FormulaCompilation.h"

#include <QByteArray>
#include <QString>

// What a compilation hands on: the report as text (nimbrelle-cli compile,
// the window's summary), every figure as JSON for other programs, and the
// report as an Excel workbook.

// The report: the sample, the distributions per duration, the i–t–P table,
// the single-period and general formulas with their errors, the accuracy
// test and the verdict. Lines end with "\n".
QString CompilationReportText(const CompilationResult& r);

// Every figure as JSON (UTF-8, indented): the sample, per duration the
// distribution and its parameters (and those of the other two), the table,
// the single-period fits {"P","A","b","n"} with q = 167A/(t+b)^n, the general
// fit {"A1","C","b","n"} with q = 167A1(1+C·lgP)/(t+b)^n, and the accuracy
// figures.
QByteArray CompilationJson(const CompilationResult& r);

// Writes the JSON or the workbook atomically. Throws NimbrelleError.
void SaveCompilationJson(const CompilationResult& r, const QString& path);
void SaveCompilationXlsx(const CompilationResult& r, const QString& path);

// A text's width on a terminal: CJK characters take two columns.
int DisplayWidth(const QString& text);
