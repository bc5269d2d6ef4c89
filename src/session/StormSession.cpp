#include "session/StormSession.h"

#include "BuildConfig.h"
#include "base/NimbrelleError.h"
#include "browse/ChineseOrder.h"

#include <QFileInfo>

StormSession::StormSession(const AppPaths& p, TextMeasure measure, QString password)
    : paths(p), calc(db, view, std::move(measure)), browser(db, custom, calc), password_(std::move(password)) {}

StormSession::OpenOutcome StormSession::OpenDatabase() {
  OpenOutcome out;
  if (!QFileInfo::exists(paths.DatabaseFilePath)) {
    out.result = OpenResult::MissingFile;
    out.message = QStringLiteral("程序文件损坏，请重新下载新程序文件！");
    return out;
  }
  db.setConnectionSettings(FormulaDatabase::standardSettings(paths.DatabaseFilePath, password_));
  try {
    db.open();
  } catch (const NimbrelleError& e) {
    out.result = OpenResult::ConnectionFailed;
    out.message = e.message();
    return out;
  }

  db.query(QStringLiteral("SELECT * FROM options"));
  if (!db.hasRows() || db.text(QStringLiteral("value")) != QLatin1String(NIMBRELLE_VERSION_TEXT)) {
    out.result = OpenResult::WrongVersion;
    return out;
  }
  db.next();
  DataUpdateDate = db.text(QStringLiteral("value"));

  db.query(QStringLiteral("SELECT count(*) FROM storm"));
  FormulaCount = db.text(0);

  db.query(QStringLiteral("SELECT distinct province FROM storm WHERE (hide IS NULL OR hide='') ORDER BY province"));
  QStringList provinces;
  for (int i = 0; i < db.rowCount(); ++i, db.next()) provinces << db.text(QStringLiteral("province"));

  custom.LoadCustomFormulas(paths.CustomFormulaFilePath);
  provinces << custom.provinces();

  view.provinces = SortedUniqueChinese(provinces);
  view.provinceIndex = -1;
  if (!view.provinces.isEmpty()) {
    view.provinceIndex = 0;
    out.outcome = selectProvince();
  }
  return out;
}
