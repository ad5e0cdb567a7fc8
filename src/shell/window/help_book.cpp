/*
 * Locates the folder of help pages and builds file URLs into it for the contents page, a numbered
 * context, or a named page with an optional anchor. Locate takes the first candidate folder that
 * holds the contents page, else falls back to the source folder without checking it.
 */
#include "shell/window/help_book.h"

#include <QDir>
#include <QFileInfo>

namespace rn {
namespace {
constexpr const char* kContentsPage = "index.html";
}  // namespace

THelpBook THelpBook::Locate(const QString& programFolder) {
  const QString candidates[] = {
      QDir(programFolder).absoluteFilePath(QStringLiteral(RAVENOTE_HELP_FROM_BINDIR)),
      QStringLiteral(RAVENOTE_HELP_INSTALL_DIR),
  };
  for (const QString& installed : candidates) {
    if (QFileInfo::exists(QDir(installed).filePath(kContentsPage)))
      return THelpBook(QDir::cleanPath(installed));
  }
  return THelpBook(QStringLiteral(RAVENOTE_HELP_SOURCE_DIR));
}

QUrl THelpBook::Contents() const {
  return QUrl::fromLocalFile(QDir(folder_).filePath(kContentsPage));
}

QUrl THelpBook::AtContext(int context) const {
  QUrl url = Contents();
  url.setFragment(QStringLiteral("context-%1").arg(context));
  return url;
}

QUrl THelpBook::Address(const QString& addressOrPage) const {
  const QUrl url(addressOrPage);
  if (!url.scheme().isEmpty())
    return url;
  // With no '#', indexOf gives -1 and left(-1) keeps the whole string; "tips.html#keys" becomes
  // tips.html with fragment keys.
  const qsizetype hash = addressOrPage.indexOf('#');
  QUrl page = QUrl::fromLocalFile(QDir(folder_).filePath(addressOrPage.left(hash)));
  if (hash >= 0)
    page.setFragment(addressOrPage.mid(hash + 1));
  return page;
}

QUrl THelpBook::HomePage() const {
  return Address(QStringLiteral(RAVENOTE_HOME_PAGE));
}

QUrl THelpBook::UpgradePage() const {
  return Address(QStringLiteral(RAVENOTE_UPGRADE_PAGE));
}

}  // namespace rn
