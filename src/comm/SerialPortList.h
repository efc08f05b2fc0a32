// The serial devices of this computer: what the system reports, plus the pseudo-terminals
// of running simulators, each with the link that its simulator made for it.
#pragma once

#include <QList>
#include <QString>

#include "comm/TSerial.h"

namespace tessar {

struct SerialPortEntry {
  QString device;
  // The symbolic link a simulator made for its pseudo-terminal (empty for other devices).
  // The device number changes from one start of the simulator to the next, the link does
  // not: it is the path worth keeping in the settings.
  QString link;

  // What the settings should keep when this entry is chosen.
  const QString& path() const { return link.isEmpty() ? device : link; }
  // How the entry is named in the port lists: the device, and the link beside it.
  QString label() const;
};

// Sorted by kind and number (/dev/ttyS2 before /dev/ttyS10).
QList<SerialPortEntry> ListSerialPorts();
// The pseudo-terminals that running simulators announce, with their links.
QList<SerialPortEntry> AnnouncedSimulatorPorts();
// One line of the port list window: the entry's label and whether the device can be had.
QString PortListLine(const SerialPortEntry& port, PortState state);
// The path to keep for a port list line: the link when the line names one, else the device.
QString DeviceOfPortListLine(const QString& line);

}  // namespace tessar
