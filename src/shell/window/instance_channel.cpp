/*
 * Carries one-line requests from a second start to the running copy over a local socket in the
 * program folder. The server answers ok to a known line and then calls the handler; any other line
 * just gets the connection closed. AskRunningCopy sends the request's line and succeeds only on an
 * exact ok line, giving up when any wait exceeds timeoutMs.
 */
#include "shell/window/instance_channel.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>

namespace rn {
namespace {

// Each request is one line; the answer to a request carried out is one line.
struct TRequestLine {
  TInstanceRequest Request;
  const char* Line;
};
constexpr TRequestLine kRequestLines[] = {
    {TInstanceRequest::Show, "show\n"},
    {TInstanceRequest::OpenWizard, "wizard\n"},
};
constexpr char kDoneAnswer[] = "ok\n";
// A request is one short line; a client that sends more is cut off.
constexpr qint64 kMaxRequest = 64;

const char* LineOf(TInstanceRequest request) {
  for (const TRequestLine& known : kRequestLines) {
    if (known.Request == request)
      return known.Line;
  }
  // An unknown request sends an empty line, which the server never answers with ok.
  return "";
}

}  // namespace

TInstanceServer::TInstanceServer(QString programFolder,
                                 std::function<void(TInstanceRequest)> handle)
    : folder_(std::move(programFolder)), handle_(std::move(handle)) {
  setObjectName("InstanceServer");
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* client = server_.nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, this, [this, client] { Answer(client); });
    }
  });
}

QString TInstanceServer::SocketPath() const {
  return QDir(folder_).filePath(kInstanceSocketName);
}

bool TInstanceServer::Listen(QString* error) {
  const QString path = SocketPath();
  // listen fails on a path already in use, so a socket left by a copy that died is removed first.
  QLocalServer::removeServer(path);
  if (!server_.listen(path)) {
    *error = server_.errorString();
    return false;
  }
  ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
  return true;
}

void TInstanceServer::Answer(QLocalSocket* client) {
  // Until a whole line has arrived this waits for the next readyRead; a client holding more than
  // kMaxRequest bytes without a newline is dropped.
  if (!client->canReadLine()) {
    if (client->bytesAvailable() > kMaxRequest)
      client->disconnectFromServer();
    return;
  }
  const QByteArray line = client->readLine(kMaxRequest);
  for (const TRequestLine& known : kRequestLines) {
    if (line != known.Line)
      continue;
    // The answer is flushed before the handler runs, so the asking copy has its ok however long
    // the handler takes.
    client->write(kDoneAnswer);
    client->flush();
    if (handle_)
      handle_(known.Request);
    break;
  }
  client->disconnectFromServer();
}

bool AskRunningCopy(const QString& programFolder, TInstanceRequest request, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QDir(programFolder).filePath(kInstanceSocketName));
  if (!socket.waitForConnected(timeoutMs))
    return false;
  socket.write(LineOf(request));
  if (!socket.waitForBytesWritten(timeoutMs))
    return false;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(timeoutMs))
      return false;
  }
  return socket.readLine(kMaxRequest) == kDoneAnswer;
}

}  // namespace rn
