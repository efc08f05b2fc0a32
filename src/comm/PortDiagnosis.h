// Why a serial port cannot be had, in words a technician can act on: who holds it (from the
// open files in /proc, also for programs that take no lock), what to do about a port that
// the user may not open, and how to keep ModemManager off a USB converter. Shared by the
// setup dialog, the port list and tessar-cli; free of widgets.
#pragma once

#include <string>
#include <vector>

namespace tessar {

// The udev rule that keeps ModemManager away from the converters; the package installs it
// here for the user to copy into /etc/udev/rules.d.
inline constexpr const char* kSerialUdevRulesPath = "/usr/share/tessar/udev/70-tessar-serial.rules";

struct PortHolder {
  long pid = 0;
  std::string name;  // the program's name as the system knows it (/proc/PID/comm)
};

// The processes other than this one that have the device open, found through every
// /proc/PID/fd entry that leads to it (links on the way resolved). A process that also holds
// the master side of a pseudo-terminal is the other end of that line (a simulator, a
// terminal) and does not count. Entries that may not be read are skipped; the search gives
// up after a bounded number of processes and descriptors.
std::vector<PortHolder> FindPortHolders(const std::string& device);
// The same for several devices in one walk through /proc: one list a device, in order.
std::vector<std::vector<PortHolder>> FindPortHolders(const std::vector<std::string>& devices);

// "/dev/ttyACM0" and links to such a device: the USB modem class, which ModemManager probes.
bool IsUsbModemPort(const std::string& device);

// What is known about a port that could not be opened.
struct PortFacts {
  std::string device;               // as the user gave it
  int error = 0;                    // errno of the failed open
  std::vector<PortHolder> holders;  // other programs that have it open
  std::string group;                // the device's group ("dialout"), empty when unknown
  // The user is a member of that group in /etc/group, but this session started before.
  bool groupJoinedAfterLogin = false;
};

// Looks at the device: its holders, its group and the user's membership.
PortFacts GatherPortFacts(const std::string& device, int error);

// "minicom (pid 1234)", "minicom (pid 1234) and screen (pid 99)".
std::string HolderNames(const std::vector<PortHolder>& holders);

// The explanation for a port that cannot be opened: for lack of permission, because another
// program holds it, or because ModemManager probes it. Empty when there is nothing to add to
// the system's own message. Lines are separated by '\n'.
std::string OpenFailureAdvice(const PortFacts& facts);

// The part of that explanation for a port the user may not open: the group to join, with the
// command that does it.
std::string PermissionAdvice(const PortFacts& facts);

}  // namespace tessar
