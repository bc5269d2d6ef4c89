#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The encrypted formula database: one connection and one query object. Every
// query of the program runs here, so opening a query discards the result of
// the one before. The database is only read; parameters are always bound.
class FormulaDatabase {
 public:
  FormulaDatabase();
  ~FormulaDatabase();
  FormulaDatabase(const FormulaDatabase&) = delete;
  FormulaDatabase& operator=(const FormulaDatabase&) = delete;

  // Replaces the connection settings ("Name=Value" lines). Changing them
  // closes an open connection, so the next open() connects anew.
  void setConnectionSettings(const QStringList& lines);
  const QStringList& connectionSettings() const { return settings_; }

  // The nine settings the program connects with.
  static QStringList standardSettings(const QString& databaseFile, const QString& password);

  // Opens the connection with the current settings. Throws NimbrelleError
  // with the database's message when the file cannot be opened or read with
  // the key (wrong password, damaged file).
  void open();
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs a query and keeps its whole result, positioned on the first row.
  // Throws NimbrelleError with the database's message on failure.
  void query(const QString& sql, const QStringList& textParameters = {});

  bool hasRows() const { return !rows_.empty(); }
  int rowCount() const { return int(rows_.size()); }
  // Moves to the next row; moving past the last row stays on it.
  void next();

  // Columns of the current row by name; a query without rows reads as empty
  // text or 0. A missing column throws NimbrelleError.
  QString text(const QString& column) const;
  int integer(const QString& column) const;
  double real(const QString& column) const;
  QString text(int column) const;

 private:
  int columnIndex(const QString& column) const;
  QVariant value(int column) const;

  QStringList settings_;
  sqlite3* db_ = nullptr;
  QStringList columns_;
  std::vector<std::vector<QVariant>> rows_;
  int row_ = 0;
};
