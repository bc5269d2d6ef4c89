#pragma once
// A session over a fresh working copy of the embedded database, measuring
// with the memo's font as the window does; shared by the benchmarks.
#include "calc/ReportFont.h"
#include "session/AppStart.h"
#include "session/StormSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

struct EmbeddedSession {
  QTemporaryDir dir;
  std::unique_ptr<StormSession> session;
  QString databaseFile;

  EmbeddedSession() {
    AppPaths paths;
    paths.AppDir = dir.path() + u'/';
    paths.CustomFormulaFilePath = AppStart::CustomFormulaFilePath(paths.AppDir);
    databaseFile = AppStart::WriteWorkingDatabase();
    paths.DatabaseFilePath = databaseFile;
    session = std::make_unique<StormSession>(paths, ReportFontMeasure());
  }
  ~EmbeddedSession() {
    session->CloseDatabase();
    session.reset();
    QFile::remove(databaseFile);
  }
  bool open() { return session->OpenDatabase().result == StormSession::OpenResult::Ok; }
  // Chooses a province and a city as the lists would.
  void choose(const QString& province, const QString& city) {
    StormSession& s = *session;
    s.view.provinceIndex = int(s.view.provinces.indexOf(province));
    s.selectProvince();
    s.view.cityIndex = int(s.view.cities.indexOf(city));
    s.selectCity();
  }
};
