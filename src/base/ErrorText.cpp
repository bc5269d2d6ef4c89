#include "base/ErrorText.h"

#include "base/NimbrelleError.h"

QString ErrorText(const QString& message) { return QStringLiteral("出错：") + message; }

QString ErrorText(const std::exception& error) { return ErrorText(ErrorMessage(error)); }

QString ErrorMessage(const std::exception& error) {
  if (const auto* nimbrelle = dynamic_cast<const NimbrelleError*>(&error)) return nimbrelle->message();
  return QString::fromLocal8Bit(error.what());
}

QString WithoutErrorPrefix(const QString& message) {
  static const QString prefix = QStringLiteral("出错：");
  return message.startsWith(prefix) ? message.mid(prefix.size()) : message;
}
