#pragma once
#include "session/StormSession.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace TestSupport {

// The password of fixture databases (any password works; tests that need the
// embedded database use AppStart::DatabasePassword()).
QString FixturePassword();

// Statements creating the four tables of the formula database.
QStringList Schema();
// An options table holding `version` and a date.
QStringList Options(const QString& version = QStringLiteral("1.21"),
                    const QString& date = QStringLiteral("2026-01-01"));
// INSERT of one storm row; empty hide is NULL.
QString StormRow(int id, const QString& province, const QString& city, int type, const QString& a1, const QString& c,
                 const QString& a1c, const QString& b, const QString& n, const QString& condition = QString(),
                 const QString& title = QString(), int prior = 0, const QString& hide = QString(),
                 const QString& area = QString(), const QString& source = QString());

// Writes an encrypted database at `path` from the statements.
void MakeDatabase(const QString& path, const QStringList& statements, const QString& password = FixturePassword());

// A text measure for tests: 6 pixels per ASCII character, 12 per other.
TextMeasure FixedMeasure();

// A session over a fixture database in its own temporary program folder.
// `customLines` (when not empty) is written as the custom formula file in UTF-8
// with a byte-order mark.
struct Fixture {
  QTemporaryDir dir;
  std::unique_ptr<StormSession> session;
  QString appDir() const { return dir.path() + u'/'; }
};
std::unique_ptr<Fixture> MakeFixture(const QStringList& statements, const QStringList& customLines = {},
                                     TextMeasure measure = FixedMeasure());

// A session over the embedded (real) database.
std::unique_ptr<Fixture> MakeRealFixture(const QStringList& customLines = {}, TextMeasure measure = FixedMeasure());

// Writes bytes to a file, creating folders.
void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Whether this Windows program runs in Wine, whose sockets now and then lose
// a notification that Windows delivers.
bool UnderWine();

}  // namespace TestSupport
