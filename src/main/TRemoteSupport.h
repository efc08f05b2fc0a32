// "Remote Support": how to reach the maker's support to arrange a remote session, and the
// ways to do it from here: a mail, the remote-support client, a call.
#pragma once

#include <QDialog>
#include <QUrl>
#include <memory>

#include "main/DesktopLinks.h"

namespace Ui {
class TRemoteSupport;
}

namespace tessar {

class AppState;

// The support contacts and the client program, from the [RemoteSupport] group of the
// program's settings file; a site may set its own.
struct RemoteSupportSettings {
  QString mail;
  QString phone;
  QString skype;
  QString program;
};

RemoteSupportSettings LoadRemoteSupportSettings(const QString& settingsPath);
// The new mail to support that "Send Mail" opens.
QUrl SupportMailUrl(const QString& address);
// The call that "Call by Skype" asks for.
QUrl SupportCallUrl(const QString& account);

class TRemoteSupport : public QDialog {
  Q_OBJECT

 public:
  explicit TRemoteSupport(AppState& state, QWidget* parent = nullptr);
  ~TRemoteSupport() override;

  void setSettingsPath(QString path) { settingsPath_ = std::move(path); }
  void setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }
  void setProgramStarter(ProgramStarter starter) { startProgram_ = std::move(starter); }

  void sendMail();
  // Starts the client and closes the window; says why when it cannot.
  void startOstrakon();
  void callBySkype();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showContacts();

  AppState& state_;
  std::unique_ptr<Ui::TRemoteSupport> ui_;
  QString settingsPath_;
  RemoteSupportSettings settings_;
  UrlOpener openUrl_ = DesktopUrlOpener();
  ProgramStarter startProgram_ = DetachedProgramStarter();
};

}  // namespace tessar
