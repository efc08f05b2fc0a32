// The serial devices of this computer: what the system reports, plus the pseudo-terminals
// of running simulators.
#pragma once

#include <QString>
#include <QStringList>

#include "comm/TSerial.h"

namespace tessar {

// Device paths, sorted by kind and number (/dev/ttyS2 before /dev/ttyS10).
QStringList ListSerialDevices();
// The pseudo-terminals that running simulators announce.
QStringList AnnouncedSimulatorPorts();
// One line of the port list window: the device and whether it can be had.
QString PortListLine(const QString& device, PortState state);
// The device of a port list line.
QString DeviceOfPortListLine(const QString& line);

}  // namespace tessar
