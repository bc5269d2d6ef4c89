#pragma once
#include "edit/PostFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// What one share sends: the dialog's sharing area, the contact number of the
// settings and the custom formula file as it is after the save.
struct ShareData {
  QString contactPhone;            // "手机" of the settings; may be empty
  QString memo;                    // as typed, not trimmed
  QString source;                  // as typed, not trimmed
  QStringList attachments;         // full paths, in list order
  QStringList customFormulaLines;  // every line of the custom formula file
  QString server;                  // scheme and host of the maker's server
  QString tempRoot;                // where "formula_share" is made; empty: ShareTempRoot()
};

// One sentence for the dialog's sharing area: what leaves the computer.
extern const QString kSharePrivacyNotice;

// The path of the upload on the maker's server.
extern const QString kShareUploadPath;  // "/zb_users/upload/nimbrelle/upload.php"

// The information file "信息.txt": "手机=", "留言=", "出处=" and every custom
// formula line, each followed by CR LF, in GBK without a mark. Text GBK
// cannot hold is written in GB18030, GBK's superset, instead of as "?".
QByteArray ShareInformationFile(const ShareData& request);

// The package's file name: the contact number and ".zip". Characters that
// cannot stand in a file name (path separators, ":*?\"<>|", control
// characters) become "_", so the number can never lead out of the folder.
QString SharePackageName(const QString& contactPhone);

// The temporary folder the share folder is made in. Where the system's
// temporary folder is shared by all users, a private folder of this user's
// inside it (created on demand, mode 0700), so that nobody else can plant
// or read the share folder.
QString ShareTempRoot();

// Builds the package in "formula_share" (removed first when left over),
// posts it to the server's upload address and passes the reply, unchanged,
// to `showReply` (when given), then removes the folder, whatever happened.
// Returns the reply. Every failure is a NimbrelleError (UploadCancelled when
// the user cancelled); the first one is passed on after the clean-up.
QString ShareFormula(const ShareData& request, const PostOptions& options = {},
                     const std::function<void(const QString& reply)>& showReply = {});
