#pragma once
#include <QString>
#include <stdexcept>

// Every failure of the system travels as this exception. Its message is the
// text the user sees after "出错：", in the system's own words.
class NimbrelleError : public std::runtime_error {
 public:
  explicit NimbrelleError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const noexcept { return message_; }

 private:
  QString message_;
};
