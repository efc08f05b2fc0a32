// How long the network scan takes.
//
// Serial: node ids 1..127 at one rate (57600) against the simulator paced at that rate, with
// one drive on the bus, next to its floor: every silent node costs one first-byte time-out of
// the scan (50 ms), as the scan makes one attempt per node.
//
// Modbus TCP: a /24 of loopback addresses (127.0.0.x only) with two drives on it and 32
// addresses that take a connection but never answer (each costs the 50 ms read time-out),
// probed as the scan does it (up to 64 addresses at once) and one address at a time, next to
// the sequential worst case of 256 addresses × (200 ms connect + 50 ms read).
//
//   build/release/bench/scan_bench
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "service/AddressProbe.h"
#include "service/NetworkScan.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

sim::DriveSetup Drive(int node, const char* host = "") {
  sim::DriveSetup drive;
  drive.node = node;
  drive.profile = sim::DriveProfileId::VarelloV2;
  drive.tcpHost = host;
  return drive;
}

void serialScan() {
  sim::SimulatorOptions options;
  options.drives = {Drive(64)};
  options.paceBaud = 57600;
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) {
    std::printf("serial: cannot start the simulator: %s\n", error.c_str());
    return;
  }
  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  tessar::SetDefaultCommSettings(app.settings);
  app.settings.baudIndex = 6;  // 57600
  tessar::StoreSerialDevicePath(app.settings, simulator.ptyPath(), &error);
  app.master.OpenLink();
  tessar::NetworkScan scan(app);
  tessar::ScanParameters parameters;
  parameters.stopFirst = false;
  const auto start = Clock::now();
  const int found = scan.run(parameters, {});
  const double ms = msSince(start);
  const double floor = 126 * 50.0;
  std::printf(
      "serial 1..127 at 57600, paced: %d found in %.0f ms; floor (126 silent nodes x 50 ms) "
      "%.0f ms; ratio %.3f\n",
      found, ms, floor, ms / floor);
  app.master.CloseLink();
  simulator.stop();
}

// Listeners that take connections (the kernel completes them) and never read or answer.
std::vector<int> silentListeners(int first, int count, uint16_t port) {
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(first + i));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
      if (fd >= 0) ::close(fd);
      continue;
    }
    fds.push_back(fd);
  }
  return fds;
}

void addressScan() {
  sim::SimulatorOptions options;
  options.rtu = false;
  options.drives = {Drive(5, "127.0.0.5"), Drive(9, "127.0.0.9")};
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) {
    std::printf("tcp: cannot start the simulator: %s\n", error.c_str());
    return;
  }
  const uint16_t port = simulator.tcpPort();
  const std::vector<int> silent = silentListeners(100, 32, port);

  tessar::AppState app(std::make_unique<tessar::SilentPrompter>());
  tessar::SetDefaultCommSettings(app.settings);
  app.settings.channel = static_cast<uint8_t>(tessar::Channel::ModbusTcp);
  std::snprintf(app.settings.ipAddress, sizeof app.settings.ipAddress, "127.0.0.5");
  app.settings.tcpPort = port;
  tessar::NetworkScan scan(app);
  tessar::ScanParameters parameters;
  parameters.stopFirst = false;
  parameters.subnet = "127.0.0";
  auto start = Clock::now();
  const int found = scan.run(parameters, {});
  const double parallel = msSince(start);

  std::vector<uint32_t> addresses;
  for (uint32_t i = 0; i < 256; ++i)
    addresses.push_back(0x7F000000u | i);
  tessar::AddressProbeLimits one;
  one.inFlight = 1;
  int answered = 0;
  start = Clock::now();
  tessar::ProbeAddresses(
      addresses, port, 1, one,
      [&](size_t, const tessar::AddressProbeResult& result) { answered += result.answered; },
      [] { return true; });
  const double sequential = msSince(start);
  const double worst = 256 * (200.0 + 50.0);
  std::printf(
      "tcp 127.0.0.0/24 (%zu silent listeners): %d found in %.0f ms at up to %d at once; "
      "one at a time %d found in %.0f ms (%.1fx); sequential worst case %.0f ms (%.0fx)\n",
      silent.size(), found, parallel, tessar::NetworkScan::kAddressesInFlight, answered, sequential,
      sequential / parallel, worst, worst / parallel);
  for (int fd : silent)
    ::close(fd);
  simulator.stop();
}

}  // namespace

int main() {
  addressScan();
  serialScan();
  return 0;
}
