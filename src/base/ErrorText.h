#pragma once
#include <QString>
#include <exception>

// How a failure reads wherever the user sees it: "出错：" and the message.
QString ErrorText(const QString& message);
QString ErrorText(const std::exception& error);

// The message of a failure without "出错：": a NimbrelleError's own text, any
// other exception's what() in the system's encoding.
QString ErrorMessage(const std::exception& error);

// A message that follows a colon of its own ("P=5年，t=150分钟：…") without
// the "出错：" it may begin with.
QString WithoutErrorPrefix(const QString& message);
