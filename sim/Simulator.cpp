/*
 * Runs a simulated Modbus bus on one background thread: an RTU line over a pseudo-terminal, a
 * shared TCP listener and optional per-drive TCP listeners, all answered through one ModbusSlave
 * that serves register banks, drive models, controllers and option modules by node. start() checks
 * the nodes, loads the state file, opens the channels and an eventfd, then runs run(), a ppoll
 * loop that feeds line bytes to RtuFramer, passes each complete request to answer() and sends
 * replies when they fall due. Other threads reach the loop only through wake(), which changes the
 * inbox under inboxMutex and signals the eventfd. answer() applies the request hook, the fault
 * injector and the reply log, and saves the state file whenever a device's non-volatile image
 * changed; stop() joins the thread, closes everything and saves once more.
 */
#include "sim/Simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <thread>

#include "sim/Crc16.h"
#include "sim/Mbap.h"
#include "sim/ModbusSlave.h"
#include "sim/NvState.h"
#include "sim/OutputSchedule.h"
#include "sim/PseudoTerminal.h"
#include "sim/RtuFramer.h"
#include "sim/TcpServer.h"

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// A request whose function has no fixed length ends when the line has been quiet this long
// (never less than 3.5 characters at the paced speed).
constexpr auto kMinSilence = std::chrono::milliseconds(4);
// Paced bytes are timed by a precise sleep once their time is this close; poll() waits for
// the rest, so the line stays responsive while a slow reply goes out.
constexpr auto kPreciseWindow = std::chrono::microseconds(500);
// Bytes of random data sent in place of a reply under a Noise fault.
constexpr size_t kNoiseLength = 255;

