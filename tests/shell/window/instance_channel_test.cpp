// A second start's channel to the running copy, and where the help book and
// the maker's pages are found.
#include "shell/window/instance_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "fakes.h"
#include "shell/window/help_book.h"

namespace rn {
namespace {

// Runs `client` on a thread of its own while this thread, the window's,
// delivers events; the limit only keeps a broken build from hanging.
template <class Client>
void WhileServing(Client client) {
  // The flag is atomic because the client thread sets it while this thread reads it in the loop
  // below.
  std::atomic<bool> done{false};
  // The client runs on its own thread because its waits block, and the server answers only while
  // this thread processes events; calling it here would leave the server unable to reply.
  std::thread thread([&] {
    client();
    done = true;
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each pass delivers events for at most 10 ms and then checks the flag again, so the loop ends
  // soon after the client returns.
  while (!done && std::chrono::steady_clock::now() < giveUp)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Joining keeps the locals that the client lambda captures by reference alive until it has
  // finished with them.
  thread.join();
}

// Each request must be handled exactly once, in order, and the socket must be readable and
// writable by its owner only.
TEST(InstanceChannel, EachRequestReachesTheRunningCopyOnce) {
  test::TempFolder folder;
  std::vector<TInstanceRequest> handled;
  TInstanceServer server(QString::fromStdString(folder.Path().string()),
                         [&](TInstanceRequest request) { handled.push_back(request); });
  QString error;
  ASSERT_TRUE(server.Listen(&error)) << error.toStdString();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(server.SocketPath()).constData(), &info), 0);
  // Masking with 0777 drops the file-type bits, so 0600 means owner read and write with nothing
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The last handled entry is checked after each request, and the size check after the loop shows
  // that neither request was delivered twice.
  for (TInstanceRequest request : {TInstanceRequest::Show, TInstanceRequest::OpenWizard}) {
    bool answered = false;
    WhileServing(
        [&] { answered = AskRunningCopy(server.SocketPath().section('/', 0, -2), request, 5000); });
    EXPECT_TRUE(answered);
    ASSERT_FALSE(handled.empty());
    EXPECT_EQ(handled.back(), request);
  }
  EXPECT_EQ(handled.size(), 2u);
}

// These requests are an unknown word, a known word with trailing text, a known word plus extra
// letters, and 200 bytes with no newline.
TEST(InstanceChannel, AnythingButAKnownRequestIsIgnored) {
  test::TempFolder folder;
  int shown = 0;
  TInstanceServer server(QString::fromStdString(folder.Path().string()),
                         [&](TInstanceRequest) { ++shown; });
  QString error;
  ASSERT_TRUE(server.Listen(&error));
  for (const QByteArray& request : {QByteArray("hide\n"), QByteArray("show now\n"),
                                    QByteArray("wizards\n"), QByteArray(200, 'x')}) {
    WhileServing([&] {
      // A raw socket sends bytes that AskRunningCopy would never send.
      QLocalSocket socket;
      socket.connectToServer(server.SocketPath());
      ASSERT_TRUE(socket.waitForConnected(5000));
      socket.write(request);
      socket.waitForBytesWritten(5000);
      // The server hangs up without an answer.
      while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(5000)) {
      }
      // The reply is drained until the server closes or stays silent for 5 s, so readAll sees
      // everything that was sent.
      EXPECT_FALSE(socket.readAll().contains("ok"));
    });
  }
  // The handler must not run for any of them.
  EXPECT_EQ(shown, 0);
}

// With no server the ask fails within its limit, and a plain file under the socket's name must not
// stop Listen from taking its place.
TEST(InstanceChannel, NoRunningCopyNoAnswerAndALeftoverSocketIsReplaced) {
  test::TempFolder folder;
  const QString path = QString::fromStdString(folder.Path().string());
  EXPECT_FALSE(AskRunningCopy(path, TInstanceRequest::Show, 1000)) << "nothing listens";
  std::ofstream(folder / kInstanceSocketName) << "left by a copy that died";
  EXPECT_FALSE(AskRunningCopy(path, TInstanceRequest::OpenWizard, 1000));
  int shown = 0;
  TInstanceServer server(path, [&](TInstanceRequest) { ++shown; });
  QString error;
  EXPECT_TRUE(server.Listen(&error)) << error.toStdString();
  bool answered = false;
  WhileServing([&] { answered = AskRunningCopy(path, TInstanceRequest::Show, 5000); });
  EXPECT_TRUE(answered);
}

// Relative addresses resolve against the book's folder and keep their fragments, absolute URLs
// pass through unchanged, and a context number becomes a "#context-N" fragment on index.html.
TEST(HelpBook, PagesContextsAndTheMakersAddresses) {
  const THelpBook book("/usr/share/ravenote/help");
  EXPECT_EQ(book.Contents(), QUrl("file:///usr/share/ravenote/help/index.html"));
  EXPECT_EQ(book.AtContext(25), QUrl("file:///usr/share/ravenote/help/index.html#context-25"));
  EXPECT_EQ(book.AtContext(9999), QUrl("file:///usr/share/ravenote/help/index.html#context-9999"));
  struct Case {
    const char* address;
    const char* url;
  } cases[] = {
      {"about.html", "file:///usr/share/ravenote/help/about.html"},
      {"release-notes.html#1.1.0", "file:///usr/share/ravenote/help/release-notes.html#1.1.0"},
      {"https://example.org/ravenote/", "https://example.org/ravenote/"},
      {"file:///opt/notes.html", "file:///opt/notes.html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(book.Address(c.address), QUrl(c.url)) << c.address;
  // The home and upgrade pages go through Address, so the same resolution rule applies to whatever
  // the build sets.
  EXPECT_EQ(book.HomePage(), book.Address(RAVENOTE_HOME_PAGE));
  EXPECT_EQ(book.UpgradePage(), book.Address(RAVENOTE_UPGRADE_PAGE));
}

// Locate looks beside the program first, then in the build's install folder, then in the source
// tree.
TEST(HelpBook, TheInstalledBookBesideTheProgramElseTheSourceTreesOwn) {
  test::TempFolder prefix;
  std::filesystem::create_directories(prefix / "bin");
  const QString bin = QString::fromStdString((prefix / "bin").string());
  // Without a book beside it, the program takes the one installed where this
  // build installs, else the source tree's.
  const bool installedHere = QFile::exists(RAVENOTE_HELP_INSTALL_DIR "/index.html");
  EXPECT_EQ(THelpBook::Locate(bin).Folder(),
            installedHere ? RAVENOTE_HELP_INSTALL_DIR : RAVENOTE_HELP_SOURCE_DIR);
  EXPECT_TRUE(QFile::exists(THelpBook::Locate(bin).Contents().toLocalFile()));

  // lexically_normal folds any ".." parts of the relative path, so the result compares equal to
  // the folder Locate reports.
  const auto installed = (prefix / "bin" / RAVENOTE_HELP_FROM_BINDIR).lexically_normal();
  std::filesystem::create_directories(installed);
  // For Locate, an index.html in the folder is enough to count as a book.
  std::ofstream(installed / "index.html") << "<title>Contents</title>";
  // A book beside the program now takes precedence over both other places.
  EXPECT_EQ(THelpBook::Locate(bin).Folder().toStdString(), installed.string());
}

}  // namespace
}  // namespace rn
