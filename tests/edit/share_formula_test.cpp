// Sharing a formula: the information file, the package and the upload,
// against nimbrelle-server and small canned servers on 127.0.0.1.
#include "base/Platform.h"
#include "edit/PostFile.h"
#include "edit/ShareFormula.h"
#include "store/ZipArchive.h"
#include "support/ShareTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace ShareTestSupport;
using TestSupport::ReadFile;
using TestSupport::WriteFile;

namespace {

QByteArray Gbk(const QString& text) {
  Platform::CodePageEncoder encoder(Platform::kGbk);
  return encoder.encode(text);
}

const QStringList kLines{QStringLiteral("//我的公式"), QString(), QStringLiteral("0|10001"),
                         QStringLiteral("50001|测试省|测试市|273|2001|0.811||8|0.711")};

// A share request over a private temporary root, so that tests never meet.
struct Share {
  QTemporaryDir temp;
  QTemporaryDir files;
  ShareData request;
  Share() {
    request.contactPhone = QStringLiteral("13800000000");
    request.memo = QStringLiteral(" 你好 ");
    request.source = QStringLiteral("测试市暴雨强度公式（2020）");
    request.customFormulaLines = kLines;
    request.tempRoot = temp.path();
  }
  QString folder() const { return temp.filePath(QStringLiteral("formula_share")); }
  QString attachment(const QString& relative, const QByteArray& bytes) const {
    const QString path = files.filePath(relative);
    WriteFile(path, bytes);
    return path;
  }
};

// The entries of the one package the server stored, by name.
QMap<QString, QByteArray> StoredEntries(const ServerProcess& server) {
  const QStringList packages = server.storedPackages();
  EXPECT_EQ(packages.size(), 1);
  QMap<QString, QByteArray> entries;
  if (packages.size() != 1) return entries;
  ZipArchive archive(packages.first());
  for (int i = 0; i < archive.entries().size(); ++i) entries.insert(archive.entries().at(i).name, archive.read(i));
  return entries;
}

QString ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const NimbrelleError& e) {
    return e.message();
  }
  return QString();
}

}  // namespace

TEST(ShareInformationFileTest, GbkLinesEachEndedByCrLf) {
  ShareData request;
  request.memo = QStringLiteral("  留 言 ");
  request.source = QString();
  request.customFormulaLines = kLines;
  const QByteArray expected =
      Gbk(QStringLiteral("手机=\r\n留言=  留 言 \r\n出处=\r\n//我的公式\r\n\r\n0|10001\r\n"
                         "50001|测试省|测试市|273|2001|0.811||8|0.711\r\n"));
  EXPECT_EQ(ShareInformationFile(request), expected);
  EXPECT_FALSE(ShareInformationFile(request).startsWith("\xEF\xBB\xBF"));

  // Nothing typed is lost to "?": text beyond GBK is written in GB18030
  // (where the system has it: Wine has not).
  if (Platform::ConverterCodePage(Platform::kGb18030) != Platform::kGb18030) return;
  request.memo = QStringLiteral("雨😀");
  const QByteArray bytes = ShareInformationFile(request);
  EXPECT_FALSE(bytes.contains('?'));
  Platform::CodePageDecoder gb18030(Platform::kGb18030);
  EXPECT_TRUE(gb18030.decode(bytes).contains(QStringLiteral("留言=雨😀\r\n")));
}

TEST(ShareInformationFileTest, PackageNamesStayInTheShareFolder) {
  const std::pair<QString, QString> cases[] = {
      {QString(), QStringLiteral(".zip")},
      {QStringLiteral("13800000000"), QStringLiteral("13800000000.zip")},
      {QStringLiteral("../../x"), QStringLiteral(".._.._x.zip")},
      {QStringLiteral("a\\b:c"), QStringLiteral("a_b_c.zip")},
      {QStringLiteral(".."), QStringLiteral("__.zip")},
  };
  for (const auto& [phone, name] : cases) EXPECT_EQ(SharePackageName(phone), name) << phone.toStdString();
}

