/*
 * Modal dialog for the ProfiNET interface at the drive's own node id; its buttons call the free
 * functions of ProfinetModule. Showing the dialog reads the interface when a drive is connected,
 * and read fills whatever fields came back. storeIp and storeMac ask a yes/no question, then parse
 * the edited fields and write them. update takes the chosen firmware file and the IP fields,
 * prepares the drive and starts the loader named in the settings file. All messages and questions
 * go through the shared prompter.
 */
#include "modules/TFormPN.h"

#include <QRegularExpressionValidator>

#include "app/AppState.h"
#include "modules/ProfinetModule.h"
#include "ui_TFormPN.h"

namespace tessar {

namespace {

constexpr char kCaption[] = "System Message";
constexpr char kRequest[] = "System Request";
constexpr char kUnableToRead[] = "Unable to read data!";
constexpr char kStored[] = "New configuration stored succesfully!";

}  // namespace

TFormPN::TFormPN(AppState& state, QString settingsPath, QWidget* parent)
    : QDialog(parent),
      state_(state),
      settingsPath_(std::move(settingsPath)),
      ui_(std::make_unique<Ui::TFormPN>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setModal(true);
  ui_->PN_FIRM_NAME->setMinimumWidth(320);
  // Allows up to three digits per IP field, including none; the 0..255 range and empty fields are
  // left to ParseIpFields.
  const QRegularExpression digits(QStringLiteral("[0-9]{0,3}"));
  for (QLineEdit* field :
       {ui_->PN_IP_ADDR_B3, ui_->PN_IP_ADDR_B2, ui_->PN_IP_ADDR_B1, ui_->PN_IP_ADDR_B0})
    field->setValidator(new QRegularExpressionValidator(digits, field));
  connect(ui_->ButtonRead, &QPushButton::clicked, this, &TFormPN::read);
  connect(ui_->ButtonStoreIP, &QPushButton::clicked, this, &TFormPN::storeIp);
  connect(ui_->ButtonStoreMAC, &QPushButton::clicked, this, &TFormPN::storeMac);
  connect(ui_->ButtonOpen, &QPushButton::clicked, this, &TFormPN::openFirmware);
  connect(ui_->ButtonUpdate, &QPushButton::clicked, this, &TFormPN::update);
}

TFormPN::~TFormPN() = default;

void TFormPN::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The base event runs first; when no drive is connected nothing is read and the fields keep
  // their text.
  if (state_.link.DriveConnected) read();
}

void TFormPN::message(const QString& text, bool error) {
  state_.prompter().message(QString::fromLatin1(kCaption), text,
                            error ? PromptIcon::Error : PromptIcon::Information);
}

bool TFormPN::confirm(const QString& question) {
  return state_.prompter().askYesNo(QString::fromLatin1(kRequest), question,
                                    PromptIcon::Information);
}

QStringList TFormPN::ipFields() const {
  // Byte 3 comes first, the order ParseIpFields and IpByteTexts use.
  return {ui_->PN_IP_ADDR_B3->text(), ui_->PN_IP_ADDR_B2->text(), ui_->PN_IP_ADDR_B1->text(),
          ui_->PN_IP_ADDR_B0->text()};
}

QStringList TFormPN::macFields() const {
  // Byte 5 comes first, the order ParseMacFields expects.
  return {ui_->PN_MAC_ADDR_B5->text(), ui_->PN_MAC_ADDR_B4->text(), ui_->PN_MAC_ADDR_B3->text(),
          ui_->PN_MAC_ADDR_B2->text(), ui_->PN_MAC_ADDR_B1->text(), ui_->PN_MAC_ADDR_B0->text()};
}

