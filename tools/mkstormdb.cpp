// Builds the encrypted formula database from the text tables under data/.
//
//   mkstormdb --password-file FILE --data DIR --out FILE [--key-out FILE]
//
// The tables are storm.csv, autocity.csv, substorm.csv and options.csv. Columns
// the database does not know (provenance, notes) stay in the text only.
//
// --key-out writes the database's raw key in SQLCipher's form x'<64 hex
// digits>': the key SQLCipher derives from the password and the salt of this
// very file. Opening with it skips the 64000 rounds of the derivation at
// every start of the program.
#include "CsvReader.h"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <stdexcept>

namespace {

struct Column {
  const char* name;
  const char* sqlType;
  bool required;
};

const Column kStormColumns[] = {
    {"id", "INTEGER PRIMARY KEY", true},
    {"province", "TEXT", true},
    {"city", "TEXT", true},
    {"type", "INTEGER", true},
    {"a1", "TEXT", true},
    {"c", "TEXT", false},
    {"a1c", "TEXT", false},
    {"b", "TEXT", true},
    {"n", "TEXT", true},
    {"area", "TEXT", false},
    {"source", "TEXT", true},
    {"title", "TEXT", false},
    {"condition", "TEXT", false},
    {"hide", "TEXT", false},
    {"prior", "INTEGER", true},
};
const Column kAutocityColumns[] = {{"autocityid", "INTEGER", true},
                                   {"province", "TEXT", true},
                                   {"city", "TEXT", true},
                                   {"calc_type", "INTEGER", true}};
const Column kSubstormColumns[] = {{"autocityid", "INTEGER", true},
                                   {"repeatyear", "INTEGER", true},
                                   {"stormtime", "INTEGER", true},
                                   {"type", "INTEGER", true},
                                   {"storm", "REAL", true}};
const Column kOptionsColumns[] = {{"value", "TEXT", true}};

void check(sqlite3* db, int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error(sql.toStdString() + ": " + message);
  }
}

template <std::size_t N>
void loadTable(sqlite3* db, const QString& dir, const QString& table, const Column (&columns)[N]) {
  const QString path = QDir(dir).filePath(table + QStringLiteral(".csv"));
  const CsvTable csv = readCsvFile(path);
  QStringList defs, names, marks;
  QList<int> sourceIndex;
  for (const Column& c : columns) {
    defs << QStringLiteral("%1 %2").arg(QLatin1String(c.name), QLatin1String(c.sqlType));
    names << QLatin1String(c.name);
    marks << QStringLiteral("?");
    const int at = csv.column(QLatin1String(c.name));
    if (at < 0) throw std::runtime_error((path + QStringLiteral(": no column ") + QLatin1String(c.name)).toStdString());
    sourceIndex << at;
  }
  exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(table, defs.join(QStringLiteral(", "))));
  sqlite3_stmt* stmt = nullptr;
  const QByteArray insert =
      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')).toUtf8();
  check(db, sqlite3_prepare_v2(db, insert.constData(), -1, &stmt, nullptr), "prepare");
  for (int r = 0; r < csv.rows.size(); ++r) {
    const QStringList& row = csv.rows[r];
    sqlite3_reset(stmt);
    for (std::size_t i = 0; i < N; ++i) {
      const QString value = row[sourceIndex[int(i)]];
      const QString where =
          QStringLiteral("%1:%2: column %3").arg(path).arg(csv.lineNumbers[r]).arg(QLatin1String(columns[i].name));
      const int slot = int(i) + 1;
      const QByteArray sqlType(columns[i].sqlType);
      if (value.isEmpty()) {
        if (columns[i].required) throw std::runtime_error((where + QStringLiteral(" is empty")).toStdString());
        sqlite3_bind_null(stmt, slot);
      } else if (sqlType.startsWith("INTEGER")) {
        bool ok = false;
        const qlonglong v = value.trimmed().toLongLong(&ok);
        if (!ok) throw std::runtime_error((where + QStringLiteral(" is not a whole number: ") + value).toStdString());
        sqlite3_bind_int64(stmt, slot, v);
      } else if (sqlType == "REAL") {
        bool ok = false;
        const double v = value.trimmed().toDouble(&ok);
        if (!ok) throw std::runtime_error((where + QStringLiteral(" is not a number: ") + value).toStdString());
        sqlite3_bind_double(stmt, slot, v);
      } else {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(stmt, slot, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
      }
    }
    const int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) {
      const std::string message = sqlite3_errmsg(db);
      sqlite3_finalize(stmt);
      throw std::runtime_error(QStringLiteral("%1:%2: ").arg(path).arg(csv.lineNumbers[r]).toStdString() + message);
    }
  }
  sqlite3_finalize(stmt);
}

