#include "comm/SerialPortList.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>

#include "shared/SimulatorAnnouncement.h"

namespace tessar {

namespace {

constexpr const char* kSeparator = " : ";
constexpr const char* kLinkOpen = " (";

// The same file, after every link on the way.
bool sameFile(const QString& a, const QString& b) {
  const QString canonical = QFileInfo(a).canonicalFilePath();
  return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// The --pty argument of a running simulator's command line, made absolute against its
// working folder. For a simulator whose announcement does not name its link.
QString linkFromCommandLine(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> args = file.read(65536).split('\0');
  QString link;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == "--pty" && i + 1 < args.size()) {
      link = QFile::decodeName(args[i + 1]);
    } else if (args[i].startsWith("--pty=")) {
      link = QFile::decodeName(args[i].mid(6));
    }
  }
  if (link.isEmpty() || link.startsWith('/')) return link;
  const QString folder = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
  return folder.isEmpty() ? QString() : QDir::cleanPath(folder + '/' + link);
}

}  // namespace

QString SerialPortEntry::label() const {
  return link.isEmpty() ? device : device + kLinkOpen + link + ')';
}

QString SerialPortEntry::details() const {
  QStringList parts;
  if (!description.isEmpty()) parts << description;
  if (!manufacturer.isEmpty() && manufacturer != description) parts << manufacturer;
  if (!serialNumber.isEmpty()) parts << QStringLiteral("serial ") + serialNumber;
  if (vendorId >= 0 && productId >= 0) {
    parts << QStringLiteral("%1:%2")
                 .arg(vendorId, 4, 16, QLatin1Char('0'))
                 .arg(productId, 4, 16, QLatin1Char('0'));
  }
  return parts.join(QStringLiteral(", "));
}

void AttachStableLinks(QList<SerialPortEntry>& ports, const QString& folder) {
  const QDir dir(folder);
  // Sorted, so that a device with several links is always named after the same one.
  const QFileInfoList links =
      dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  for (SerialPortEntry& port : ports) {
    if (!port.link.isEmpty()) continue;
    for (const QFileInfo& link : links) {
      if (link.isSymLink() && sameFile(link.filePath(), port.device)) {
        port.link = link.filePath();
        break;
      }
    }
  }
}

QList<PortStatus> ExaminePorts(const QList<SerialPortEntry>& ports) {
  QList<PortStatus> statuses;
  std::vector<std::string> devices;
  for (const SerialPortEntry& port : ports) {
    PortStatus status;
    devices.push_back(QFile::encodeName(port.device).toStdString());
    status.state = TSerial::Probe(devices.back());
    statuses << status;
  }
  // One walk through /proc for the whole list.
  const std::vector<std::vector<PortHolder>> holders = FindPortHolders(devices);
  for (qsizetype i = 0; i < statuses.size(); ++i) {
    PortStatus& status = statuses[i];
    if (status.state == PortState::Missing) continue;
    status.holders = holders[static_cast<size_t>(i)];
    // Nobody locked it, but somebody has it open: the line would be shared.
    if (status.state == PortState::Available && !status.holders.empty()) {
      status.state = PortState::InUse;
    }
    if (status.state == PortState::Available) continue;
    PortFacts facts = GatherPortFacts(devices[static_cast<size_t>(i)],
                                      status.state == PortState::NoAccess ? EACCES : EBUSY);
    facts.holders = status.holders;
    status.advice = QString::fromStdString(OpenFailureAdvice(facts));
  }
  return statuses;
}

QList<SerialPortEntry> AnnouncedSimulatorPorts() {
  QList<SerialPortEntry> ports;
  const QDir folder(QString::fromStdString(shared::SimulatorAnnouncementFolder()));
  for (const QFileInfo& entry : folder.entryInfoList(QDir::Files)) {
    // A simulator that died without tidying up leaves a file behind: its process is gone.
    bool isNumber = false;
    const qint64 pid = entry.fileName().toLongLong(&isNumber);
    if (!isNumber || !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid))) continue;
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The device on the first line, its link (when the simulator made one) on the second.
    SerialPortEntry port;
    port.device = QFile::decodeName(file.readLine(4096)).trimmed();
    if (!port.device.startsWith('/') || !QFileInfo::exists(port.device)) continue;
    port.link = QFile::decodeName(file.readLine(4096)).trimmed();
    if (port.link.isEmpty()) port.link = linkFromCommandLine(pid);
    // Only a link that leads to the announced device is worth naming.
    if (!port.link.startsWith('/') || port.link == port.device || !sameFile(port.link, port.device))
      port.link.clear();
    ports << port;
  }
  return ports;
}

QList<SerialPortEntry> ListSerialPorts() {
  QList<SerialPortEntry> ports;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    SerialPortEntry port;
    port.device = info.systemLocation();
    port.description = info.description();
    port.manufacturer = info.manufacturer();
    port.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier()) port.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) port.productId = info.productIdentifier();
    ports << port;
  }
  // A simulator's device may be among the system's: the announcement adds its link.
  for (const SerialPortEntry& announced : AnnouncedSimulatorPorts()) {
    auto known = std::find_if(ports.begin(), ports.end(), [&](const SerialPortEntry& port) {
      return port.device == announced.device;
    });
    if (known == ports.end()) {
      ports << announced;
    } else if (known->link.isEmpty()) {
      known->link = announced.link;
    }
  }
  // The by-id links of USB adapters stay the same whichever socket and order they are
  // plugged in: the path worth keeping.
  AttachStableLinks(ports, QStringLiteral("/dev/serial/by-id"));
  QCollator collator;
  collator.setNumericMode(true);
  std::sort(ports.begin(), ports.end(), [&](const SerialPortEntry& a, const SerialPortEntry& b) {
    const int byDevice = collator.compare(a.device, b.device);
    return byDevice != 0 ? byDevice < 0 : collator.compare(a.link, b.link) < 0;
  });
  return ports;
}

QString PortListLine(const SerialPortEntry& port, const PortStatus& status) {
  const PortState state = status.state;
  QString line = port.label() + kSeparator +
                 (state == PortState::Available ? "Available"
                  : state == PortState::InUse   ? "In Use"
                                                : "No Access");
  if (state == PortState::InUse && !status.holders.empty()) {
    line += QStringLiteral(" by ") + QString::fromStdString(HolderNames(status.holders));
  }
  const QString details = port.details();
  if (!details.isEmpty()) line += QStringLiteral("   [") + details + ']';
  return line;
}

QString DeviceOfPortListLine(const QString& line) {
  // The state follows the label's last " : "; the holders and details after it hold none.
  qsizetype at = -1;
  for (const char* state : {" : Available", " : In Use", " : No Access"}) {
    at = std::max(at, line.lastIndexOf(QLatin1String(state)));
  }
  if (at < 0) return {};
  const QString label = line.left(at);
  // "device (link)": the link is what the settings keep.
  const qsizetype open = label.indexOf(QStringLiteral(" (/"));
  if (open >= 0 && label.endsWith(')')) return label.mid(open + 2, label.size() - open - 3);
  return label;
}

}  // namespace tessar