TEST(ShareFormulaTest, SharesThePackageWithAttachmentsAndRemovesTheFolder) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running()) << server.output().toStdString();
  Share share;
  share.request.server = server.url() + u'/';
  share.request.attachments = {share.attachment(QStringLiteral("a/说明.pdf"), "%PDF-1"),
                               share.attachment(QStringLiteral("a/照片.jpg"), QByteArray(300000, 'j')),
                               share.files.filePath(QStringLiteral("gone.txt"))};
  QString shown;
  const QString reply = ShareFormula(share.request, {}, [&](const QString& r) {
    shown = r;
    EXPECT_TRUE(QFileInfo::exists(share.folder()));  // the reply is shown before the clean-up
  });
  EXPECT_EQ(reply, QStringLiteral("分享成功，谢谢！"));
  EXPECT_EQ(shown, reply);
  EXPECT_FALSE(QFileInfo::exists(share.folder()));

  const auto entries = StoredEntries(server);
  EXPECT_EQ(entries.keys(),
            (QStringList{QStringLiteral("信息.txt"), QStringLiteral("照片.jpg"), QStringLiteral("说明.pdf")}));
  EXPECT_EQ(entries.value(QStringLiteral("信息.txt")), ShareInformationFile(share.request));
  EXPECT_TRUE(
      entries.value(QStringLiteral("信息.txt")).startsWith(Gbk(QStringLiteral("手机=13800000000\r\n留言= 你好 \r\n"))));
  EXPECT_EQ(entries.value(QStringLiteral("照片.jpg")), QByteArray(300000, 'j'));
  EXPECT_TRUE(server.storedPackages().first().endsWith(QStringLiteral("/13800000000.zip")));
  const auto flags = ZipEntryFlags(ReadFile(server.storedPackages().first()));
  EXPECT_TRUE(flags.value(QStringLiteral("信息.txt")) & 0x0800);
  EXPECT_TRUE(flags.value(QStringLiteral("说明.pdf")) & 0x0800);

  EXPECT_EQ(server.terminate(), 0);  // SIGTERM ends it cleanly
  EXPECT_TRUE(server.output().contains(QStringLiteral("POST /zb_users/upload/nimbrelle/upload.php 200")));
}

TEST(ShareFormulaTest, LaterAttachmentsReplaceEarlierOnesOfTheSameName) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running());
  Share share;
  share.request.server = server.url();
  share.request.contactPhone.clear();
  share.request.attachments = {share.attachment(QStringLiteral("one/a.txt"), "first"),
                               share.attachment(QStringLiteral("two/a.txt"), "second"),
                               share.attachment(QStringLiteral("three/信息.txt"), "mine")};
  ShareFormula(share.request);
  const auto entries = StoredEntries(server);
  EXPECT_EQ(entries.keys(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("信息.txt")}));
  EXPECT_EQ(entries.value(QStringLiteral("a.txt")), QByteArray("second"));
  EXPECT_EQ(entries.value(QStringLiteral("信息.txt")), QByteArray("mine"));
  // An empty contact number: the package is ".zip", stored under a name of the server's.
  EXPECT_TRUE(server.storedPackages().first().endsWith(QStringLiteral("/share.zip")));
}

TEST(ShareFormulaTest, ALeftOverFolderIsEmptiedFirst) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server;
  ASSERT_TRUE(server.running());
  Share share;
  share.request.server = server.url();
  WriteFile(share.folder() + QStringLiteral("/old.txt"), "from a crash");
  WriteFile(share.folder() + QStringLiteral("/13800000000.zip"), "old package");
  ShareFormula(share.request);
  EXPECT_EQ(StoredEntries(server).keys(), QStringList{QStringLiteral("信息.txt")});
  EXPECT_FALSE(QFileInfo::exists(share.folder()));
}

TEST(ShareFormulaTest, TheReplyIsPassedOnUnchanged) {
  const QByteArray html = QStringLiteral("<html><body><p>谢谢分享</p>\r\n</body></html>").toUtf8();
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                      QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
  Share share;
  share.request.server = server.url();
  EXPECT_EQ(ShareFormula(share.request), QString::fromUtf8(html));
  // One multipart part "file" with the package's name and type.
  const QByteArray request = server.lastRequest();
  EXPECT_TRUE(request.startsWith("POST /zb_users/upload/nimbrelle/upload.php HTTP/1.1\r\n"));
  EXPECT_TRUE(request.contains("multipart/form-data; boundary="));
  EXPECT_TRUE(request.contains("Content-Disposition: form-data; name=\"file\"; filename=\"13800000000.zip\""));
  EXPECT_TRUE(request.contains("Content-Type: application/zip"));
}

TEST(ShareFormulaTest, RedirectsAreFollowedWithTheirCookies) {
  CannedServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\nok",
      "HTTP/1.1 303 See Other\r\nLocation: /thanks\r\nSet-Cookie: visit=1; Path=/\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  Share share;
  share.request.server = server.url();
  EXPECT_EQ(ShareFormula(share.request), QStringLiteral("ok"));
  EXPECT_EQ(server.requests(), 2);
  EXPECT_TRUE(server.lastRequest().startsWith("GET /thanks "));
  EXPECT_TRUE(server.lastRequest().contains("Cookie: visit=1"));
}

