#pragma once
#include <QString>
#include <exception>
#include <system_error>

class QFileDevice;
class QNetworkReply;

// How a failure reads wherever the user sees it: "出错：" and the message.
QString ErrorText(const QString& message);
QString ErrorText(const std::exception& error);

// The texts of the system's failures in the program's own words. Qt's texts
// are English (its translations are not loaded everywhere, and not at all in
// the command-line tool), and some failures come with none at all: a disk
// that fills up during a write reads "Unknown error".

enum class FileAccess { Read, Write };
// Why an operation on `file` failed: told from the kind of failure Qt
// reports and, where that says little, from the file and its folder.
QString FileErrorText(const QFileDevice& file, FileAccess access);

// Why an operation of the file system failed (a rename, a removal), from
// its error code, errno or Windows' alike.
QString SystemErrorText(const std::error_code& error);

// The message of any exception: a NimbrelleError's own; for others, what
// went wrong in Chinese (memory, or an internal error with its code).
QString ExceptionText(const std::exception& error);

// Why a finished request failed, or an empty text when it did not: a status
// outside 2xx, or the connection. Names the server's address (without user
// or query).
QString NetworkErrorText(const QNetworkReply& reply);

// A message that follows a colon of its own ("P=5年，t=150分钟：…") without
// the "出错：" it may begin with.
QString WithoutErrorPrefix(const QString& message);
