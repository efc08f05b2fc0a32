/*
 * Each time the dialog is shown, it examines the computer's serial ports again and lists every
 * port not found missing, one line per port. Each line keeps its device path in its item data and
 * its advice as its tooltip. The advice label shows the first advice at first, then the advice of
 * whichever line becomes current. A double click records that line's device and accepts the
 * dialog.
 */
#include "main/TFormEnumerateComPort.h"

#include <QFontDatabase>

#include "comm/SerialPortList.h"
#include "comm/TSerial.h"
#include "ui_TFormEnumerateComPort.h"

namespace tessar {

TFormEnumerateComPort::TFormEnumerateComPort(QWidget* parent)
    : QDialog(parent), ui_(new Ui::TFormEnumerateComPort) {
  ui_->setupUi(this);
  ui_->PortList->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  connect(ui_->PortList, &QListWidget::itemDoubleClicked, this, &TFormEnumerateComPort::choose);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  // The advice of the line the technician looks at: who holds it, what to do about it.
  connect(ui_->PortList, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (item != nullptr && !item->toolTip().isEmpty()) ui_->Advice->setText(item->toolTip());
  });
}

TFormEnumerateComPort::~TFormEnumerateComPort() = default;

void TFormEnumerateComPort::showEvent(QShowEvent* event) {
  refresh();
  QDialog::showEvent(event);
}

void TFormEnumerateComPort::refresh() {
  // Cleared first, so a dialog shown again and closed without a double click reports no device.
  selected_.clear();
  ui_->PortList->clear();
  ui_->Advice->clear();
  const QList<SerialPortEntry> ports = ListSerialPorts();
  // Read by the same index as the ports, one status per port.
  const QList<PortStatus> statuses = ExaminePorts(ports);
  for (qsizetype i = 0; i < ports.size(); ++i) {
    const PortStatus& status = statuses[i];
    if (status.state == PortState::Missing) continue;
    auto* item = new QListWidgetItem(PortListLine(ports[i], status), ui_->PortList);
    // The path travels with the item, so choose() normally does not have to parse the displayed
    // text.
    item->setData(Qt::UserRole, ports[i].path());
    item->setToolTip(status.advice);
    // Without hovering, the first port that needs something done says what.
    if (ui_->Advice->text().isEmpty()) ui_->Advice->setText(status.advice);
  }
}

void TFormEnumerateComPort::choose(QListWidgetItem* item) {
  if (item == nullptr) return;
  selected_ = item->data(Qt::UserRole).toString();
  // An item without a stored path falls back to parsing its shown line.
  if (selected_.isEmpty()) selected_ = DeviceOfPortListLine(item->text());
  // When no device can be found, the dialog stays open.
  if (!selected_.isEmpty()) accept();
}

}  // namespace tessar