void TFormPN::read() {
  const ProfinetReading r = ReadProfinet(state_.master, state_.link.NodeId);
  // Only values that were read are written, so after a partial read the later fields keep their
  // old text.
  if (r.firmware) ui_->PN_FW_VERS->setText(ProfinetFirmwareText(*r.firmware));
  if (r.productCode) ui_->PN_PCODE->setText(HexWordText(*r.productCode));
  if (r.ip) {
    const QStringList bytes = IpByteTexts(*r.ip);
    QLineEdit* fields[] = {ui_->PN_IP_ADDR_B3, ui_->PN_IP_ADDR_B2, ui_->PN_IP_ADDR_B1,
                           ui_->PN_IP_ADDR_B0};
    for (int i = 0; i < 4; ++i)
      fields[i]->setText(bytes[i]);
  }
  // Each MAC word's high byte goes to the odd field and its low byte to the even one: word 0x4E5F
  // sets B1 to "4E" and B0 to "5F".
  QLineEdit* mac[3][2] = {{ui_->PN_MAC_ADDR_B1, ui_->PN_MAC_ADDR_B0},
                          {ui_->PN_MAC_ADDR_B3, ui_->PN_MAC_ADDR_B2},
                          {ui_->PN_MAC_ADDR_B5, ui_->PN_MAC_ADDR_B4}};
  for (int i = 0; i < 3; ++i) {
    if (const auto word = r.mac[static_cast<size_t>(i)]) {
      mac[i][0]->setText(HexByteText(static_cast<uint8_t>(*word >> 8)));
      mac[i][1]->setText(HexByteText(static_cast<uint8_t>(*word)));
    }
  }
  if (r.status) ui_->PN_STATUS->setText(HexWordText(*r.status));
  if (r.updateTime) ui_->PN_UPD_TIME->setText(QString::number(*r.updateTime));
  // One error message covers any read that stopped early, after the values got so far are shown.
  if (!r.complete) message(QString::fromLatin1(kUnableToRead), true);
}

void TFormPN::storeIp() {
  // The question comes before the fields are checked, so a bad entry is reported only after the
  // user says yes.
  if (!confirm(QStringLiteral("Are you sure to store new IP Address?"))) return;
  QString error;
  const auto ip = ParseIpFields(ipFields(), &error);
  if (!ip) {
    message(error, true);
    return;
  }
  if (StoreProfinetIp(state_.master, state_.link.NodeId, *ip) != 0) {
    message(QStringLiteral("Unable to store new IP Address!"), true);
    return;
  }
  message(QString::fromLatin1(kStored), false);
}

void TFormPN::storeMac() {
  if (!confirm(QStringLiteral("Are you sure to store new MAC Address?"))) return;
  QString error;
  const auto mac = ParseMacFields(macFields(), &error);
  if (!mac) {
    message(error, true);
    return;
  }
  // A failure at any of the three words gives the same message; words written before it stay on
  // the drive.
  if (StoreProfinetMac(state_.master, state_.link.NodeId, *mac) != 0) {
    message(QStringLiteral("Unable to store new MAC Address!"), true);
    return;
  }
  message(QString::fromLatin1(kStored), false);
}

void TFormPN::openFirmware() {
  // The field is cleared first, so a cancelled dialog leaves no file name and update then refuses
  // to run.
  ui_->PN_FIRM_NAME->clear();
  const auto path =
      state_.prompter().openFileName(QStringLiteral("Open Firmware"), QString(),
                                     QStringLiteral("ProfiNET Module Firmware Files (VEV*.bin)"));
  if (path) ui_->PN_FIRM_NAME->setText(*path);
}

void TFormPN::update() {
  const QString firmware = ui_->PN_FIRM_NAME->text();
  if (firmware.isEmpty()) {
    message(QStringLiteral("Select the firmware file to download!"), true);
    return;
  }
  // The loader is told the interface's address: it must be a whole one.
  QString error;
  // The IP is parsed and then turned back into texts, so the loader gets numbers rendered from the
  // parsed value rather than the raw field text.
  const auto ip = ParseIpFields(ipFields(), &error);
  if (!ip) {
    message(error, true);
    return;
  }
  // The path is read from the settings file on every update, so a changed path takes effect at the
  // next update.
  const QString loader = ProfinetLoaderPath(settingsPath_);
  const ProfinetUpdateOutcome outcome =
      StartProfinetUpdate(state_.master, state_.delays, state_.link.NodeId, loader,
                          ProfinetLoaderArguments(firmware, IpByteTexts(*ip)), start_);
  switch (outcome) {
    case ProfinetUpdateOutcome::Started:
      // A started loader gets no message.
      break;
    case ProfinetUpdateOutcome::NoLoader:
      message(
          loader.isEmpty()
              ? QStringLiteral("No firmware loader program is set: give its path as %1 in %2")
                    .arg(QString::fromLatin1(kProfinetLoaderKey), settingsPath_)
              : QStringLiteral("The firmware loader %1 is not a program that can run!").arg(loader),
          true);
      break;
    case ProfinetUpdateOutcome::NotPresent:
      message(QString::fromLatin1(kUnableToRead), true);
      break;
    case ProfinetUpdateOutcome::CommandFailed:
      message(QStringLiteral("Unable to start update process!"), true);
      break;
    case ProfinetUpdateOutcome::LoaderFailed:
      message(QStringLiteral("Unable to start the firmware loader %1!").arg(loader), true);
      break;
  }
}

}  // namespace tessar
