// tessar-sim: simulated drives for the service tool, on a pseudo-terminal and/or Modbus TCP.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/SimulatorAnnouncement.h"
#include "sim/BootLoader.h"
#include "sim/CommandLine.h"
#include "sim/Simulator.h"

namespace {

// Tells the program which pseudo-terminal this simulator serves (see the header).
class Announcement {
 public:
  // Writes a file named after this process id in the announcement folder: the pty device on the
  // first line and the link, possibly empty, on the second.
  Announcement(const std::string& device, const std::string& link) {
    const std::string folder = tessar::shared::SimulatorAnnouncementFolder();
    ::mkdir(folder.c_str(), 0700);
    path_ = folder + "/" + std::to_string(::getpid());
    std::ofstream(path_) << device << "\n" << link << "\n";
  }
  // Removing the file when the simulator stops tells readers this pty is gone; a failure is
  // ignored.
  ~Announcement() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }

 private:
  std::string path_;
};

// --make-firmware: writes the file and says what the drive will report for it.
int makeFirmware(const sim::FirmwareRequest& request, uint32_t seed) {
  // Builds the firmware file from the requested size, tag and seed, then writes it whole,
  // truncating any old file.
  const std::vector<uint8_t> file = sim::makeFirmwareFile(request.imageSize, request.tag, seed);
  std::ofstream out(request.path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  out.close();
  // Checked after close(), so a failure to open, write or flush all end up here.
  if (!out) {
    std::cerr << "tessar-sim: " << request.path << ": " << std::strerror(errno) << std::endl;
    return 1;
  }
  // The checksum is the file's two bytes at imageSize - 2, low byte first: 0x34 then 0x12 prints
  // "1234H".
  const size_t at = request.imageSize - 2;
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "%04XH", file[at] | file[at + 1] << 8);
  std::string_view tag = request.tag;
  // Trailing spaces are dropped, so "ABC  " prints as "(ABC)" and an all-space tag prints no
  // brackets.
  while (!tag.empty() && tag.back() == ' ')
    tag.remove_suffix(1);
  std::cout << "Firmware for drive type " << unsigned{request.driveType};
  if (!tag.empty()) std::cout << " (" << tag << ")";
  std::cout << " in " << request.path << ": " << file.size() << " bytes, checksum " << checksum
            << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const sim::ParsedCommandLine parsed = sim::parseCommandLine(argc, argv);
  if (!parsed.commandLine) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message << std::endl;
    return parsed.exitCode;
  }
  const sim::SimCommandLine& commandLine = *parsed.commandLine;
  // Firmware mode ends here, before signals are touched and before any simulator exists.
  if (commandLine.firmware) return makeFirmware(*commandLine.firmware, commandLine.seed);

  // Block the stop signals before the serving thread exists, so that only sigwait() below
  // receives them and the simulator is stopped cleanly (and its link removed).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Whoever reads our announcement may go away; that must not kill us with the link left.
  signal(SIGPIPE, SIG_IGN);

  sim::Simulator simulator(commandLine.options);
  std::string presetError;
  // Presets and fault plans are applied to the simulator before start(); a preset failure exits
  // with 2, distinct from 1 for a failed start.
  if (!sim::applyPresets(commandLine, simulator, &presetError)) {
    std::cerr << "tessar-sim: " << presetError << std::endl;
    return 2;
  }
  sim::applyFaultPlans(commandLine, simulator.faults());
  std::string error;
  if (!simulator.start(&error)) {
    std::cerr << "tessar-sim: " << error << std::endl;
    return 1;
  }

  const sim::SimulatorOptions& options = commandLine.options;
  std::optional<Announcement> announcement;
  // Only the RTU side has a pty to announce; the link is made absolute so a reader in another
  // directory can find it.
  if (options.rtu) {
    std::error_code ignored;
    announcement.emplace(simulator.ptyPath(),
                         options.ptyLink.empty()
                             ? std::string()
                             : std::filesystem::absolute(options.ptyLink, ignored).string());
    std::cout << "RTU slave on " << simulator.ptyPath();
    if (!options.ptyLink.empty()) std::cout << " (linked at " << options.ptyLink << ")";
    std::cout << std::endl;
  }
  if (options.tcp) {
    // An address with a colon is IPv6 and is shown in brackets, as "[::1]:1502".
    const bool ipv6 = options.tcpHost.find(':') != std::string::npos;
    std::cout << "TCP server on " << (ipv6 ? "[" + options.tcpHost + "]" : options.tcpHost) << ":"
              << simulator.tcpPort() << std::endl;
  }
  for (const std::string& endpoint : simulator.driveEndpoints())
    std::cout << "TCP drive on " << endpoint << std::endl;
  // Nodes of every kind go into one sorted list, printed comma-separated, such as "1,3,5".
  std::vector<int> nodes = options.nodes;
  for (const sim::DriveSetup& setup : options.drives)
    nodes.push_back(setup.node);
  nodes.insert(nodes.end(), options.qx419Nodes.begin(), options.qx419Nodes.end());
  for (const sim::ModuleSetup& setup : options.modules)
    nodes.push_back(setup.node);
  std::sort(nodes.begin(), nodes.end());
  std::cout << "Nodes: ";
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::cout << (i > 0 ? "," : "") << nodes[i];
  }
  std::cout << std::endl;
  for (const sim::DriveSetup& setup : options.drives) {
    std::cout << "Node " << setup.node << ": " << sim::driveProfile(setup.profile).name << " drive"
              << (simulator.drive(setup.node)->inBootLoader() ? " in its boot loader" : "")
              << std::endl;
  }
  for (int node : options.qx419Nodes)
    std::cout << "Node " << node << ": qx419 motor controller" << std::endl;
  for (const sim::ModuleSetup& setup : options.modules) {
    std::cout << "Node " << setup.node << ": " << sim::moduleKindName(setup.kind) << " module"
              << (setup.noFirmware ? " in its boot loader" : "") << std::endl;
  }

  int received = 0;
  // Blocks until SIGINT or SIGTERM, both held back for this call since the mask set above.
  sigwait(&stopSignals, &received);
  simulator.stop();
  // A non-empty state error after stop() means the saved state was not written, and the exit code
  // becomes 1.
  if (const std::string error = simulator.stateError(); !error.empty()) {
    std::cerr << "tessar-sim: the state was not saved: " << error << std::endl;
    return 1;
  }
  return 0;
}
