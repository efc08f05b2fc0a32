#include "comm/SerialPortList.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

#include "shared/SimulatorAnnouncement.h"

namespace tessar {

namespace {

constexpr const char* kSeparator = " : ";

}  // namespace

QStringList AnnouncedSimulatorPorts() {
  QStringList ports;
  const QDir folder(QString::fromStdString(shared::SimulatorAnnouncementFolder()));
  for (const QFileInfo& entry : folder.entryInfoList(QDir::Files)) {
    // A simulator that died without tidying up leaves a file behind: its process is gone.
    bool isNumber = false;
    const qint64 pid = entry.fileName().toLongLong(&isNumber);
    if (!isNumber || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) continue;
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString device = QString::fromLocal8Bit(file.readLine(512)).trimmed();
    if (device.startsWith('/') && QFileInfo::exists(device)) ports << device;
  }
  return ports;
}

QStringList ListSerialDevices() {
  QStringList devices;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    devices << info.systemLocation();
  }
  devices << AnnouncedSimulatorPorts();
  devices.removeDuplicates();
  QCollator collator;
  collator.setNumericMode(true);
  std::sort(devices.begin(), devices.end(),
            [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  return devices;
}

QString PortListLine(const QString& device, PortState state) {
  const char* text = state == PortState::Available ? "Available"
                     : state == PortState::InUse   ? "In Use"
                                                   : "No Access";
  return device + kSeparator + text;
}

QString DeviceOfPortListLine(const QString& line) {
  const qsizetype at = line.lastIndexOf(kSeparator);
  return at < 0 ? QString() : line.left(at);
}

}  // namespace tessar
