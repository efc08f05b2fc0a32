/*
 * Window for a separate EtherCAT or Modbus TCP module, or for a drive's integrated EtherCAT, built
 * on ModuleWindow with the Ethernet kind. It supplies the firmware file filters and, when shown,
 * hides the firmware and boot groups for integrated drives. It also handles the station alias
 * change and two E²PROM restores: one needs a guard kept in the settings file, the other needs
 * none.
 */
#include "modules/TFormETH.h"

#include "app/AppState.h"
#include "modules/ModuleSettings.h"
#include "objects/TypedNumber.h"
#include "ui/ScaleForDpi.h"
#include "ui_TFormETH.h"

namespace tessar {

namespace {

const QStringList& FirmwareFilters() {
  // The order matters, because selectedFirmwareFilter picks entries by index.
  static const QStringList filters = {QStringLiteral("DAV Firmware Files (DAV*.qfw)"),
                                      QStringLiteral("WQF Firmware Files (WQF*.qfw)"),
                                      QStringLiteral("UQM Firmware Files (UQM*.qfw)")};
  return filters;
}

}  // namespace

TFormETH::TFormETH(AppState& state, QString settingsPath, QWidget* parent)
    : ModuleWindow(state, ModuleKind::Ethernet, parent),
      settingsPath_(std::move(settingsPath)),
      ui_(std::make_unique<Ui::TFormETH>()) {
  ui_->setupUi(this);
  wire();
  // The integrated-EtherCAT restore button and the TCP group start hidden.
  ui_->EE_DEFAULT_NEW->hide();
  ui_->GroupBoxTCP->hide();
  connect(ui_->CHANGE_ALIAS, &QPushButton::clicked, this, &TFormETH::changeAlias);
  connect(ui_->EE_DEFAULT, &QPushButton::clicked, this, &TFormETH::eeDefaults);
  connect(ui_->EE_DEFAULT_NEW, &QPushButton::clicked, this, &TFormETH::eeDefaultsNew);
}

TFormETH::~TFormETH() = default;

QString TFormETH::firmwareFilter() const {
  return FirmwareFilters().join(QStringLiteral(";;"));
}

QString TFormETH::selectedFirmwareFilter() const {
  // Drive types 56, 64 and 76 preselect the second filter, 71 the third, and any other the first.
  switch (state_.identity.DriveType) {
    case 56:
    case 64:
    case 76:
      return FirmwareFilters()[1];
    case 71:
      return FirmwareFilters()[2];
    default:
      return FirmwareFilters()[0];
  }
}

void TFormETH::showEvent(QShowEvent* event) {
  // A drive with integrated EtherCAT takes its module's firmware from elsewhere.
  const bool integrated = state_.identity.DriveType == 70 || state_.identity.DriveType == 74;
  ui_->GroupFirmware->setVisible(!integrated);
  ui_->GroupBoot->setVisible(!integrated);
  setMinimumHeight(ScaleForDpi(integrated ? 189 : 383));
  ModuleWindow::showEvent(event);
}

void TFormETH::changeAlias() {
  if (!confirm(QString::fromLatin1(kAliasQuestion))) return;
  // Reading the alias first checks that the module answers before the user is asked for a value.
  if (!ReadStationAlias(state_.master)) {
    message(QString::fromLatin1(kAliasUnreadable), PromptIcon::Error);
    return;
  }
  const QString shown = ui_->ETH_STATION_ALIAS->text();
  const auto text = state_.prompter().inputText(QStringLiteral("Update Value"),
                                                QStringLiteral("Insert New Station Alias"), shown);
  // If the prompt gives no text, the alias shown in the window is parsed and stored instead.
  const TypedNumber alias = ParseTypedNumber(
      text.value_or(shown).toStdString(), RegisterField("station alias", 1, FieldSign::Unsigned));
  if (!alias) {
    message(QString::fromStdString(alias.message), PromptIcon::Error);
    return;
  }
  if (StoreStationAlias(state_.master, static_cast<uint16_t>(*alias)) != 0) {
    message(QString::fromLatin1(kAliasNotStored), PromptIcon::Error);
    return;
  }
  message(QString::fromLatin1(kAliasStored), PromptIcon::Information);
}

void TFormETH::eeDefaults() {
  if (!confirm(QString::fromLatin1(kEepromQuestion))) return;
  // Without the guard value from the settings file, no restore is tried.
  const auto guard = ModuleEepromGuard(settingsPath_);
  if (!guard) {
    message(MissingModuleGuardText(settingsPath_), PromptIcon::Error);
    return;
  }
  if (RestoreModuleEeprom(state_.master, *guard) != 0) {
    message(QString::fromLatin1(kEepromNotRestored), PromptIcon::Error);
    return;
  }
  message(QString::fromLatin1(kEepromRestored), PromptIcon::Information);
}

void TFormETH::eeDefaultsNew() {
  if (!confirm(QString::fromLatin1(kEepromQuestion))) return;
  // The integrated variant restores without any guard from the settings file.
  if (RestoreIntegratedEeprom(state_.master) != 0) {
    message(QString::fromLatin1(kEepromNotRestored), PromptIcon::Error);
    return;
  }
  message(QString::fromLatin1(kEepromRestored), PromptIcon::Information);
}

}  // namespace tessar
