/*
 * Runs the "Download Firmware" dialog: the user picks a file, which ReadFirmwareFile checks and
 * reads into file_ and whose checksum is shown; on start, the file is handed to RunFirmwareUpdate
 * with callbacks for yes/no questions and progress, and the outcome is reported. openFirmware must
 * succeed before startDownload, which refuses to run until loaded_ is set and then reads the file
 * again from path_. The update runs on the GUI thread, and showProgress keeps the window painting.
 * While busy_ is set, closing, reject and a second start are refused.
 */
#include "service/TDOWNLOAD.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>

#include "app/AppState.h"
#include "app/DialogFolders.h"
#include "service/FirmwareUpdate.h"
#include "ui_TDOWNLOAD.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";

QString ChecksumText(uint16_t checksum) {
  return QStringLiteral("%1").arg(checksum, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

TDOWNLOAD::TDOWNLOAD(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), ui_(std::make_unique<Ui::TDOWNLOAD>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  connect(ui_->BitBtn1, &QPushButton::clicked, this, &TDOWNLOAD::openFirmware);
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &TDOWNLOAD::startDownload);
}

TDOWNLOAD::~TDOWNLOAD() = default;

void TDOWNLOAD::showEvent(QShowEvent* event) {
  ui_->ProgressBar1->setValue(0);
  ui_->STATUS->clear();
  // A node set by setNodeId is used once and then reset, so later showings fall back to the link's
  // node id.
  ui_->MOD_ID->setValue(requestedNode_.value_or(state_.link.NodeId));
  requestedNode_.reset();
  QDialog::showEvent(event);
}

void TDOWNLOAD::closeEvent(QCloseEvent* event) {
  // A programming that stops halfway leaves the drive without firmware.
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TDOWNLOAD::reject() {
  if (!busy_) QDialog::reject();
}

void TDOWNLOAD::message(const QString& text, bool error) {
  state_.prompter().message(QString::fromLatin1(kCaption), text,
                            error ? PromptIcon::Error : PromptIcon::Information);
}

// A refused file clears both fields, file_ and loaded_, so a start needs a new open.
bool TDOWNLOAD::takeFile(const QString& path) {
  FirmwareFile file = ReadFirmwareFile(path);
  if (!file.valid()) {
    message(QString::fromUtf8(file.error == FirmwareFileError::TooLarge ? kFileTooLarge
                                                                        : kNotValidBinaryFile),
            true);
    ui_->Edit1->clear();
    ui_->Edit2->clear();
    loaded_ = false;
    file_ = FirmwareFile{};
    return false;
  }
  file_ = std::move(file);
  ui_->Edit2->setText(ChecksumText(file_.image.checksum()));
  return true;
}

void TDOWNLOAD::openFirmware() {
  CommSettings& settings = state_.settings;
  const QStringList entries = FirmwareFilterEntries();
  const int entry = FirmwareFilterEntryFor(state_.identity.DriveType, state_.identity.DriveSubtype);
  OpenFileOptions options;
  // The filter entry is one-based: entry 1 preselects the first item of the list.
  options.selectedFilter = entries.value(entry - 1);
  options.hideFilterPatterns = true;
  const auto path = state_.prompter().openFileName(
      QStringLiteral("Open Firmware File"),
      FolderOf(settings.firmwareFolder, sizeof settings.firmwareFolder),
      entries.join(QStringLiteral(";;")), options);
  if (!path) return;
  if (!takeFile(*path)) return;
  path_ = *path;
  ui_->Edit1->setText(path_);
  loaded_ = true;
  RememberFolder(settings.firmwareFolder, sizeof settings.firmwareFolder, path_);
}

void TDOWNLOAD::showProgress(const FlashProgress& progress) {
  if (!progress.status.isEmpty()) ui_->STATUS->setText(progress.status);
  ui_->ProgressBar1->setValue(progress.percent);
  // Needed because the update runs on this thread; without it the bar and status would not repaint
  // until the run ended.
  QCoreApplication::processEvents();
}

void TDOWNLOAD::startDownload() {
  if (busy_) return;
  if (!loaded_) {
    message(QString::fromUtf8(kLoadFirmwareFirst), true);
    return;
  }
  // The file may have changed on disk since it was opened.
  if (!takeFile(path_)) return;

  busy_ = true;
  ui_->ProgressBar1->setValue(0);
  ui_->BitBtn1->setEnabled(false);
  ui_->BitBtn2->setEnabled(false);
  // The node box is locked so the node cannot change during the run.
  ui_->MOD_ID->setEnabled(false);

  UpdateCallbacks callbacks;
  callbacks.ask = [this](const QString& question) {
    return state_.prompter().askYesNo(QString::fromLatin1(kCaption), question, PromptIcon::Warning);
  };
  callbacks.progress = [this](const FlashProgress& progress) { showProgress(progress); };
  const int node = ui_->MOD_ID->value();
  const UpdateResult result =
      RunFirmwareUpdate(state_, node, file_, QFileInfo(path_).fileName(), callbacks);

  const uint16_t checksum = file_.image.checksum();
  // A finished programming is a success; whether the restarted drive shows the file's checksum
  // is a line of its own under it, a warning when it does not.
  const auto programmed = [&](const QString& status, PromptIcon icon) {
    ui_->STATUS->setText(status);
    ui_->ProgressBar1->setValue(100);
    QString text = QString::fromUtf8(kDownloadSuccess);
    const QString verification = VerificationText(result.verification, checksum);
    if (!verification.isEmpty()) text += QStringLiteral("\n\r") + verification;
    state_.prompter().message(QString::fromLatin1(kCaption), text, icon);
  };
  const QString completed = QString::fromUtf8(kStatusCompleted);
  switch (result.outcome) {
    // The user answered no to a question, so nothing is said.
    case UpdateOutcome::Declined:
      break;
    case UpdateOutcome::NoConnection:
      message(QString::fromUtf8(kNoConnection), true);
      break;
    case UpdateOutcome::WrongTarget:
      message(QString::fromUtf8(kWrongTarget), true);
      break;
    case UpdateOutcome::Updated:
      programmed(
          QStringLiteral("%1 (checksum %2H verified)").arg(completed, ChecksumText(checksum)),
          PromptIcon::Information);
      break;
    case UpdateOutcome::Programmed:
      programmed(completed, PromptIcon::Information);
      break;
    case UpdateOutcome::NotVerified:
      programmed(QStringLiteral("%1 (not verified)").arg(completed), PromptIcon::Warning);
      break;
    case UpdateOutcome::Stopped:  // the window has no stop predicate; a stop is a failure here
    case UpdateOutcome::FlashFailed:
      ui_->STATUS->setText(QString::fromUtf8(kStatusError));
      message(QString::fromUtf8(kDownloadError), true);
      break;
  }

  // Re-enabled after every outcome, including Declined.
  ui_->BitBtn1->setEnabled(true);
  ui_->BitBtn2->setEnabled(true);
  ui_->MOD_ID->setEnabled(true);
  busy_ = false;
}

}  // namespace tessar
