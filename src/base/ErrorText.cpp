#include "base/ErrorText.h"

#include "base/NimbrelleError.h"

QString ErrorText(const QString& message) { return QStringLiteral("出错：") + message; }

QString ErrorText(const NimbrelleError& error) { return ErrorText(error.message()); }
