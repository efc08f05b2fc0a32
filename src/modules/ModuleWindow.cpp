/*
 * Base dialog shared by the module windows. wire() finds the progress bars and buttons by name and
 * connects them. The Read and update paths both show their results through showReading, which
 * writes a ModuleReading's fields, visibility and status colour into the controls with those
 * names. runUpdate ties the update routine to the window through hooks: questions go to the
 * prompter, readings to the fields, progress to the bar. The busy hook disables the buttons and
 * emits pollingPaused. busy_ blocks read, a second update, reject and close.
 */
#include "modules/ModuleWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/AppState.h"
#include "service/FirmwareUpdate.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
constexpr char kRequest[] = "System Request";

}  // namespace

ModuleWindow::ModuleWindow(AppState& state, ModuleKind kind, QWidget* parent)
    : QDialog(parent), state_(state), kind_(kind) {
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Modal, so the rest of the program takes no input while the window is open.
  setModal(true);
}

ModuleWindow::~ModuleWindow() = default;

QLineEdit* ModuleWindow::edit(const char* name) const {
  // Gives nothing when the form has no line edit of that name.
  return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void ModuleWindow::wire() {
  const auto button = [this](const char* name) {
    return findChild<QPushButton*>(QString::fromLatin1(name));
  };
  // Each bar keeps its update button. The boot bar's pieces may be absent in a window without boot
  // controls.
  firmwareBar_ = {findChild<QProgressBar*>("ProgressBar1"), findChild<QLabel*>("STATUS"),
                  findChild<QLabel*>("Label8"), button("BitBtn1")};
  bootBar_ = {findChild<QProgressBar*>("ProgressBar2"), findChild<QLabel*>("STATUS_BOOT"),
              findChild<QLabel*>("TIME_BOOT"), button("BitBtn5")};
  connect(button("BitBtn4"), &QPushButton::clicked, this, &ModuleWindow::read);
  connect(button("BitBtn2"), &QPushButton::clicked, this, &ModuleWindow::openFirmware);
  connect(button("BitBtn1"), &QPushButton::clicked, this, &ModuleWindow::updateFirmware);
  // Open Boot and Update Boot are connected only when the form has those buttons.
  if (QPushButton* open = button("BitBtn3"))
    connect(open, &QPushButton::clicked, this, &ModuleWindow::openBoot);
  if (bootBar_.button != nullptr)
    connect(bootBar_.button, &QPushButton::clicked, this, &ModuleWindow::updateBoot);
}

void ModuleWindow::message(const QString& text, PromptIcon icon) {
  state_.prompter().message(QString::fromLatin1(kCaption), text, icon);
}

bool ModuleWindow::confirm(const QString& question) {
  return state_.prompter().askYesNo(QString::fromLatin1(kRequest), question, PromptIcon::Warning);
}

void ModuleWindow::showReading(const ModuleReading& reading) {
  // Kept for lastReading; readCompleted_ follows whether this reading completed.
  reading_ = reading;
  readCompleted_ = reading.completed;
  for (const auto& [name, text] : reading.fields) {
    // Fields are written in the order read; a name the form lacks is skipped.
    if (QLineEdit* field = findChild<QLineEdit*>(name)) field->setText(text);
  }
  for (const auto& [name, visible] : reading.visibility) {
    if (QWidget* control = findChild<QWidget*>(name)) control->setVisible(visible);
  }
  // Without a statusFault value the colour stays as it was. Both palette groups are set, so the
  // colour also holds while the window is inactive.
  if (reading.statusFault) {
    QLineEdit* status = edit(kind_ == ModuleKind::Profibus ? "ZAD_STATUS" : "ETH_STATUS");
    if (status != nullptr) {
      QPalette palette = status->palette();
      const QColor colour = *reading.statusFault ? Qt::red : Qt::black;
      palette.setColor(QPalette::Active, QPalette::Text, colour);
      palette.setColor(QPalette::Inactive, QPalette::Text, colour);
      status->setPalette(palette);
    }
  }
  if (!reading.completed) message(reading.error, PromptIcon::Error);
}

void ModuleWindow::read() {
  if (busy_) return;
  readCompleted_ = false;
  showReading(ReadModule(state_.master, kind_));
}

void ModuleWindow::openFirmware() {
  QLineEdit* name = edit("FIRM_NAME");
  // Cleared first, so a cancelled or refused Open leaves no file selected, and runUpdate then asks
  // for one.
  name->clear();
  edit("N_FW_CK")->setText(QStringLiteral("0000H"));
  OpenFileOptions options;
  options.selectedFilter = selectedFirmwareFilter();
  const auto path = state_.prompter().openFileName(QStringLiteral("Open Firmware"), QString(),
                                                   firmwareFilter(), options);
  if (!path) return;
  const ModuleFirmwareFile file = ReadModuleFirmwareFile(*path);
  if (!file.valid || !FirmwareTagFits(kind_, file.tag)) {
    message(NotValidFirmwareText(kind_), PromptIcon::Error);
    return;
  }
  edit("N_FW_CK")->setText(ChecksumText(file.checksum));
  // The path is stored only once the file has passed the same check the update makes.
  name->setText(*path);
}

void ModuleWindow::openBoot() {
  QLineEdit* name = edit("BOOT_NAME");
  name->clear();
  edit("N_BOOT_VER")->setText(QStringLiteral("V00r00"));
  const auto path =
      state_.prompter().openFileName(QStringLiteral("Open Boot"), QString(), bootFilter());
  if (!path) return;
  const ModuleBootFile file = ReadModuleBootFile(*path);
  if (!file.valid) {
    message(QString::fromLatin1(kNotValidBoot), PromptIcon::Error);
    return;
  }
  edit("N_BOOT_VER")->setText(BootFileVersionText(file.version));
  name->setText(*path);
}

void ModuleWindow::updateFirmware() {
  runUpdate(false);
}

void ModuleWindow::updateBoot() {
  runUpdate(true);
}

void ModuleWindow::setBusy(bool busy, const Bar& bar) {
  busy_ = busy;
  // The progress is reset only at the start; at the end the bar keeps its last value.
  if (busy) bar.progress->setValue(0);
  // The window keeps painting its fields and progress, but no button takes a click meanwhile.
  for (QPushButton* button : findChildren<QPushButton*>())
    button->setEnabled(!busy);
  emit pollingPaused(busy);
}

void ModuleWindow::runUpdate(bool boot) {
  if (busy_) return;
  // The hooks below capture bar by reference; they are called only within this call.
  const Bar& bar = boot ? bootBar_ : firmwareBar_;
  // The text of the field is used as it stands, including a name typed by hand.
  const QString path = edit(boot ? "BOOT_NAME" : "FIRM_NAME")->text();
  if (path.isEmpty()) {
    message(boot ? QStringLiteral("Select the boot file to download!")
                 : QStringLiteral("Select the firmware file to download!"),
            PromptIcon::Error);
    return;
  }
  // The file is checked again (it may have changed since it was opened), the same check the
  // update then makes before it asks.
  if (boot) {
    const ModuleBootFile file = ReadModuleBootFile(path);
    // The shown value is refreshed only for a valid file. An invalid one keeps the old text, and
    // the update then refuses it with its own message.
    if (file.valid) edit("N_BOOT_VER")->setText(BootFileVersionText(file.version));
  } else {
    const ModuleFirmwareFile file = ReadModuleFirmwareFile(path);
    if (file.valid && FirmwareTagFits(kind_, file.tag))
      edit("N_FW_CK")->setText(ChecksumText(file.checksum));
  }

  ModuleUpdateHooks hooks;
  hooks.pumpEvents = true;
  hooks.ask = [this](const QString& question) { return confirm(question); };
  hooks.reading = [this](const ModuleReading& reading) { showReading(reading); };
  hooks.busy = [this, &bar](bool busy) { setBusy(busy, bar); };
  hooks.status = [&bar](const QString& status) {
    bar.status->setText(status);
    // Lets the label paint while the routine waits for the module's reset.
    QCoreApplication::processEvents();
  };
  hooks.progress = [&bar](const ModuleFlashProgress& progress) {
    if (!progress.status.isEmpty()) bar.status->setText(progress.status);
    // The status label changes only when the programming reports a non-empty status text.
    bar.progress->setValue(progress.percent);
    bar.time->setText(ElapsedText(progress.elapsedSeconds));
    QCoreApplication::processEvents();
  };
  hooks.stop = stop_;
  // Cleared for the update; a reading shown through the hooks sets it again.
  readCompleted_ = false;
  const ModuleUpdateResult result =
      boot ? RunModuleBootUpdate(state_.master, state_.delays, kind_, path, hooks, options_)
           : RunModuleFirmwareUpdate(state_.master, state_.delays, kind_, path, hooks, options_);
  if (busy_) setBusy(false, bar);

  switch (result.outcome) {
    case ModuleUpdateOutcome::Declined:
    case ModuleUpdateOutcome::ReadFailed:  // the Read said why
      break;
    case ModuleUpdateOutcome::NotValidFile:
    case ModuleUpdateOutcome::Refused:
      message(result.message, PromptIcon::Error);
      break;
    case ModuleUpdateOutcome::Updated:
      bar.status->setText(QString::fromLatin1(kStatusUpdateDone));
      message(result.message, PromptIcon::Information);
      break;
    case ModuleUpdateOutcome::NotVerified:
    // Programming succeeded but was not confirmed, so the user gets a warning rather than an
    // error.
    case ModuleUpdateOutcome::NoAnswer:
      bar.status->setText(QString::fromLatin1(kStatusNotVerified));
      message(result.message, PromptIcon::Warning);
      break;
    case ModuleUpdateOutcome::FlashFailed:
      bar.status->setText(QString::fromUtf8(kStatusError));
      message(result.message, PromptIcon::Error);
      break;
    case ModuleUpdateOutcome::Stopped:
      // The module is left in its boot loader; the message tells the user to program it again.
      bar.status->setText(QString::fromLatin1(kStatusStopped));
      message(result.message, PromptIcon::Error);
      break;
  }
}

void ModuleWindow::reject() {
  // Closing halfway through a programming would leave the module without its image.
  if (!busy_) QDialog::reject();
}

void ModuleWindow::closeEvent(QCloseEvent* event) {
  // Covers the title-bar close as well; reject covers Escape.
  if (busy_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace tessar
