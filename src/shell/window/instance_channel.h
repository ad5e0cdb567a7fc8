// A second start on the same profile: the folder lock says that a copy runs;
// this channel, a local socket in the program folder that only the user can
// reach, asks that copy to bring its window forward, or to open its wizard
// (`ravenote --wizard` beside a running copy, whose settings are the ones
// that count: it saves them whenever its window hides).
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

class QLocalSocket;

namespace rn {

inline constexpr const char* kInstanceSocketName = "RAVENOTE.SOCK";

// What a second start asks of the running copy.
enum class TInstanceRequest { Show, OpenWizard };

// The running copy's end of the channel.
class TInstanceServer final : public QObject {
 public:
  // `handle` runs on the window thread for each request.
  TInstanceServer(QString programFolder, std::function<void(TInstanceRequest)> handle);
  // Listens; the caller holds the folder lock, so a socket left by a copy
  // that died is removed first. False with `error` set when it cannot.
  bool Listen(QString* error);
  QString SocketPath() const;

 private:
  void Answer(QLocalSocket* client);

  QString folder_;
  std::function<void(TInstanceRequest)> handle_;
  QLocalServer server_;
};

// The second copy's end: asks the running copy for `request` and waits up to
// `timeoutMs` for its answer; true when it answered.
bool AskRunningCopy(const QString& programFolder, TInstanceRequest request, int timeoutMs);

}  // namespace rn