TEST(ShareFormulaTest, FailuresAreErrorsAndLeaveNoFolder) {
  Share share;
  const QByteArray page = "<html>oops</html>";
  CannedServer failing("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
                       QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  CannedServer silent{QByteArray()};
  QTcpServer hangsUp;  // accepts and closes at once
  ASSERT_TRUE(hangsUp.listen(QHostAddress::LocalHost, 0));
  QObject::connect(&hangsUp, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = hangsUp.nextPendingConnection()) s->abort();
  });
  const quint16 closed = ClosedPort();
  // In the update's words: Qt's English ("Connection refused", the server's
  // reason phrase) never reaches the user.
  const struct {
    const char* what;
    QString server;
    int timeoutMs;
    QString expected;
  } cases[] = {
      {"HTTP 500", failing.url(), 30000, QStringLiteral("服务器回应 500 服务器内部错误")},
      {"refused", QStringLiteral("http://127.0.0.1:%1").arg(closed), 30000,
       QStringLiteral("无法连接服务器（http://127.0.0.1:%1/zb_users/upload/nimbrelle/upload.php）：连接被拒绝")
           .arg(closed)},
      {"hangs up", QStringLiteral("http://127.0.0.1:%1").arg(hangsUp.serverPort()), 5000,
       QStringLiteral("：服务器断开了连接")},
      {"silent", silent.url(), 300, QStringLiteral("没有响应")},
      {"no address", QStringLiteral("nowhere"), 30000,
       QStringLiteral("服务器地址“nowhere/zb_users/upload/nimbrelle/upload.php”无效")},
  };
  static const QRegularExpression english(QStringLiteral("[A-Za-z]{4,}"));
  for (const auto& c : cases) {
    share.request.server = c.server;
    PostOptions options;
    options.noProgressTimeoutMs = c.timeoutMs;
    bool shown = false;
    const QString error = ErrorOf([&] { ShareFormula(share.request, options, [&](const QString&) { shown = true; }); });
    // Under Wine the tool's socket now and then does not hear the server hang
    // up the second time (the request is tried twice); the tool then says the
    // server did not respond, as it says whenever that happens.
    const bool missedUnderWine = TestSupport::UnderWine() && QLatin1String(c.what) == QLatin1String("hangs up") &&
                                 error.contains(QStringLiteral("没有响应"));
    EXPECT_TRUE(error.contains(c.expected) || missedUnderWine) << c.what << ": " << error.toStdString();
    QString withoutAddress = error;
    withoutAddress.remove(QRegularExpression(QStringLiteral("（[^）]*）|“[^”]*”")));
    EXPECT_FALSE(withoutAddress.contains(english)) << c.what << ": " << error.toStdString();
    EXPECT_FALSE(shown) << c.what;
    EXPECT_FALSE(QFileInfo::exists(share.folder())) << c.what;
  }
}

TEST(ShareFormulaTest, RefusalsOfOurServerSayWhyAndStoreNothing) {
  SKIP_WITHOUT_SERVER_PROGRAM();
  ServerProcess server({QStringLiteral("--max-upload"), QStringLiteral("2000")});
  ASSERT_TRUE(server.running());
  Share share;
  share.request.server = server.url();
  // Incompressible enough to stay over the limit once deflated.
  QByteArray noise(50000, '\0');
  quint32 x = 12345;
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  share.request.attachments = {share.attachment(QStringLiteral("noise.bin"), noise)};
  const QString error = ErrorOf([&] { ShareFormula(share.request); });
  EXPECT_TRUE(error.contains(QStringLiteral("太大")) || error.contains(QStringLiteral("无法连接服务器")))
      << error.toStdString();
  EXPECT_TRUE(server.storedPackages().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(share.folder()));
}

// A monitor that cancels as soon as the request is on its way.
class CancellingMonitor : public UploadMonitor {
 public:
  void started(const std::function<void()>& cancel) override { cancel(); }
  void progress(qint64, qint64) override {}
  void finished() override { ended = true; }
  bool ended = false;
};

TEST(ShareFormulaTest, ACancelledShareIsReportedAsCancelled) {
  CannedServer silent{QByteArray()};
  Share share;
  share.request.server = silent.url();
  CancellingMonitor monitor;
  PostOptions options;
  options.monitor = &monitor;
  EXPECT_THROW(ShareFormula(share.request, options), UploadCancelled);
  EXPECT_TRUE(monitor.ended);
  EXPECT_FALSE(QFileInfo::exists(share.folder()));
}

#ifdef Q_OS_UNIX
TEST(ShareFormulaTest, TheDefaultFolderIsPrivateToTheUser) {
  const QString root = ShareTempRoot();
  EXPECT_TRUE(root.startsWith(QDir::tempPath()));
  const QFile::Permissions others =
      QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(QFileInfo(root).permissions() & others, QFile::Permissions());
  EXPECT_FALSE(QFileInfo(root).isSymLink());
}
#endif

TEST(PostFileTest, AnEmptyPathSendsNothing) {
  CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(PostFile(QString(), server.url()), QString());
  EXPECT_EQ(server.requests(), 0);
}
