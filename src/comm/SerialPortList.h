// The serial devices of this computer: what the system reports, plus the pseudo-terminals
// of running simulators, each with the link that its simulator made for it.
#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "comm/PortDiagnosis.h"
#include "comm/TSerial.h"

namespace tessar {

struct SerialPortEntry {
  QString device;
  // The symbolic link a simulator made for its pseudo-terminal (empty for other devices).
  // The device number changes from one start of the simulator to the next, the link does
  // not: it is the path worth keeping in the settings.
  QString link;

  // The USB adapter behind the device, as the system describes it (empty for other ports).
  QString description;
  QString manufacturer;
  QString serialNumber;
  int vendorId = -1;  // -1: not known
  int productId = -1;

  // What the settings should keep when this entry is chosen.
  const QString& path() const { return link.isEmpty() ? device : link; }
  // How the entry is named in the port lists: the device, and the link beside it.
  QString label() const;
  // The adapter in a few words: "FT232R USB UART, FTDI, serial A10K3XYZ, 0403:6001".
  QString details() const;
};

// What the port list knows of one device.
struct PortStatus {
  PortState state = PortState::Missing;
  std::vector<PortHolder> holders;  // other programs that have it open
  QString advice;                   // what to do about it, empty when it is free
};

// Sorted by kind and number (/dev/ttyS2 before /dev/ttyS10); a USB adapter named after its
// stable link in /dev/serial/by-id.
QList<SerialPortEntry> ListSerialPorts();
// Gives every device without a link the first link in `folder` that leads to it.
void AttachStableLinks(QList<SerialPortEntry>& ports, const QString& folder);
// Looks at every device: free, locked or held by another program (named), or not ours.
QList<PortStatus> ExaminePorts(const QList<SerialPortEntry>& ports);
// The pseudo-terminals that running simulators announce, with their links.
QList<SerialPortEntry> AnnouncedSimulatorPorts();
// One line of the port list window: the entry's label, whether the device can be had (with
// the programs that hold it) and the adapter's details.
QString PortListLine(const SerialPortEntry& port, const PortStatus& status);
// The path to keep for a port list line: the link when the line names one, else the device.
QString DeviceOfPortListLine(const QString& line);

}  // namespace tessar
