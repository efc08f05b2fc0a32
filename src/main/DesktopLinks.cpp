/*
 * Supplies the desktop forms of the link opener and the program starter, and OpenOrSay, which
 * shows an error message whenever opening fails.
 */
#include "main/DesktopLinks.h"

#include <QDesktopServices>
#include <QProcess>

#include "ui/Prompter.h"

namespace tessar {

UrlOpener DesktopUrlOpener() {
  return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

ProgramStarter DetachedProgramStarter() {
  return [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
}

bool OpenOrSay(const UrlOpener& opener, Prompter& prompter, const QUrl& url,
               const QString& failureText) {
  // An empty opener counts as a failure and gets the message too.
  if (opener && opener(url)) return true;
  prompter.message("System Message", failureText, PromptIcon::Error);
  return false;
}

}  // namespace tessar
