#include "support/TestSupport.h"

#include <sqlite3.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace TestSupport {

QString FixturePassword() { return QStringLiteral("fixture雨Password1"); }

QStringList Schema() {
  return {QStringLiteral("CREATE TABLE storm (id INTEGER PRIMARY KEY, province TEXT, city TEXT, type INTEGER, a1 TEXT, "
                         "c TEXT, a1c TEXT, b TEXT, n TEXT, area TEXT, source TEXT, title TEXT, condition TEXT, "
                         "hide TEXT, prior INTEGER)"),
          QStringLiteral("CREATE TABLE autocity (autocityid INTEGER, province TEXT, city TEXT, calc_type INTEGER)"),
          QStringLiteral("CREATE TABLE substorm (autocityid INTEGER, repeatyear INTEGER, stormtime INTEGER, type "
                         "INTEGER, storm REAL)"),
          QStringLiteral("CREATE TABLE options (value TEXT)")};
}

QStringList Options(const QString& version, const QString& date) {
  return {QStringLiteral("INSERT INTO options VALUES ('%1')").arg(version),
          QStringLiteral("INSERT INTO options VALUES ('%1')").arg(date)};
}

namespace {
QString quote(const QString& s) { return u'\'' + QString(s).replace(u'\'', QStringLiteral("''")) + u'\''; }
}  // namespace

QString StormRow(int id, const QString& province, const QString& city, int type, const QString& a1, const QString& c,
                 const QString& a1c, const QString& b, const QString& n, const QString& condition, const QString& title,
                 int prior, const QString& hide, const QString& area, const QString& source) {
  return QStringLiteral("INSERT INTO storm VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13, %14, %15)")
      .arg(id)
      .arg(quote(province), quote(city))
      .arg(type)
      .arg(quote(a1), quote(c), quote(a1c), quote(b), quote(n), quote(area), quote(source), quote(title),
           quote(condition))
      .arg(hide.isEmpty() ? QStringLiteral("NULL") : quote(hide))
      .arg(prior);
}

void MakeDatabase(const QString& path, const QStringList& statements, const QString& password) {
  QFile::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) throw std::runtime_error("cannot create fixture");
  const QByteArray key = password.toUtf8();
  sqlite3_key(db, key.constData(), key.size());
  for (const QString& statement : statements) {
    char* err = nullptr;
    if (sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string message = std::string(err ? err : "?") + " in " + statement.toStdString();
      sqlite3_free(err);
      sqlite3_close(db);
      throw std::runtime_error(message);
    }
  }
  sqlite3_close(db);
}

TextMeasure FixedMeasure() {
  return [](const QString& text) {
    int width = 0;
    for (QChar ch : text) width += ch.unicode() < 128 ? 6 : 12;
    return width;
  };
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write " + path.toStdString());
  file.write(bytes);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

namespace {
std::unique_ptr<Fixture> makeWithDatabase(const std::function<void(const QString&)>& writeDb, const QString& password,
                                          const QStringList& customLines, TextMeasure measure) {
  auto fixture = std::make_unique<Fixture>();
  AppPaths paths;
  paths.AppDir = fixture->appDir();
  paths.SettingsFilePath = fixture->appDir() + QStringLiteral("config/quillot/Nimbrelle/options.ini");
  paths.CustomFormulaFilePath = AppStart::CustomFormulaFilePath(paths.AppDir);
  paths.DatabaseFilePath = fixture->appDir() + QStringLiteral("tmpstorm.db");
  writeDb(paths.DatabaseFilePath);
  if (!customLines.isEmpty())
    WriteFile(paths.CustomFormulaFilePath,
              QByteArray("\xEF\xBB\xBF") + customLines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
  fixture->session = std::make_unique<StormSession>(paths, std::move(measure), password);
  return fixture;
}
}  // namespace

std::unique_ptr<Fixture> MakeFixture(const QStringList& statements, const QStringList& customLines,
                                     TextMeasure measure) {
  return makeWithDatabase([&](const QString& path) { MakeDatabase(path, statements); }, FixturePassword(), customLines,
                          std::move(measure));
}

std::unique_ptr<Fixture> MakeRealFixture(const QStringList& customLines, TextMeasure measure) {
  return makeWithDatabase([](const QString& path) { WriteFile(path, AppStart::EmbeddedDatabase()); },
                          AppStart::DatabasePassword(), customLines, std::move(measure));
}

bool UnderWine() {
#ifdef Q_OS_WIN
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace TestSupport
