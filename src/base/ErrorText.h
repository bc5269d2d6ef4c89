#pragma once
#include <QString>

class NimbrelleError;

// How a failure reads wherever the user sees it: "出错：" and the message.
QString ErrorText(const QString& message);
QString ErrorText(const NimbrelleError& error);
