#include "store/FormulaDatabase.h"

#include "base/NimbrelleError.h"

#include <sqlite3.h>

namespace {

QString settingValue(const QStringList& lines, const QString& name) {
  const QString prefix = name + u'=';
  for (const QString& line : lines)
    if (line.startsWith(prefix, Qt::CaseInsensitive)) return line.mid(prefix.size());
  return QString();
}

QString lastError(sqlite3* db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

void execOrThrow(sqlite3* db, const QString& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
    const QString message = err ? QString::fromUtf8(err) : lastError(db);
    sqlite3_free(err);
    throw NimbrelleError(message);
  }
}

}  // namespace

FormulaDatabase::FormulaDatabase() = default;

FormulaDatabase::~FormulaDatabase() { close(); }

QStringList FormulaDatabase::standardSettings(const QString& databaseFile, const QString& password) {
  return {QStringLiteral("DriverID=SQLite"),
          QStringLiteral("Database=") + databaseFile,
          QStringLiteral("Encrypt=aes-256"),
          QStringLiteral("Password=") + password,
          QStringLiteral("CacheSize=100000"),
          QStringLiteral("DateTimeFormat=DateTime"),
          QStringLiteral("SQLiteAdvanced=temp_store=Memory"),
          QStringLiteral("LockingMod=Exclusive"),
          QStringLiteral("OpenMode=CreateUTF8")};
}

void FormulaDatabase::setConnectionSettings(const QStringList& lines) {
  close();
  settings_ = lines;
}

void FormulaDatabase::open() {
  close();
  const QString file = settingValue(settings_, QStringLiteral("Database"));
  const QString openMode = settingValue(settings_, QStringLiteral("OpenMode"));
  int flags = SQLITE_OPEN_READWRITE;
  if (openMode.startsWith(QLatin1String("Create"), Qt::CaseInsensitive)) flags |= SQLITE_OPEN_CREATE;

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = db ? lastError(db) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(db);
    throw NimbrelleError(message);
  }
  try {
    // A password, or a raw key in the form x'<64 hex digits>' that SQLCipher
    // uses as it stands, without the slow derivation from a password.
    const QByteArray password = settingValue(settings_, QStringLiteral("Password")).toUtf8();
    if (!password.isEmpty() && sqlite3_key(db, password.constData(), password.size()) != SQLITE_OK)
      throw NimbrelleError(lastError(db));
    const QString cacheSize = settingValue(settings_, QStringLiteral("CacheSize"));
    if (!cacheSize.isEmpty()) execOrThrow(db, QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize.toInt()));
    const QString advanced = settingValue(settings_, QStringLiteral("SQLiteAdvanced"));
    if (advanced.compare(QLatin1String("temp_store=Memory"), Qt::CaseInsensitive) == 0)
      execOrThrow(db, QStringLiteral("PRAGMA temp_store = MEMORY"));
    if (settingValue(settings_, QStringLiteral("LockingMod"))
            .compare(QLatin1String("Exclusive"), Qt::CaseInsensitive) == 0)
      execOrThrow(db, QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    if (openMode.endsWith(QLatin1String("UTF8"), Qt::CaseInsensitive))
      execOrThrow(db, QStringLiteral("PRAGMA encoding = 'UTF-8'"));
    // The key is only tried when a page is read: read the schema now so that a
    // wrong password or a damaged file fails here and not in a later query.
    execOrThrow(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  db_ = db;
}

void FormulaDatabase::close() {
  columns_.clear();
  rows_.clear();
  row_ = 0;
  if (db_) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

void FormulaDatabase::query(const QString& sql, const QStringList& textParameters) {
  columns_.clear();
  rows_.clear();
  row_ = 0;
  if (!db_) throw NimbrelleError(QStringLiteral("数据库未连接"));

  sqlite3_stmt* stmt = nullptr;
  const QByteArray utf8 = sql.toUtf8();
  if (sqlite3_prepare_v2(db_, utf8.constData(), utf8.size(), &stmt, nullptr) != SQLITE_OK)
    throw NimbrelleError(lastError(db_));
  std::vector<QByteArray> bound;
  bound.reserve(textParameters.size());
  for (int i = 0; i < textParameters.size(); ++i) {
    bound.push_back(textParameters[i].toUtf8());
    sqlite3_bind_text(stmt, i + 1, bound.back().constData(), bound.back().size(), SQLITE_STATIC);
  }
  const int count = sqlite3_column_count(stmt);
  for (int c = 0; c < count; ++c) columns_ << QString::fromUtf8(sqlite3_column_name(stmt, c));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<QVariant> row(count);
    for (int c = 0; c < count; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: row[c] = QVariant(qlonglong(sqlite3_column_int64(stmt, c))); break;
        case SQLITE_FLOAT: row[c] = QVariant(sqlite3_column_double(stmt, c)); break;
        case SQLITE_NULL: row[c] = QVariant(); break;
        default:
          row[c] = QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                              sqlite3_column_bytes(stmt, c)));
      }
    }
    rows_.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) {
    rows_.clear();
    throw NimbrelleError(lastError(db_));
  }
}

void FormulaDatabase::next() {
  if (row_ + 1 < int(rows_.size())) ++row_;
}

int FormulaDatabase::columnIndex(const QString& column) const {
  const int at = columns_.indexOf(column, 0);
  if (at >= 0) return at;
  for (int i = 0; i < columns_.size(); ++i)
    if (columns_[i].compare(column, Qt::CaseInsensitive) == 0) return i;
  throw NimbrelleError(QStringLiteral("字段 %1 不存在").arg(column));
}

QVariant FormulaDatabase::value(int column) const {
  if (rows_.empty()) return QVariant();
  return rows_[row_][column];
}

QString FormulaDatabase::text(const QString& column) const { return text(columnIndex(column)); }

QString FormulaDatabase::text(int column) const {
  if (rows_.empty()) return QString();
  if (column < 0 || column >= columns_.size()) throw NimbrelleError(QStringLiteral("字段序号 %1 超出范围").arg(column));
  const QVariant v = value(column);
  if (v.typeId() == QMetaType::Double) {
    return QString::number(v.toDouble(), 'g', 15);
  }
  return v.toString();
}

int FormulaDatabase::integer(const QString& column) const {
  const QVariant v = value(columnIndex(column));
  if (!v.isValid()) return 0;
  bool ok = false;
  const int i = v.toInt(&ok);
  if (!ok) throw NimbrelleError(QStringLiteral("\"%1\" 不是有效的整数").arg(v.toString()));
  return i;
}

double FormulaDatabase::real(const QString& column) const {
  const QVariant v = value(columnIndex(column));
  if (!v.isValid()) return 0;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok) throw NimbrelleError(QStringLiteral("\"%1\" 不是有效的浮点数").arg(v.toString()));
  return d;
}
