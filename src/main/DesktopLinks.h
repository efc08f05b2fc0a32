// How the Help windows hand things to the desktop: a web page or a mail to the default
// browser or mail program, a call to the chat program, the remote-support client started as
// a program of its own. Each window holds these as replaceable functions, so that a test
// checks what would have been opened and never opens it.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace tessar {

class Prompter;

// Opens a link with the desktop's program for it; false when nothing could open it.
using UrlOpener = std::function<bool(const QUrl& url)>;
// Starts `program` with `arguments` as a process of its own, never through a shell; false
// when it could not be started.
using ProgramStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

UrlOpener DesktopUrlOpener();
ProgramStarter DetachedProgramStarter();

// Opens `url`; when nothing opens it the user is told so, with `failureText`.
bool OpenOrSay(const UrlOpener& opener, Prompter& prompter, const QUrl& url,
               const QString& failureText);

}  // namespace tessar
