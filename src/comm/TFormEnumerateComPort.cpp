/*
 * Lists the serial ports at each showing of the dialog and hands back the chosen one's path. The
 * list is rebuilt on every show, a double-click records the item's path and accepts, and the close
 * button rejects.
 */
#include "comm/TFormEnumerateComPort.h"

#include <QFile>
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
}

TFormEnumerateComPort::~TFormEnumerateComPort() = default;

void TFormEnumerateComPort::showEvent(QShowEvent* event) {
  refresh();
  QDialog::showEvent(event);
}

void TFormEnumerateComPort::refresh() {
  // Cleared first, so a dialog closed without a choice reports no path left over from an earlier
  // showing.
  selected_.clear();
  ui_->PortList->clear();
  for (const SerialPortEntry& port : ListSerialPorts()) {
    const PortState state = TSerial::Probe(QFile::encodeName(port.device).toStdString());
    // Devices that do not open as terminals stay off the list.
    if (state == PortState::Missing) continue;
    auto* item = new QListWidgetItem(PortListLine(port, state), ui_->PortList);
    // The link, when there is one, is kept rather than the device, whose number can change between
    // starts.
    item->setData(Qt::UserRole, port.path());
  }
}

void TFormEnumerateComPort::choose(QListWidgetItem* item) {
  if (item == nullptr) return;
  selected_ = item->data(Qt::UserRole).toString();
  // An item without a stored path falls back to the path read from its line text.
  if (selected_.isEmpty()) selected_ = DeviceOfPortListLine(item->text());
  if (!selected_.isEmpty()) accept();
}

}  // namespace tessar
