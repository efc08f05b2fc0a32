/*
 * Loads the support contacts and the client program's path from the [RemoteSupport] group of an
 * INI settings file, and runs the dialog's three actions. Each contact falls back to a built-in
 * value when its setting is missing or blank. The mail and call actions build a URL and pass it to
 * the replaceable opener through OpenOrSay, together with a message naming another way to reach
 * support. Starting the client checks the file first, then passes its absolute path to the
 * replaceable starter.
 */
#include "main/TRemoteSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrlQuery>

#include "app/AppState.h"
#include "comm/CommSettings.h"
#include "ui_TRemoteSupport.h"

namespace tessar {

namespace {

constexpr char kDefaultMail[] = "support@tessar-drives.example";
constexpr char kDefaultPhone[] = "+1 555 0142";
constexpr char kDefaultSkype[] = "tessar.support";
constexpr char kClientProgram[] = "KORA_Ostrakon";

// A missing key, or one holding only blanks, gives the fallback; any other value comes back
// trimmed.
QString TextSetting(const QSettings& settings, const char* key, const QString& fallback) {
  const QString value = settings.value(key).toString().trimmed();
  return value.isEmpty() ? fallback : value;
}

}  // namespace

RemoteSupportSettings LoadRemoteSupportSettings(const QString& settingsPath) {
  QSettings settings(settingsPath, QSettings::IniFormat);
  settings.beginGroup("RemoteSupport");
  RemoteSupportSettings result;
  result.mail = TextSetting(settings, "Mail", kDefaultMail);
  result.phone = TextSetting(settings, "Phone", kDefaultPhone);
  result.skype = TextSetting(settings, "Skype", kDefaultSkype);
  // The client is installed beside this program unless the site keeps it elsewhere.
  result.program =
      TextSetting(settings, "Program",
                  QDir(QCoreApplication::applicationDirPath()).filePath(QString(kClientProgram)));
  return result;
}

QUrl SupportMailUrl(const QString& address) {
  QUrl url;
  url.setScheme("mailto");
  // The address goes in the URL's path so that the mail program fills it in as the recipient;
  // QUrlQuery encodes the subject and body.
  url.setPath(address);
  QUrlQuery query;
  query.addQueryItem("subject", "Remote Support Request");
  query.addQueryItem("body", "I need remote support.");
  url.setQuery(query);
  return url;
}

QUrl SupportCallUrl(const QString& account) {
  QUrl url;
  url.setScheme("skype");
  url.setPath(account);
  // The query is the bare word "call", so the URL reads skype:<account>?call.
  url.setQuery("call");
  return url;
}

TRemoteSupport::TRemoteSupport(AppState& state, QWidget* parent)
    : QDialog(parent),
      state_(state),
      ui_(std::make_unique<Ui::TRemoteSupport>()),
      settingsPath_(QString::fromStdString(ProgramSettingsPath())) {
  ui_->setupUi(this);
  connect(ui_->ButtonSendMail, &QPushButton::clicked, this, &TRemoteSupport::sendMail);
  connect(ui_->ButtonStartOstrakon, &QPushButton::clicked, this, &TRemoteSupport::startOstrakon);
  connect(ui_->ButtonCallSkype, &QPushButton::clicked, this, &TRemoteSupport::callBySkype);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  // Loaded here and again on every showing, so the fields are filled before the first show and
  // later edits to the file appear without a restart.
  settings_ = LoadRemoteSupportSettings(settingsPath_);
  showContacts();
}

TRemoteSupport::~TRemoteSupport() = default;

void TRemoteSupport::showEvent(QShowEvent* event) {
  settings_ = LoadRemoteSupportSettings(settingsPath_);
  showContacts();
  QDialog::showEvent(event);
}

void TRemoteSupport::showContacts() {
  ui_->EditMail->setText(settings_.mail);
  ui_->EditPhone->setText(settings_.phone);
  ui_->EditSkype->setText(settings_.skype);
}

void TRemoteSupport::sendMail() {
  OpenOrSay(openUrl_, state_.prompter(), SupportMailUrl(settings_.mail),
            QString("Cannot open the mail program! Please write to %1.").arg(settings_.mail));
}

void TRemoteSupport::startOstrakon() {
  const QFileInfo client(settings_.program);
  if (!client.exists()) {
    state_.prompter().message(
        "System Message",
        QString("The remote support program was not found: %1").arg(settings_.program),
        PromptIcon::Error);
    return;
  }
  // Started as a program of its own with its path and no arguments, never through a shell.
  if (!client.isFile() || !client.isExecutable() || !startProgram_ ||
      !startProgram_(client.absoluteFilePath(), QStringList())) {
    state_.prompter().message(
        "System Message",
        QString("The remote support program cannot be started: %1").arg(settings_.program),
        PromptIcon::Error);
    return;
  }
  // Reached only after a successful start; on either failure the dialog stays open.
  accept();
}

void TRemoteSupport::callBySkype() {
  OpenOrSay(openUrl_, state_.prompter(), SupportCallUrl(settings_.skype),
            QString("Cannot start the call! Please call %1 or write to %2.")
                .arg(settings_.phone, settings_.mail));
}

}  // namespace tessar