timespec toTimespec(Clock::time_point when) {
  const auto ns = std::chrono::duration_cast<nanoseconds>(when.time_since_epoch()).count();
  // Splits the nanosecond count into seconds and remainder: 2'500'000'000 ns gives {2,
  // 500'000'000}.
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// steady_clock is CLOCK_MONOTONIC, so its time points are absolute deadlines for it.
void sleepUntil(Clock::time_point when) {
  const timespec deadline = toTimespec(when);
  // clock_nanosleep returns its error rather than setting errno; after a signal the same absolute
  // deadline is slept to again, so an interruption neither shortens nor lengthens the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// The node to put on the reply, which a WrongNode fault changes, the reply PDU and the fault drawn
// for it.
struct Answer {
  uint8_t node;
  std::vector<uint8_t> pdu;
  Fault fault;
  std::chrono::milliseconds deviceDelay{0};  // the device takes its time (a store)
};

}  // namespace

struct Simulator::Impl {
  explicit Impl(SimulatorOptions opts) : options(std::move(opts)) {
    // With no device configured at all, node 1 gets a plain register bank, so the bus always
    // answers somewhere.
    if (options.nodes.empty() && options.drives.empty() && options.qx419Nodes.empty() &&
        options.modules.empty())
      options.nodes.push_back(1);
    for (int node : options.nodes) {
      // Out-of-range nodes are skipped here; checkNodes rejects them when the simulator starts.
      if (node >= 1 && node <= 255) slave.serve(static_cast<uint8_t>(node), &bank(node));
    }
    for (const DriveSetup& setup : options.drives) {
      // Of two drives on one node the first wins; servedAt 0 means not served yet, and syncNodes
      // below puts each drive on the bus at its node id.
      if (setup.node < 1 || setup.node > 255 || drives.count(setup.node) > 0) continue;
      auto& drive = drives[setup.node];
      drive = std::make_unique<DriveModel>(setup, options.clock);
      servedAt[setup.node] = 0;
    }
    for (int node : options.qx419Nodes) {
      // A controller is not built on a node a drive already holds, and a module on none that a
      // drive or controller holds.
      if (node < 1 || node > 255 || qx419s.count(node) > 0 || drives.count(node) > 0) continue;
      auto& controller = qx419s[node];
      controller = std::make_unique<Qx419Model>(node, options.clock);
      slave.serve(static_cast<uint8_t>(node), controller.get());
    }
    for (const ModuleSetup& setup : options.modules) {
      if (setup.node < 1 || setup.node > 255 || modules.count(setup.node) > 0 ||
          drives.count(setup.node) > 0 || qx419s.count(setup.node) > 0)
        continue;
      auto& module = modules[setup.node];
      module = std::make_unique<OptionModule>(setup, options.clock);
      slave.serve(static_cast<uint8_t>(setup.node), module.get());
    }
    syncNodes();
  }

  // A drive that was given another node id answers there after its reset: the bus follows.
  void syncNodes() {
    for (auto& [key, drive] : drives) {
      const int node = drive->nodeId();
      int& served = servedAt[key];
      if (node == served) continue;
      // The old node is given up only while this drive is still the device there, so a device that
      // took that node since is left in place.
      if (served >= 1 && served <= 255 && slave.device(static_cast<uint8_t>(served)) == drive.get())
        slave.serve(static_cast<uint8_t>(served), nullptr);
      if (node >= 1 && node <= 255) slave.serve(static_cast<uint8_t>(node), drive.get());
      // Recorded even when the node is out of range, so an unservable id is not tried again on
      // every call.
      served = node;
    }
  }

  // Whether the drive at `node` understands the line at its present rate: a UART at another
  // rate takes the request for noise.
  bool hearsLine(uint8_t node) {
    // Broadcasts always reach the slave, whatever rate any drive is at.
    if (node == kBroadcastNode) return true;
    for (auto& [key, drive] : drives) {
      if (servedAt[key] != node) continue;
      const uint32_t baud = drive->lineBaud();
      // The first drive served at this node decides; a line baud of 0 means the drive hears any
      // rate. Nodes without a drive (banks, controllers, modules) always hear.
      return baud == 0 || baud == pty.lineSpeed();
    }
    return true;
  }

  RegisterBank& bank(int node) {
    std::lock_guard lock(banksMutex);
    // Made on first use under banksMutex, so a test thread and the serving thread get the same
    // bank for a node.
    auto& slot = banks[node];
    if (!slot) slot = std::make_unique<RegisterBank>();
    return *slot;
  }

  Clock::duration charTime() const {
    if (options.paceBaud == 0) return Clock::duration::zero();
    // Pacing off (paceBaud 0) gives zero time per character; 11 bits at 115200 give 11e9 / 115200
    // = 95486 ns per character.
    return std::chrono::duration_cast<Clock::duration>(
        nanoseconds(1'000'000'000LL * options.bitsPerChar / options.paceBaud));
  }

  bool open(std::string* error);
  bool checkNodes(std::string* error) const;
  bool loadState(std::string* error);
  void saveState();
  void saveStateIfChanged();
  void closeAll();
  void run();
  void serviceTimers();
  std::optional<Clock::time_point> nextWake() const;
  void readLine(Clock::time_point now);
  void writeLine(const std::vector<uint8_t>& bytes);
  void takeInbox(Clock::time_point now, bool* stop);

  // Hands something to the serving thread (under the inbox lock) and wakes it. Without a
  // running thread there is nobody to hand it to, and nothing happens.
  template <typename Change>
  void wake(Change change) {
    std::lock_guard inbox(inboxMutex);
    // Outside a running thread the change is not applied either: raw bytes are dropped and no stop
    // is recorded.
    if (wakeFd < 0) return;
    change();
    const uint64_t one = 1;
    // Each write adds one to the eventfd counter and makes it readable for ppoll in run().
    [[maybe_unused]] const ssize_t ignored = ::write(wakeFd, &one, sizeof one);
  }

  std::optional<Answer> answer(uint8_t node, std::span<const uint8_t> pdu, bool tcp);
  void record(uint8_t node, std::span<const uint8_t> pdu, const std::vector<uint8_t>& reply,
              const Fault& fault, bool tcp);
  void onRtuFrame(const RtuFramer::Frame& frame, Clock::time_point now);
  std::optional<TcpServer::Reply> onTcpFrame(std::span<const uint8_t> frame);
  std::optional<TcpServer::Reply> onDriveTcpFrame(std::span<const uint8_t> frame,
                                                  DriveModel& drive);
  std::vector<uint8_t> noise();

  SimulatorOptions options;
  std::mutex banksMutex;
  std::map<int, std::unique_ptr<RegisterBank>> banks;
  // Made once, never changed: read without a lock.
  std::map<int, std::unique_ptr<DriveModel>> drives;
  std::map<int, std::unique_ptr<Qx419Model>> qx419s;
  std::map<int, std::unique_ptr<OptionModule>> modules;
  // The node each drive is served at now, by its key in `drives`.
  std::map<int, int> servedAt;
  // The drives' own Modbus TCP endpoints.
  struct DriveEndpoint {
    DriveModel* drive = nullptr;
    std::unique_ptr<TcpServer> server;
  };
  std::vector<DriveEndpoint> driveEndpoints;
  // False until the first loadState; every later start power-cycles the devices whose image it did
  // not load.
  bool startedBefore = false;
  // Sections of the state file for drives that are not on this bus: written back as they
  // were.
  std::vector<NvSection> keptSections;
  mutable std::mutex stateErrorMutex;
  // Written by saveState on the serving thread or in stop(), read by stateError() from others,
  // hence its own mutex.
  std::string stateError;
  ModbusSlave slave;
  FaultInjector faults;
  ReplyLog replyLog;
  std::mutex hookMutex;
  RequestHook requestHook;
  // Atomic because requestCount() reads it from other threads while the serving thread counts.
  std::atomic<uint64_t> requests{0};

  PseudoTerminal pty;
  std::string ptyPath;
  std::optional<RtuFramer> framer;
  std::optional<OutputSchedule> lineOut;
  TcpServer tcp;
  uint16_t tcpPort = 0;
  // A fixed seed, so the noise bytes repeat from run to run.
  std::mt19937 noiseRng{0x5EED};

  // -1 whenever no thread runs; read and changed only under inboxMutex.
  int wakeFd = -1;
  std::mutex inboxMutex;
  std::vector<std::vector<uint8_t>> rawInbox;
  bool stopRequested = false;

  std::mutex lifecycleMutex;
  // Joinable exactly while the serving thread runs; start and stop test it under lifecycleMutex.
  std::thread thread;
};

bool Simulator::Impl::checkNodes(std::string* error) const {
  // Plain nodes may repeat among themselves, but each drive, controller and module node must
  // differ from every node before it: nodes {1, 1} pass, nodes {1} with a drive at 1 fail as given
  // twice.
  std::set<int> taken;
  const auto fail = [error](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  for (int node : options.nodes) {
    if (node < 1 || node > 255) {
      return fail("node " + std::to_string(node) + " is out of range 1..255");
    }
    taken.insert(node);
  }
  for (const DriveSetup& setup : options.drives) {
    if (setup.node < 1 || setup.node > 255) {
      return fail("node " + std::to_string(setup.node) + " is out of range 1..255");
    }
    if (!taken.insert(setup.node).second) {
      return fail("node " + std::to_string(setup.node) + " is given twice");
    }
  }
  for (int node : options.qx419Nodes) {
    if (node < 1 || node > 255)
      return fail("node " + std::to_string(node) + " is out of range 1..255");
    if (!taken.insert(node).second) return fail("node " + std::to_string(node) + " is given twice");
  }
  for (const ModuleSetup& setup : options.modules) {
    if (setup.node < 1 || setup.node > 255)
      return fail("node " + std::to_string(setup.node) + " is out of range 1..255");
    if (!taken.insert(setup.node).second)
      return fail("node " + std::to_string(setup.node) + " is given twice");
  }
  return true;
}

bool Simulator::Impl::loadState(std::string* error) {
  const bool firstStart = !startedBefore;
  // Set even when loading fails, so the next start counts as a restart.
  startedBefore = true;
  std::set<int> loaded;
  if (!options.stateFile.empty()) {
    std::vector<NvSection> sections;
    std::string reason;
    if (!readNvState(options.stateFile, &sections, &reason)) {
      if (error != nullptr) *error = "state file " + reason;
      return false;
    }
    // Cleared before refilling, so a restart does not keep foreign sections twice.
    keptSections.clear();
    for (NvSection& section : sections) {
      // Module nodes are matched first; a section whose profile differs from the module's fails
      // the whole start.
      if (const auto module = modules.find(section.node); module != modules.end()) {
        if (section.profile != module->second->profileName()) {
          if (error != nullptr) {
            *error = "state file " + options.stateFile + " holds a " + section.profile +
                     " at node " + std::to_string(section.node) + ", not a " +
                     module->second->profileName();
          }
          return false;
        }
        module->second->loadNvImage(section.image);
        loaded.insert(section.node);
        continue;
      }
      const auto found = drives.find(section.node);
      if (found == drives.end()) {
        // Sections for nodes without a drive or module are kept and written back unchanged by
        // saveState.
        keptSections.push_back(std::move(section));
        continue;
      }
      DriveModel& drive = *found->second;
      if (section.profile != drive.profile().name) {
        if (error != nullptr) {
          *error = "state file " + options.stateFile + " holds a " + section.profile +
                   " drive at node " + std::to_string(section.node) + ", not a " +
                   drive.profile().name + " one";
        }
        return false;
      }
      drive.loadNvImage(section.image);
      loaded.insert(section.node);
    }
  }
  // Starting again is switching the drives off and on.
  if (!firstStart) {
    for (auto& [node, drive] : drives) {
      if (loaded.count(node) == 0) drive->powerCycle();
    }
    for (auto& [node, module] : modules) {
      if (loaded.count(node) == 0) module->powerCycle();
    }
  }
  return true;
}

void Simulator::Impl::saveState() {
  if (options.stateFile.empty()) return;
  // Starting from the kept sections, so foreign drives survive a save.
  std::vector<NvSection> sections = keptSections;
  for (auto& [node, drive] : drives)
    sections.push_back({node, drive->profile().name, drive->nvImage()});
  for (auto& [node, module] : modules)
    sections.push_back({node, module->profileName(), module->nvImage()});
  // Merges kept, drive and module sections into one order by node.
  std::sort(sections.begin(), sections.end(),
            [](const NvSection& a, const NvSection& b) { return a.node < b.node; });
  std::string reason;
  const bool saved = writeNvState(options.stateFile, sections, &reason);
  std::lock_guard lock(stateErrorMutex);
  // A successful save clears an earlier error.
  stateError = saved ? std::string() : reason;
}

void Simulator::Impl::saveStateIfChanged() {
  bool changed = false;
  for (auto& [node, drive] : drives)
    changed = drive->takeNvChanged() || changed;
  for (auto& [node, module] : modules)
    changed = module->takeNvChanged() || changed;
  if (changed) saveState();
}

bool Simulator::Impl::open(std::string* error) {
  if (!checkNodes(error)) return false;
  if (!loadState(error)) return false;
  // The bit count only matters when pacing is on.
  if (options.paceBaud > 0 && (options.bitsPerChar < 1 || options.bitsPerChar > 16)) {
    if (error != nullptr) *error = "bits per character out of range";
    return false;
  }
  {
    std::lock_guard inbox(inboxMutex);
    // Made under inboxMutex, so wake() sees either -1 or a working descriptor; the stop flag and
    // inbox left by a previous run are cleared with it.
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopRequested = false;
    rawInbox.clear();
  }
  if (wakeFd < 0) {
    if (error != nullptr) *error = std::string("cannot create an event: ") + std::strerror(errno);
    return false;
  }
  if (options.rtu) {
    if (!pty.open(options.ptyLink, error)) return false;
    ptyPath = pty.slavePath();
    const auto ct = charTime();
    // The silence is 3.5 character times but at least kMinSilence: at 9600 baud and 11 bits,
    // 1145833 ns * 7 / 2 = 4.01 ms wins, while at 115200 or unpaced 4 ms is used.
    framer.emplace(std::max<Clock::duration>(kMinSilence, ct * 7 / 2));
    lineOut.emplace(ct);
  }
  if (options.tcp) {
    if (!tcp.listen(options.tcpHost, options.tcpPortRequested, error)) return false;
    tcpPort = tcp.port();
  }
  // Drives of their own addresses share one port unless they name theirs, so that a master
  // that goes from address to address at one port meets each of them.
  uint16_t sharedPort = options.tcp ? tcpPort : options.tcpPortRequested;
  driveEndpoints.clear();
  for (auto& [key, drive] : drives) {
    const DriveSetup& setup = drive->setup();
    if (setup.tcpHost.empty()) continue;
    DriveEndpoint endpoint{drive.get(), std::make_unique<TcpServer>()};
    // A drive's own port wins; otherwise it goes to the shared one.
    const uint16_t port = setup.tcpPort != 0 ? setup.tcpPort : sharedPort;
    // A failing listen returns at once; start() then calls closeAll, which also drops the
    // endpoints already opened.
    if (!endpoint.server->listen(setup.tcpHost, port, error)) return false;
    // With no main listener and port 0 requested, the first drive without a port of its own
    // listens on a port the system picks, and the drives after it are given that port.
    if (sharedPort == 0 && setup.tcpPort == 0) sharedPort = endpoint.server->port();
    // Without a main listener, tcpPort reports the first drive endpoint's port.
    if (tcpPort == 0) tcpPort = endpoint.server->port();
    driveEndpoints.push_back(std::move(endpoint));
  }
  return true;
}

void Simulator::Impl::closeAll() {
  tcp.close();
  driveEndpoints.clear();
  pty.close();
  framer.reset();
  lineOut.reset();
  std::lock_guard inbox(inboxMutex);
  // Closed under inboxMutex, so a concurrent wake() sees -1 and does not write to a closed
  // descriptor.
  if (wakeFd >= 0) ::close(wakeFd);
  wakeFd = -1;
}

void Simulator::Impl::record(uint8_t node, std::span<const uint8_t> pdu,
                             const std::vector<uint8_t>& reply, const Fault& fault, bool tcp) {
  if (!replyLog.enabled()) return;
  ReplyRecord entry;
  entry.tcp = tcp;
  entry.node = node;
  entry.function = pdu[0];
  // Address and count are read only from a PDU of at least 5 bytes, else both stay 0.
  if (pdu.size() >= 5) {
    entry.address = static_cast<uint16_t>(pdu[1] << 8 | pdu[2]);
    // A single write carries its value, not a count, in bytes 3 and 4, so its count is 1.
    entry.count =
        pdu[0] == fc::kWriteSingleRegister ? 1 : static_cast<uint16_t>(pdu[3] << 8 | pdu[4]);
  }
  // The high bit of the reply's function code marks an exception; an empty reply is not one.
  entry.exception = !reply.empty() && (reply[0] & 0x80) != 0;
  entry.fault = fault.kind;
  if (!entry.exception && reply.size() >= 2 && reply[0] == fc::kReadHoldingRegisters) {
    // Bounded by both the byte count and the bytes present: a byte count of 4 with 6 bytes after
    // it gives 2 words.
    const size_t words = std::min<size_t>(reply[1], reply.size() - 2) / 2;
    for (size_t i = 0; i < words; ++i)
      entry.values.push_back(static_cast<uint16_t>(reply[2 + 2 * i] << 8 | reply[3 + 2 * i]));
  }
  replyLog.add(std::move(entry));
}

std::optional<Answer> Simulator::Impl::answer(uint8_t node, std::span<const uint8_t> pdu,
                                              bool tcp) {
  if (pdu.empty()) return std::nullopt;
  // A drive whose reset gave it a new node is moved there before the node is tested.
  syncNodes();
  if (!slave.answers(node)) {
    slave.handle(node, pdu);  // a broadcast is carried out, another node's request ignored
    // A broadcast write may change a device's non-volatile image, so the state file is checked
    // here too.
    saveStateIfChanged();
    return std::nullopt;
  }
  // The registers the request touches, for a fault that hits one register only.
  uint16_t address = 0;
  uint16_t count = 0;
  if (pdu.size() >= 5) {
    address = static_cast<uint16_t>(pdu[1] << 8 | pdu[2]);
    count = pdu[0] == fc::kWriteSingleRegister ? 1 : static_cast<uint16_t>(pdu[3] << 8 | pdu[4]);
  }
  {
    std::lock_guard lock(hookMutex);
    // Called under hookMutex, so setRequestHook cannot swap the hook mid-call; the hook itself
    // must not call setRequestHook, which would lock the same mutex again.
    if (requestHook) requestHook(node, pdu[0], address, count);
  }
  // The fault is drawn before the request is handled; with an Exception fault the device never
  // sees the request, so a faulted write changes nothing.
  const Fault fault = faults.next(address, count);
  // Counts only requests to a node that answers; broadcasts and other nodes' requests returned
  // above.
  ++requests;
  std::vector<uint8_t> reply;
  std::chrono::milliseconds deviceDelay{0};
  if (fault.kind == FaultKind::Exception) {
    reply = ModbusSlave::exceptionPdu(pdu[0], fault.exceptionCode);
  } else {
    reply = slave.handle(node, pdu).value_or(std::vector<uint8_t>{});
    // Any reply delay the device asked for, such as for a store, is taken here, once per handled
    // request.
    if (RegisterDevice* device = slave.device(node)) deviceDelay = device->takeReplyDelay();
  }
  saveStateIfChanged();
  // Recorded with the reply as built, before applyFault reshapes the frame.
  record(node, pdu, reply, fault, tcp);
  const uint8_t replyNode =
      fault.kind == FaultKind::WrongNode ? static_cast<uint8_t>(node + 1) : node;
  return Answer{replyNode, std::move(reply), fault, deviceDelay};
}

std::vector<uint8_t> Simulator::Impl::noise() {
  std::vector<uint8_t> bytes(kNoiseLength);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(noiseRng());
  return bytes;
}

namespace {

// Shapes a whole reply frame for the fault on it; nothing left means nothing is sent.
void applyFault(const Fault& fault, std::vector<uint8_t>& frame, std::vector<uint8_t> noise) {
  switch (fault.kind) {
    case FaultKind::Drop:
    case FaultKind::Close:  // a serial line has no connection to close: it stays silent
      frame.clear();
      break;
    case FaultKind::Truncate: {
      // A negative truncateTo keeps half: an 8-byte frame becomes 4 bytes; truncateTo 20 leaves
      // all 8.
      const size_t keep =
          fault.truncateTo < 0 ? frame.size() / 2 : static_cast<size_t>(fault.truncateTo);
      frame.resize(std::min(keep, frame.size()));
      break;
    }
    case FaultKind::Noise:
      frame = std::move(noise);
      break;
    // Delay, BadCrc, WrongNode and Exception are applied elsewhere and leave the frame as it is.
    default:
      break;
  }
}

Clock::duration faultDelay(const Fault& fault) {
  // Only a Delay fault with a positive delay waits; every other fault goes out on time.
  if (fault.kind != FaultKind::Delay || fault.delayMs <= 0) return Clock::duration::zero();
  return std::chrono::milliseconds(fault.delayMs);
}

}  // namespace

void Simulator::Impl::onRtuFrame(const RtuFramer::Frame& frame, Clock::time_point now) {
  const std::span<const uint8_t> bytes(frame.bytes);
  // A drive whose reset is over runs on its new settings before it hears this request.
  syncNodes();
  // A drive at another rate gets nothing: no fault is drawn, no request counted, no reply sent.
  if (!hearsLine(bytes[0])) return;
  // The PDU is the frame without its node byte and two CRC bytes; the framer passes only frames
  // with a good CRC.
  auto reply = answer(bytes[0], bytes.subspan(1, bytes.size() - 3), false);
  if (!reply) return;
  std::vector<uint8_t> adu;
  adu.reserve(reply->pdu.size() + 3);
  adu.push_back(reply->node);
  adu.insert(adu.end(), reply->pdu.begin(), reply->pdu.end());
  appendCrc(adu);
  if (reply->fault.kind == FaultKind::BadCrc) {
    // The CRC is computed first and then inverted, so the master's CRC check fails on a frame that
    // is otherwise right.
    adu[adu.size() - 2] ^= 0xFF;
    adu[adu.size() - 1] ^= 0xFF;
  }
  // noise() runs only under a Noise fault, so the generator advances only then.
  applyFault(reply->fault, adu,
             reply->fault.kind == FaultKind::Noise ? noise() : std::vector<uint8_t>{});
  // On a real line the reply cannot start before the last byte of the request came in.
  const auto requestEnd = frame.firstByte + charTime() * static_cast<long>(bytes.size());
  lineOut->add(adu, std::max(now, requestEnd) + faultDelay(reply->fault) + reply->deviceDelay);
}

std::optional<TcpServer::Reply> Simulator::Impl::onTcpFrame(std::span<const uint8_t> frame) {
  const auto now = Clock::now();
  // The transaction id is the first two MBAP bytes, the unit id byte 6.
  const uint16_t transaction = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
  // Unit ids are node ids, as on the RTU line: 0 is a broadcast, and a unit id we do not
  // serve gets no reply at all, so the master sees the same time-out on both channels
  // (rather than a gateway's exception 0x0B).
  auto reply = answer(frame[6], frame.subspan(kMbapHeaderSize), true);
  if (!reply) return std::nullopt;
  // Close sends an empty reply with the flag set rather than dropping it as the RTU line does.
  if (reply->fault.kind == FaultKind::Close) return TcpServer::Reply{{}, now, true};
  // TCP carries no CRC, so BadCrc shows as a wrong transaction id: 0xFFFF is answered as 0x0000.
  const uint16_t replyTransaction =
      reply->fault.kind == FaultKind::BadCrc ? static_cast<uint16_t>(transaction + 1) : transaction;
  std::vector<uint8_t> adu = mbapFrame(replyTransaction, reply->node, reply->pdu);
  applyFault(reply->fault, adu,
             reply->fault.kind == FaultKind::Noise ? noise() : std::vector<uint8_t>{});
  // Dropped or truncated to nothing: no reply.
  if (adu.empty()) return std::nullopt;
  return TcpServer::Reply{std::move(adu), now + faultDelay(reply->fault) + reply->deviceDelay};
}

std::optional<TcpServer::Reply> Simulator::Impl::onDriveTcpFrame(std::span<const uint8_t> frame,
                                                                 DriveModel& drive) {
  const auto now = Clock::now();
  const uint16_t transaction = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
  // The unit id in the MBAP header plays no part in routing; the request goes to the drive at its
  // present node.
  const int node = drive.nodeId();
  // A drive without a valid node id gets no reply at this endpoint.
  if (node < 1 || node > 255) return std::nullopt;
  auto reply = answer(static_cast<uint8_t>(node), frame.subspan(kMbapHeaderSize), true);
  if (!reply) return std::nullopt;
  if (reply->fault.kind == FaultKind::Close) return TcpServer::Reply{{}, now, true};
  const uint16_t replyTransaction =
      reply->fault.kind == FaultKind::BadCrc ? static_cast<uint16_t>(transaction + 1) : transaction;
  // The reply carries the unit id that was asked for, whatever it was.
  const uint8_t unit =
      reply->fault.kind == FaultKind::WrongNode ? static_cast<uint8_t>(frame[6] + 1) : frame[6];
  std::vector<uint8_t> adu = mbapFrame(replyTransaction, unit, reply->pdu);
  applyFault(reply->fault, adu,
             reply->fault.kind == FaultKind::Noise ? noise() : std::vector<uint8_t>{});
  if (adu.empty()) return std::nullopt;
  return TcpServer::Reply{std::move(adu), now + faultDelay(reply->fault) + reply->deviceDelay};
}

void Simulator::Impl::writeLine(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  // Loops over partial writes until every byte went or a write fails.
  while (done < bytes.size()) {
    const ssize_t written = ::write(pty.masterFd(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    // The client does not read and its input is full: like a real line, the rest is lost.
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

void Simulator::Impl::readLine(Clock::time_point now) {
  std::array<uint8_t, 1024> buffer{};
  // Reads until read() returns nothing or fails.
  while (true) {
    const ssize_t got = ::read(pty.masterFd(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    const std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
    // A converter that echoes puts every byte of the line back, whatever it is.
    if (options.echo) lineOut->add(bytes, now);
    // Each complete frame is answered at once with the same time of arrival.
    for (const auto& frame : framer->feed(bytes, now))
      onRtuFrame(frame, now);
  }
}

void Simulator::Impl::takeInbox(Clock::time_point now, bool* stop) {
  uint64_t count = 0;
  // Reading resets the eventfd counter, so ppoll does not wake again for the same signals.
  [[maybe_unused]] const ssize_t ignored = ::read(wakeFd, &count, sizeof count);
  std::vector<std::vector<uint8_t>> raw;
  {
    std::lock_guard lock(inboxMutex);
    // Swapped out under the lock, so sendRaw never waits on the line; the stop flag is read in the
    // same lock.
    raw.swap(rawInbox);
    *stop = stopRequested;
  }
  // Raw bytes go out on the RTU line only; with no line they are dropped.
  if (lineOut) {
    for (const auto& bytes : raw)
      lineOut->add(bytes, now);
  }
}

void Simulator::Impl::serviceTimers() {
  if (lineOut) {
    // Only an output due within kPreciseWindow is handled: the rest of the wait is slept
    // precisely, then all bytes due by then are written.
    if (const auto due = lineOut->nextDue(); due && *due - Clock::now() <= kPreciseWindow) {
      sleepUntil(*due);
      writeLine(lineOut->takeDue(Clock::now()));
    }
  }
  if (framer) {
    const auto now = Clock::now();
    // Frames that end on a silence come out only here, once the deadline has passed.
    for (const auto& frame : framer->poll(now))
      onRtuFrame(frame, now);
  }
  // Sends every TCP reply whose time has come.
  tcp.flushDue(Clock::now());
  for (DriveEndpoint& endpoint : driveEndpoints)
    endpoint.server->flushDue(Clock::now());
}

std::optional<Clock::time_point> Simulator::Impl::nextWake() const {
  std::optional<Clock::time_point> wake;
  const auto consider = [&wake](std::optional<Clock::time_point> when) {
    if (when && (!wake || *when < *wake)) wake = when;
  };
  if (lineOut) {
    const auto due = lineOut->nextDue();
    // Wakes kPreciseWindow early, so serviceTimers can sleep the last stretch precisely.
    consider(due ? std::optional(*due - kPreciseWindow) : std::nullopt);
  }
  if (framer) consider(framer->silenceDeadline());
  consider(tcp.nextDue());
  for (const DriveEndpoint& endpoint : driveEndpoints)
    consider(endpoint.server->nextDue());
  return wake;
}

void Simulator::Impl::run() {
  // Wake-ups on time matter more than power here: ask for the finest timer slack.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  std::vector<pollfd> fds;
  while (true) {
    serviceTimers();
    fds.clear();
    // fds[0] is always the eventfd and fds[1] the line when RTU is on; endpointFirst ends with one
    // extra entry marking the end, so wake, line, two TCP descriptors and one endpoint with three
    // give tcpFirst 2 and endpointFirst {4, 7}.
    fds.push_back({wakeFd, POLLIN, 0});
    if (options.rtu) fds.push_back({pty.masterFd(), POLLIN, 0});
    const size_t tcpFirst = fds.size();
    tcp.addPollFds(fds);
    std::vector<size_t> endpointFirst;
    for (const DriveEndpoint& endpoint : driveEndpoints) {
      endpointFirst.push_back(fds.size());
      endpoint.server->addPollFds(fds);
    }
    endpointFirst.push_back(fds.size());

    timespec timeout{};
    const timespec* timeoutArg = nullptr;
    // No deadline leaves the timeout null, and ppoll waits for an event alone.
    if (const auto wake = nextWake()) {
      // A deadline already passed becomes a zero timeout, so ppoll returns at once.
      const auto left = std::max(Clock::duration::zero(), *wake - Clock::now());
      const auto ns = std::chrono::duration_cast<nanoseconds>(left).count();
      timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
      timeoutArg = &timeout;
    }
    if (ppoll(fds.data(), fds.size(), timeoutArg, nullptr) < 0) {
      if (errno == EINTR) continue;
      // Any other ppoll error ends the serving thread.
      return;
    }
    const auto now = Clock::now();
    if ((fds[0].revents & POLLIN) != 0) {
      bool stop = false;
      takeInbox(now, &stop);
      // A stop is acted on before the line is read, so input still pending is not answered.
      if (stop) return;
    }
    if (options.rtu && (fds[1].revents & POLLIN) != 0) readLine(now);
    tcp.handleEvents(std::span(fds).subspan(tcpFirst, endpointFirst.front() - tcpFirst),
                     [this](std::span<const uint8_t> frame) { return onTcpFrame(frame); });
    for (size_t i = 0; i < driveEndpoints.size(); ++i) {
      DriveModel& drive = *driveEndpoints[i].drive;
      driveEndpoints[i].server->handleEvents(
          std::span(fds).subspan(endpointFirst[i], endpointFirst[i + 1] - endpointFirst[i]),
          [this, &drive](std::span<const uint8_t> frame) { return onDriveTcpFrame(frame, drive); });
    }
  }
}

Simulator::Simulator(SimulatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
  stop();
}

bool Simulator::start(std::string* error) {
  std::lock_guard lock(impl_->lifecycleMutex);
  if (impl_->thread.joinable()) {
    if (error != nullptr) *error = "the simulator is already running";
    return false;
  }
  if (!impl_->open(error)) {
    // Undoes whatever open() had opened before it failed.
    impl_->closeAll();
    return false;
  }
  // The request count starts from 0 on each start.
  impl_->requests = 0;
  impl_->thread = std::thread([this] { impl_->run(); });
  return true;
}

void Simulator::stop() {
  std::lock_guard lock(impl_->lifecycleMutex);
  if (!impl_->thread.joinable()) return;
  // Sets the stop flag under the inbox lock and signals the eventfd; the thread returns from run()
  // after takeInbox.
  impl_->wake([this] { impl_->stopRequested = true; });
  impl_->thread.join();
  // Closed only after the join, so the thread no longer uses any descriptor; then the state is
  // saved a last time.
  impl_->closeAll();
  impl_->saveState();
}

std::string Simulator::ptyPath() const {
  std::lock_guard lock(impl_->lifecycleMutex);
  return impl_->ptyPath;
}

uint16_t Simulator::tcpPort() const {
  std::lock_guard lock(impl_->lifecycleMutex);
  return impl_->tcpPort;
}

RegisterBank& Simulator::bank(int node) {
  return impl_->bank(node);
}

OptionModule* Simulator::module(int node) {
  // The device maps are filled only in the constructor, so these lookups take no lock.
  const auto found = impl_->modules.find(node);
  return found == impl_->modules.end() ? nullptr : found->second.get();
}

Qx419Model* Simulator::qx419(int node) {
  const auto found = impl_->qx419s.find(node);
  return found == impl_->qx419s.end() ? nullptr : found->second.get();
}

DriveModel* Simulator::drive(int node) {
  const auto found = impl_->drives.find(node);
  return found == impl_->drives.end() ? nullptr : found->second.get();
}

std::vector<std::string> Simulator::driveEndpoints() const {
  std::lock_guard lock(impl_->lifecycleMutex);
  std::vector<std::string> endpoints;
  for (const auto& endpoint : impl_->driveEndpoints) {
    endpoints.push_back(endpoint.server->host() + ":" + std::to_string(endpoint.server->port()));
  }
  return endpoints;
}

std::string Simulator::stateError() const {
  std::lock_guard lock(impl_->stateErrorMutex);
  return impl_->stateError;
}

FaultInjector& Simulator::faults() {
  return impl_->faults;
}

void Simulator::sendRaw(const std::vector<uint8_t>& bytes) {
  // The bytes are copied into the inbox before wake returns; while the simulator is not running
  // they are dropped.
  impl_->wake([this, &bytes] { impl_->rawInbox.push_back(bytes); });
}

ReplyLog& Simulator::replyLog() {
  return impl_->replyLog;
}

void Simulator::setRequestHook(RequestHook hook) {
  std::lock_guard lock(impl_->hookMutex);
  impl_->requestHook = std::move(hook);
}

uint64_t Simulator::requestCount() const {
  // Counts requests to served nodes since the last start.
  return impl_->requests;
}

}  // namespace sim
