// The simulated drive bus: a Modbus RTU slave on a pseudo-terminal and a Modbus TCP
// server on loopback, both answering from the same nodes. A node is a simulated drive
// (DriveModel, one profile each) or a plain register bank. Tests run it in process
// (start()/stop()); tessar-sim wraps it in a command line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/DriveModel.h"
#include "sim/DriveProfile.h"
#include "sim/FaultInjector.h"
#include "sim/OptionModule.h"
#include "sim/Qx419Model.h"
#include "sim/RegisterBank.h"
#include "sim/ReplyLog.h"

namespace sim {

struct SimulatorOptions {
  // RTU slave on a pseudo-terminal. When ptyLink is not empty a symbolic link to the
  // slave device is made there (and removed by stop()).
  bool rtu = true;
  std::string ptyLink;
  // TCP server; port 0 picks a free port (see tcpPort()).
  bool tcp = false;
  std::string tcpHost = "127.0.0.1";
  uint16_t tcpPortRequested = 0;
  // Nodes that answer from a register bank of their own. Empty, and no drives either,
  // means a bank at node 1.
  std::vector<int> nodes;
  // Simulated drives, each at its own node (not one of `nodes`). A drive given an address
  // of its own (DriveSetup::tcpHost) listens there too, at the TCP port asked for here when
  // it names none (0: a free port, shared by all such drives).
  std::vector<DriveSetup> drives;
  // Simulated QX419 motor controllers, one at each of these nodes.
  std::vector<int> qx419Nodes;
  // Option modules and boards (at node 128 on a drive's line), each at its own node.
  std::vector<ModuleSetup> modules;
  // Keeps the drives' non-volatile memory across runs: read at every start, written when
  // it changes and at stop. Empty: the memory lasts as long as this Simulator object.
  std::string stateFile;
  // Reply pacing: when baud > 0 the slave waits until the request would have finished
  // arriving on a real line and sends the reply one character time per byte.
  uint32_t paceBaud = 0;
  int bitsPerChar = 10;  // 8N1 = 10, 8E1/8O1/8N2 = 11, 8E2/8O2 = 12
  // The line echoes every request byte back before the reply (a half-duplex converter).
  bool echo = false;
  // The drives' clock (tests stop it so that time-dependent values hold still).
  DriveModel::ClockFunction clock = DriveModel::Clock::now;
};

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates the pseudo-terminal and/or the listening socket and starts serving on a
  // thread of its own. False with a message in *error on failure.
  bool start(std::string* error = nullptr);
  void stop();

  // The slave device of the pseudo-terminal (such as /dev/pts/7); empty without RTU.
  std::string ptyPath() const;
  // The TCP server's port; without one, the port of the first drive of its own address.
  uint16_t tcpPort() const;
  // The endpoints of the drives that have an address of their own, as HOST:PORT.
  std::vector<std::string> driveEndpoints() const;

  // Register bank of a node (created on demand). Thread-safe.
  RegisterBank& bank(int node);
  // The drive at a node, or nullptr when no drive was asked for there.
  DriveModel* drive(int node);
  // The QX419 controller at a node, or nullptr.
  Qx419Model* qx419(int node);
  // The option module at a node, or nullptr.
  OptionModule* module(int node);
  // The last failure to read or write the state file, or empty.
  std::string stateError() const;
  FaultInjector& faults();

  // Writes raw bytes on the RTU line, unasked (noise, stray traffic). Thread-safe.
  void sendRaw(const std::vector<uint8_t>& bytes);

  // What every reply carried (off until enabled), for a test to compare with what a master
  // made of it.
  ReplyLog& replyLog();

  // Called on the serving thread for every request for a served node, before the request is
  // carried out and before a fault is drawn for it: a test may change the registers there so
  // that every reply carries values of its own. nullptr removes it. Thread-safe.
  using RequestHook =
      std::function<void(uint8_t node, uint8_t function, uint16_t address, uint16_t count)>;
  void setRequestHook(RequestHook hook);

  // Requests for a served node since start, answered or faulted (all nodes, both channels;
  // broadcasts and requests for other nodes do not count). Thread-safe.
  uint64_t requestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