// Checks what the database cannot: ids in the database range, conditions in
// the grammar the calculation reads, automatic entries that have formulas of
// the form their calculation needs. A bad row stops the build with its line.
void validate(const QString& dir) {
  const QString stormPath = QDir(dir).filePath(QStringLiteral("storm.csv"));
  const QString autoPath = QDir(dir).filePath(QStringLiteral("autocity.csv"));
  const CsvTable storm = readCsvFile(stormPath);
  const CsvTable autocity = readCsvFile(autoPath);
  const int id = storm.column(QStringLiteral("id")), province = storm.column(QStringLiteral("province")),
            city = storm.column(QStringLiteral("city")), condition = storm.column(QStringLiteral("condition"));
  auto fail = [](const QString& path, int line, const QString& what) {
    throw std::runtime_error(QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(what).toStdString());
  };
  // P or T, one of = > ≥ < ≤, a decimal number; parts joined by "|".
  static const QRegularExpression part(QStringLiteral("^[PpTt][=><\\x{2265}\\x{2264}]\\d+(\\.\\d+)?$"));
  // "P=" and the period first, then the durations the formula holds for.
  static const QRegularExpression returnPeriod(
      QStringLiteral("^P=\\d+(\\.\\d+)?(\\|T[<>\u2264\u2265]\\d+(\\.\\d+)?)*$"));
  QHash<QString, QStringList> conditionsOf;  // "province|city" -> conditions in file order
  for (int r = 0; r < storm.rows.size(); ++r) {
    const QStringList& row = storm.rows[r];
    const int line = storm.lineNumbers[r];
    const qlonglong value = row[id].trimmed().toLongLong();
    if (value <= 0 || value >= 50000)
      fail(stormPath, line,
           QStringLiteral("id %1 is outside 1..49999 (custom formulas use 50001 and up)").arg(row[id]));
    const QString text = row[condition];
    if (!text.isEmpty()) {
      for (const QString& p : text.split(u'|'))
        if (!part.match(p).hasMatch())
          fail(stormPath, line, QStringLiteral("condition part \"%1\" is not P or T, an operator and a number").arg(p));
    }
    conditionsOf[row[province] + u'|' + row[city]] << text;
  }
  const int aProvince = autocity.column(QStringLiteral("province")), aCity = autocity.column(QStringLiteral("city")),
            aType = autocity.column(QStringLiteral("calc_type"));
  for (int r = 0; r < autocity.rows.size(); ++r) {
    const QStringList& row = autocity.rows[r];
    const int line = autocity.lineNumbers[r];
    const QString key = row[aProvince] + u'|' + row[aCity];
    if (!conditionsOf.contains(key))
      fail(autoPath, line, QStringLiteral("%1-%2 has no formula in storm.csv").arg(row[aProvince], row[aCity]));
    const int calcType = row[aType].trimmed().toInt();
    if (calcType == 1 || calcType == 4) {
      // The interpolation and the return-period list read the number after
      // "P=" in the first part; the others may only bound the duration.
      for (const QString& c : conditionsOf[key])
        if (!returnPeriod.match(c).hasMatch())
          fail(
              autoPath, line,
              QStringLiteral(
                  "%1-%2 (calc_type %3) needs every condition to be \"P=\" and a number (then ranges of T), not \"%4\"")
                  .arg(row[aProvince], row[aCity])
                  .arg(calcType)
                  .arg(c));
    }
  }
}

// SQLCipher 3's key derivation: PBKDF2-HMAC-SHA1, 64000 rounds, 256-bit key,
// salted with the first 16 bytes of the database file.
QByteArray rawKeyOf(const QString& databaseFile, const QByteArray& password) {
  constexpr int kSaltSize = 16;
  constexpr int kRounds = 64000;
  constexpr int kKeySize = 32;
  QFile file(databaseFile);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + databaseFile.toStdString());
  const QByteArray salt = file.read(kSaltSize);
  if (salt.size() != kSaltSize) throw std::runtime_error(databaseFile.toStdString() + " has no salt");
  unsigned char key[kKeySize];
  if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                             reinterpret_cast<const unsigned char*>(salt.constData()), kSaltSize, kRounds, kKeySize,
                             key) != 1)
    throw std::runtime_error("key derivation failed");
  return "x'" + QByteArray(reinterpret_cast<const char*>(key), kKeySize).toHex().toUpper() + "'";
}

// The raw key must open the file it was derived for, or the program could not.
void checkKeyOpens(const QString& databaseFile, const QByteArray& rawKey) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  bool ok = rc == SQLITE_OK && sqlite3_key(db, rawKey.constData(), int(rawKey.size())) == SQLITE_OK &&
            sqlite3_exec(db, "SELECT count(*) FROM storm", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  if (!ok) throw std::runtime_error("the derived raw key does not open " + databaseFile.toStdString());
}

int run(const QStringList& args) {
  QString passwordFile, dataDir, out, keyOut;
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--password-file"))
      passwordFile = args[i + 1];
    else if (args[i] == QLatin1String("--data"))
      dataDir = args[i + 1];
    else if (args[i] == QLatin1String("--out"))
      out = args[i + 1];
    else if (args[i] == QLatin1String("--key-out"))
      keyOut = args[i + 1];
  }
  if (passwordFile.isEmpty() || dataDir.isEmpty() || out.isEmpty()) {
    std::fprintf(stderr, "usage: mkstormdb --password-file FILE --data DIR --out FILE [--key-out FILE]\n");
    return 2;
  }
  validate(dataDir);

  QFile pw(passwordFile);
  if (!pw.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the password file");
  const QByteArray password = pw.readAll();

  const QString temp = out + QStringLiteral(".part");
  QFile::remove(temp);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(temp.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot create " + temp.toStdString());
  try {
    check(db, sqlite3_key(db, password.constData(), password.size()), "key");
    exec(db, QStringLiteral("PRAGMA encoding = 'UTF-8'"));
    exec(db, QStringLiteral("BEGIN"));
    loadTable(db, dataDir, QStringLiteral("storm"), kStormColumns);
    loadTable(db, dataDir, QStringLiteral("autocity"), kAutocityColumns);
    loadTable(db, dataDir, QStringLiteral("substorm"), kSubstormColumns);
    loadTable(db, dataDir, QStringLiteral("options"), kOptionsColumns);
    exec(db, QStringLiteral("CREATE INDEX storm_place ON storm (province, city, prior)"));
    // The province list and the formula count read this index, not the table.
    exec(db, QStringLiteral("CREATE INDEX storm_shown ON storm (hide, province)"));
    exec(db, QStringLiteral("CREATE INDEX substorm_key ON substorm (autocityid, repeatyear, stormtime)"));
    exec(db, QStringLiteral("COMMIT"));
  } catch (...) {
    sqlite3_close(db);
    QFile::remove(temp);
    throw;
  }
  sqlite3_close(db);
  QByteArray rawKey;
  if (!keyOut.isEmpty()) {
    rawKey = rawKeyOf(temp, password);
    checkKeyOpens(temp, rawKey);
  }
  QFile::remove(out);
  if (!QFile::rename(temp, out)) throw std::runtime_error("cannot write " + out.toStdString());
  if (!keyOut.isEmpty()) {
    QFile key(keyOut);
    if (!key.open(QIODevice::WriteOnly | QIODevice::Truncate) || key.write(rawKey) != rawKey.size())
      throw std::runtime_error("cannot write " + keyOut.toStdString());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  try {
    return run(app.arguments());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkstormdb: %s\n", e.what());
    return 1;
  }
}
