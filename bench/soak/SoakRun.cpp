/*
 * Soak-tests the main window against a simulated drive over RTU, paced at 115200 baud, or over
 * Modbus TCP. setUp connects once with no faults and keeps the identification fields shown as the
 * reference, then turns on a mix of faults at the requested rate. A 100 ms timer calls tick, which
 * reconnects after a lost drive and otherwise starts one window poll at a time. When that poll
 * ends, its part of the simulator's reply log becomes a Slice, and every field and watch line
 * shown is compared with the values of the intact replies. Churn writes fresh random values into
 * the watched registers before each read, so a stale or misrouted reply shows up as a value no
 * intact reply carried.
 */
#include "soak/SoakRun.h"

#include <stdlib.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

#include "app/AppState.h"
#include "comm/ModbusTcpChannel.h"
#include "main/DataMonitor.h"
#include "main/DriveIdentification.h"
#include "main/TForm1.h"
#include "main/TFormEnumerateComPort.h"
#include "main/TSetup.h"
#include "objects/ObjectTables.h"
#include "shared/DriveCommands.h"
#include "sim/Simulator.h"
#include "ui/SilentPrompter.h"

namespace tessar::soak {

namespace {

using Clock = std::chrono::steady_clock;
using Registers = std::pair<uint16_t, uint16_t>;  // first register, count

// The only node that is checked; Churn and MakeSlice ignore traffic for any other node.
constexpr int kNode = 1;
constexpr int kTickMs = 100;  // the main window's own polling tick
// The wait before trying to connect again, after a lost drive or after a connect that failed.
constexpr int kReconnectPauseMs = 1000;
// Caps only the stored explanations; falseValues still counts every false value.
constexpr size_t kMaxExamples = 10;

// The watch list: user variables (32-bit signed and float), 16-bit and 32-bit parameters and
// two actual values, twenty lines of different widths.
constexpr int kWatchRegisters[] = {
    0x0000, 0x0002, 0x0004, 0x0006, 0x0008,  // User_Long_Var[0..4]
    0x0100, 0x0102, 0x0104, 0x0106, 0x0108,  // User_Float_Var[0..4]
    0x1010, 0x1011, 0x1012, 0x1013, 0x1014,  // currents, minimum velocity: 16 bits
    0x2200,                                  // inputs level: 16 bits
    0x1015, 0x2220,                          // maximum velocity, homing offset: 32 bits
    0x1008, 0x1009,                          // current (16 bits), velocity (32 bits): actual
};

// The identification fields that stay the same from connect to connect.
constexpr const char* kIdentityFields[] = {"EditDriveType",       "EditSerialNumber",
                                           "EditFirmwareVersion", "EditFirmwareChecksum",
                                           "EditBootVersion",     "EditConfigurationCode"};

// A watched register the drive accepted a write to: its first register, its width in words from
// the object table, and whether Churn must shape the bits as a float.
struct ChurnObject {
  uint16_t reg;
  uint16_t words;
  bool isFloat;
};

// Gives the watched registers new values before every request that reads them, so that a
// value from any other reply (an earlier one, another register's, another node's) cannot pass
// for the right one. Runs on the simulator's thread.
struct Churn {
  sim::DriveModel* drive = nullptr;
  std::vector<ChurnObject> objects;
  std::mt19937 rng;

  // Acts only on function 3 reads to kNode, and only on objects lying wholly inside the range
  // read. For example, a read of 0x1010 x5 covers 0x1010..0x1014, but not 0x1015, whose two words
  // end at 0x1017.
  void operator()(uint8_t node, uint8_t function, uint16_t address, uint16_t count) {
    if (node != kNode || function != 0x03) return;
    for (const ChurnObject& object : objects) {
      if (object.reg < address || object.reg + object.words > address + count) continue;
      uint32_t bits = rng();
      if (object.isFloat) {
        // A finite float of moderate size: every value prints differently with 5 digits.
        const uint32_t exponent = 110 + rng() % 40;
        // Keeps the sign and mantissa bits and sets the biased exponent to 110..149, which gives
        // magnitudes from 2^-17 up to below 2^23.
        bits = (bits & 0x807FFFFFu) | exponent << 23;
      }
      // For two words the high half goes first, the order in which ValueOf reads it back. For one
      // word only words[0], the low 16 bits, is written.
      const uint16_t words[2] = {static_cast<uint16_t>(object.words == 2 ? bits >> 16 : bits),
                                 static_cast<uint16_t>(bits)};
      drive->writeRegisters(object.reg, object.words, words);
    }
  }
};

// What one poll (or one connect) of the window got from the drive: the values of every
// intact reply, and what went wrong with the others, by the registers asked for.
struct Slice {
  // Keyed by (first register, count). A key holds a vector of replies, because one poll may read
  // the same range more than once.
  std::map<Registers, std::vector<std::vector<uint16_t>>> delivered;
  // Labels of the spoiled replies to each range, used only to explain a false value.
  std::map<Registers, std::vector<std::string>> spoiled;
  // Counts every faulted record, of any node or function, including replies that still arrived
  // intact.
  uint64_t faulted = 0;

  // kNone is static so that the returned reference stays valid when the key is absent.
  const std::vector<std::vector<uint16_t>>& values(Registers key) const {
    static const std::vector<std::vector<uint16_t>> kNone;
    const auto found = delivered.find(key);
    return found == delivered.end() ? kNone : found->second;
  }
};

const char* FaultName(sim::FaultKind kind) {
  switch (kind) {
    case sim::FaultKind::None:
      return "none";
    case sim::FaultKind::Drop:
      return "drop";
    case sim::FaultKind::BadCrc:
      return "bad-crc";
    case sim::FaultKind::Truncate:
      return "truncate";
    case sim::FaultKind::Delay:
      return "delay";
    case sim::FaultKind::Exception:
      return "exception";
    case sim::FaultKind::WrongNode:
      return "wrong-node";
    case sim::FaultKind::Noise:
      return "noise";
    case sim::FaultKind::Close:
      return "close";
  }
  // Reached only for a kind outside the cases above.
  return "?";
}

// A reply counts as intact only when it was delivered, is not an exception, and carries exactly
// `count` values; anything else goes under spoiled. An exception is labelled "exception" whatever
// its fault kind was.
Slice MakeSlice(const std::vector<sim::ReplyRecord>& records) {
  Slice slice;
  for (const sim::ReplyRecord& record : records) {
    if (record.fault != sim::FaultKind::None) ++slice.faulted;
    if (record.node != kNode || record.function != 0x03) continue;
    const Registers key{record.address, record.count};
    if (record.delivered() && !record.exception && record.values.size() == record.count) {
      slice.delivered[key].push_back(record.values);
    } else {
      slice.spoiled[key].push_back(record.exception ? std::string("exception")
                                                    : FaultName(record.fault));
    }
  }
  return slice;
}

// One word reads as 0..65535. Two words are put together high word first and read as signed, so
// {0xFFFF, 0xFFFE} gives -2.
int32_t ValueOf(const std::vector<uint16_t>& words) {
  if (words.size() == 1) return words[0];
  return static_cast<int32_t>(uint32_t{words[0]} << 16 | words[1]);
}

// Gives "none" for an empty list, so an explanation never ends in a blank.
std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts)
    out += (out.empty() ? "" : ", ") + text;
  return out.empty() ? "none" : out;
}

class Soak : public QObject {
 public:
  explicit Soak(const SoakOptions& options) : options_(options) {}
  ~Soak() override;

  SoakResult run();

 private:
  bool setUp();
  void configureFaults();
  void resetWatchList();
  void tick();
  bool connect();
  bool failedSymbol(const char* name, const std::string& shown, bool symbolUnread);
  void checkPoll(const Slice& slice);
  void checkShownValue(const char* what, const std::string& shown,
                       const std::vector<std::string>& candidates, const Slice& slice,
                       Registers key);
  void falseValue(const std::string& explanation);
  std::string field(const char* name) const;
  std::string progressLine() const;
  void finishCounters();

  SoakOptions options_;
  SoakResult result_;
  std::filesystem::path dir_;
  Churn churn_;
  std::unique_ptr<sim::Simulator> simulator_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<TFormEnumerateComPort> portList_;
  std::unique_ptr<TSetup> setup_;
  std::unique_ptr<TForm1> window_;
  // Object-table rows of kWatchRegisters, in that order. connect and checkPoll compare the watch
  // list's count with its size.
  std::vector<int> watchIndices_;
  // The reference texts of kIdentityFields, taken from the first connect, which had no faults.
  std::map<std::string, std::string> identity_;
  // True while a poll started by tick has not been checked yet.
  bool inPoll_ = false;
  Clock::time_point start_;
  // The earliest time at which tick may try to connect again.
  Clock::time_point nextConnect_;
};

// Tears down the windows first, in reverse order, because TSetup and TForm1 were built on
// references to state_, portList_ and setup_. The link closes before the simulator stops, and the
// request hook, which calls back into churn_, is cleared before that object goes away.
Soak::~Soak() {
  window_.reset();
  setup_.reset();
  portList_.reset();
  if (state_) state_->master.CloseLink();
  if (simulator_) {
    simulator_->stop();
    simulator_->setRequestHook(nullptr);
  }
  state_.reset();
  simulator_.reset();
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

// A missing widget reads as "<missing>", which never matches a reference, so it shows up as a
// false value.
std::string Soak::field(const char* name) const {
  const auto* edit = window_->findChild<QLineEdit*>(name);
  return edit != nullptr ? edit->text().toStdString() : std::string("<missing>");
}

bool Soak::setUp() {
  // The window keeps its settings where the program's own would be: a folder of the soak's.
  char pattern[] = "/tmp/tessar-soak-XXXXXX";
  // mkdtemp fills in the X's of `pattern` in place, so dir_ gets the folder actually made.
  if (mkdtemp(pattern) == nullptr) {
    result_.error = "cannot make a settings folder";
    return false;
  }
  dir_ = pattern;
  std::filesystem::create_directories(dir_ / "config");
  std::filesystem::create_directories(dir_ / "runtime");
  // Set before any window exists, so the windows made below read and write their settings in this
  // folder.
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);

  const bool tcp = options_.channel == SoakChannel::Tcp;
  sim::SimulatorOptions simOptions;
  sim::DriveSetup drive;
  drive.node = kNode;
  drive.profile = sim::DriveProfileId::VarelloV2;
  simOptions.drives = {drive};
  simOptions.rtu = !tcp;
  simOptions.tcp = tcp;
  simOptions.tcpHost = options_.tcpHost;
  // The line runs at the rate the program opens it with, byte by byte.
  simOptions.paceBaud = tcp ? 0 : 115200;
  simulator_ = std::make_unique<sim::Simulator>(simOptions);
  if (!simulator_->start(&result_.error)) return false;

  state_ = std::make_unique<AppState>(std::make_unique<SilentPrompter>());
  CommSettings& settings = state_->settings;
  settings = DefaultCommSettings();
  settings.nodeId = kNode;
  settings.objectTableIndex = kTableVarelloV2;
  // The first-byte time-out goes both into the settings and into the link itself.
  settings.firstByteTimeoutMs = options_.timeoutMs;
  if (tcp) {
    settings.channel = static_cast<uint8_t>(Channel::ModbusTcp);
    std::snprintf(settings.ipAddress, sizeof settings.ipAddress, "%s", options_.tcpHost.c_str());
    settings.tcpPort = simulator_->tcpPort();
  } else {
    settings.baudIndex = 7;  // 115200
    if (!StoreSerialDevicePath(settings, simulator_->ptyPath(), &result_.error)) return false;
  }
  state_->link.FirstByteTimeoutMs = options_.timeoutMs;
  state_->link.InterByteTimeoutMs = 50;
  if (state_->master.OpenLink() != 0) {
    result_.error = "cannot open the link: " + state_->master.openErrorText();
    return false;
  }

  portList_ = std::make_unique<TFormEnumerateComPort>();
  setup_ = std::make_unique<TSetup>(*state_, *portList_);
  window_ = std::make_unique<TForm1>(*state_, *setup_);
  window_->show();
  // The soak ticks the poll itself, at the window's own rate, to see where each poll begins
  // and ends.
  window_->pollTimer().stop();

  // The first connect has no faults: it is the reference for every later identification.
  simulator_->replyLog().enable();
  // The reply log is on, but no faults are configured yet, so this connect sees the drive's true
  // identity.
  if (!window_->connectDrive()) {
    result_.error = "the simulated drive does not answer";
    return false;
  }
  for (const char* name : kIdentityFields)
    identity_[name] = field(name);
  ++result_.connects;

  // Which watched registers take any value (the others keep theirs, the drive computes them).
  churn_.drive = simulator_->drive(kNode);
  churn_.rng.seed(options_.seed);
  for (int reg : kWatchRegisters) {
    const int index = state_->objects.FindObject(reg);
    if (index < 0) {
      result_.error = "the object table has no register " + std::to_string(reg);
      return false;
    }
    watchIndices_.push_back(index);
    const DriveObject& row = state_->objects.row(index);
    // Registers that refuse the probe keep the values the drive computes and are never churned.
    // Churn overwrites the probe in accepted registers before every read.
    const uint16_t probe[2] = {0x1234, 0x5678};
    if (churn_.drive->writeRegisters(static_cast<uint16_t>(reg), static_cast<uint16_t>(row.words),
                                     probe) == 0) {
      churn_.objects.push_back(
          {static_cast<uint16_t>(reg), static_cast<uint16_t>(row.words), row.isFloat});
    }
  }
  resetWatchList();
  // The hook is installed only after the reference connect and the probes, so neither of them sees
  // churned values.
  simulator_->setRequestHook([this](uint8_t node, uint8_t function, uint16_t address,
                                    uint16_t count) { churn_(node, function, address, count); });
  configureFaults();
  // Drops the replies of setUp, so the first poll's slice holds only its own.
  simulator_->replyLog().take();
  return true;
}

// Splits faultRate evenly over the kinds in use. For example, 0.08 gives 0.01 each over TCP's 8
// kinds and about 0.0114 over RTU's 7. The first kind is set with the seed and the rest are added
// to it.
void Soak::configureFaults() {
  const bool tcp = options_.channel == SoakChannel::Tcp;
  std::vector<sim::Fault> kinds;
  kinds.push_back({sim::FaultKind::Drop});
  kinds.push_back({sim::FaultKind::BadCrc});
  kinds.push_back({sim::FaultKind::Truncate});
  sim::Fault late{sim::FaultKind::Delay};
  // Past the time-out: the reply comes while the master waits for another one.
  late.delayMs = tcp ? ModbusTcpChannel::kReplyTimeoutMs * 4 / 3 : options_.timeoutMs * 3 / 2;
  kinds.push_back(late);
  sim::Fault refused{sim::FaultKind::Exception};
  refused.exceptionCode = 4;
  kinds.push_back(refused);
  kinds.push_back({sim::FaultKind::WrongNode});
  kinds.push_back({sim::FaultKind::Noise});
  if (tcp) kinds.push_back({sim::FaultKind::Close});
  const double each = options_.faultRate / static_cast<double>(kinds.size());
  sim::FaultInjector& faults = simulator_->faults();
  faults.setRate(kinds.front(), each, options_.seed);
  for (size_t i = 1; i < kinds.size(); ++i)
    faults.addRate(kinds[i], each);
}

// Rebuilds the 20 lines in kWatchRegisters order from the object rows found in setUp.
void Soak::resetWatchList() {
  WatchList& list = state_->watchList;
  list.clear();
  for (int index : watchIndices_)
    list.append(WatchList::NewLine(state_->objects, index));
  list.rebuild(state_->objects);
}

// The configuration code's option symbol is "?" when its read failed, and "Z" when it was
// not read.
bool Soak::failedSymbol(const char* name, const std::string& shown, bool symbolUnread) {
  // Only the configuration code can match this way, and only through its second character. '?'
  // always counts as a failed read; 'Z' counts only when symbolUnread.
  std::string reference = identity_[name];
  if (std::string(name) != "EditConfigurationCode" || reference.size() < 2) return false;
  reference[1] = '?';
  if (shown == reference) return true;
  reference[1] = 'Z';
  return symbolUnread && shown == reference;
}

bool Soak::connect() {
  // Empties the log first, so the slice below holds only this connect's replies.
  simulator_->replyLog().take();
  const bool connected = window_->connectDrive();
  const Slice slice = MakeSlice(simulator_->replyLog().take());
  result_.faultedReplies += slice.faulted;
  if (!connected) {
    ++result_.failuresReported;
    return false;
  }
  ++result_.connects;
  bool whole = true;
  // A drive whose product code does not answer is identified as one that has none: the
  // configuration code ends in 501 and the firmware version comes from another register.
  // That is how the program treats such drives; counted apart, not as false values.
  const std::string code = field("EditConfigurationCode");
  // Taken for a drive without a product code only when the code ends in 501 and the reference code
  // does not equal the one shown now.
  const bool noProductCode = code.size() >= 3 && code.compare(code.size() - 3, 3, "501") == 0 &&
                             identity_["EditConfigurationCode"] != code;
  if (noProductCode) ++result_.noProductCode;
  // The option symbol of the configuration code is read only for a drive known to have it
  // (its type or firmware read answered); otherwise it shows the default "Z".
  const bool symbolUnread =
      field("EditDriveType") == kFailedField || field("EditFirmwareVersion") == kFailedField;
  for (const char* name : kIdentityFields) {
    if (noProductCode &&
        (std::string(name) == "EditConfigurationCode" ||
         std::string(name) == "EditFirmwareVersion" || std::string(name) == "EditBootVersion")) {
      whole = false;
      continue;
    }
    const std::string shown = field(name);
    if (shown == identity_[name]) {
      ++result_.valuesChecked;
    } else if (shown == kFailedField || shown == kEmptyField ||
               failedSymbol(name, shown, symbolUnread)) {
      // A failed or empty field, or a failed or unread option symbol, counts as a reported
      // failure, not as a false value.
      whole = false;
    } else {
      whole = false;
      falseValue(std::string(name) + " shows \"" + shown + "\", the drive's is \"" +
                 identity_[name] + "\"");
    }
  }
  // Status, temperature and voltage as the identification read them.
  std::vector<std::string> status;
  // The identification shows only the low status word, so each candidate is that word as 8 hex
  // digits.
  for (const auto& words : slice.values({drive::kStatusRegister, 1})) {
    char text[16];
    std::snprintf(text, sizeof text, "%08XH", static_cast<unsigned>(words[0]));
    status.push_back(text);
  }
  checkShownValue("status at connect", field("EditDriveStatus"), status, slice,
                  {drive::kStatusRegister, 1});
  // Any field that was not right counts as one reported failure. The drive is disconnected, so
  // tick waits kReconnectPauseMs and connects again.
  if (!whole) {
    // A technician connects again when the drive's identity came out wrong.
    ++result_.failuresReported;
    window_->disconnectDrive();
    return false;
  }
  // Refills the watch list when it no longer has its 20 lines; otherwise checkPoll would skip the
  // watch lines.
  if (state_->watchList.count() != static_cast<int>(watchIndices_.size())) resetWatchList();
  return true;
}

void Soak::falseValue(const std::string& explanation) {
  ++result_.falseValues;
  // Said at once too, so that a long run shows when it happened.
  if (options_.progress) options_.progress("false value: " + explanation);
  if (result_.falseExamples.size() < kMaxExamples) result_.falseExamples.push_back(explanation);
}

// A shown kFailedField counts as a reported failure and is not checked. Any other text must equal
// one of the candidates, so with no intact reply every value shown other than the failure mark is
// false. The explanation lists the intact values and the spoiled labels for that range.
void Soak::checkShownValue(const char* what, const std::string& shown,
                           const std::vector<std::string>& candidates, const Slice& slice,
                           Registers key) {
  if (shown == kFailedField) {
    ++result_.failuresReported;
    return;
  }
  ++result_.valuesChecked;
  if (std::find(candidates.begin(), candidates.end(), shown) != candidates.end()) return;
  std::ostringstream explanation;
  explanation << what << " shows \"" << shown << "\"; intact replies for register " << std::hex
              << key.first << std::dec << " x" << key.second << ": ";
  std::vector<std::string> quoted;
  for (const std::string& candidate : candidates)
    quoted.push_back("\"" + candidate + "\"");
  explanation << Joined(quoted) << "; spoiled: ";
  const auto spoiled = slice.spoiled.find(key);
  explanation << (spoiled == slice.spoiled.end() ? std::string("none") : Joined(spoiled->second));
  falseValue(explanation.str());
}

void Soak::checkPoll(const Slice& slice) {
  ++result_.polls;
  result_.faultedReplies += slice.faulted;
  // Read after the poll has ended, so it reflects how the poll came out.
  const bool connected = state_->link.DriveConnected;
  const auto delivered = [&slice](Registers key) { return slice.values(key); };

  if (!connected) {
    ++result_.lostDrives;
    ++result_.failuresReported;
    // A lost drive's fields show that nothing is known.
    for (const char* name : {"EditDriveStatus", "EditDriveTemperature", "EditDriveVoltage"}) {
      const std::string shown = field(name);
      ++result_.valuesChecked;
      if (shown != kEmptyField && shown != kFailedField)
        falseValue(std::string(name) + " still shows \"" + shown + "\" after the drive was lost");
    }
  } else {
    std::vector<std::string> temperatures;
    for (const auto& words : delivered({0x100C, 1}))
      temperatures.push_back(QString::number(static_cast<int16_t>(words[0])).toStdString());
    checkShownValue("temperature", field("EditDriveTemperature"), temperatures, slice, {0x100C, 1});
    std::vector<std::string> voltages;
    for (const auto& words : delivered({0x100B, 1}))
      voltages.push_back(QString::number(words[0]).toStdString());
    checkShownValue("voltage", field("EditDriveVoltage"), voltages, slice, {0x100B, 1});
    // The status word: its low half from 0x4000, its high half from 0x4001 (0 once the drive
    // is taken not to have it).
    std::vector<uint32_t> highs{0};
    for (const auto& words : delivered({drive::kStatusWord2Register, 1}))
      highs.push_back(words[0]);
    std::vector<std::string> status;
    for (const auto& low : delivered({drive::kStatusRegister, 1})) {
      for (uint32_t high : highs) {
        char text[16];
        std::snprintf(text, sizeof text, "%08XH", static_cast<unsigned>(high << 16 | low[0]));
        status.push_back(text);
      }
    }
    checkShownValue("status", field("EditDriveStatus"), status, slice, {drive::kStatusRegister, 1});
  }

  // The watch lines, as the watch box shows them.
  const WatchList& list = state_->watchList;
  // A list that lost its lines is rebuilt on the next connect; until then its lines are not
  // checked.
  if (list.count() != static_cast<int>(watchIndices_.size())) return;
  const QAbstractItemModel* model = window_->findChild<QListView*>("Lista_Mon")->model();
  for (int i = 0; i < list.count(); ++i) {
    const int index = list.objectIndex(i);
    const DriveObject& row = state_->objects.row(index);
    const std::string shown = model->data(model->index(i, 0)).toString().toStdString();
    // A line still showing its text as first appended has had no value from this poll, which
    // counts as a reported failure.
    if (shown == WatchList::NewLine(state_->objects, index)) {
      ++result_.failuresReported;
      continue;
    }
    const Registers key{static_cast<uint16_t>(row.reg), static_cast<uint16_t>(row.words)};
    std::vector<std::string> candidates;
    for (const auto& words : delivered(key))
      candidates.push_back(WatchList::LineHead(state_->objects, index) +
                           WatchValueText(row, ValueOf(words)));
    // Lines shown after the drive was lost are still checked against the intact replies of this
    // poll.
    const std::string what = "watch line " + std::to_string(i) + (connected ? "" : " (drive lost)");
    checkShownValue(what.c_str(), shown, candidates, slice, key);
  }
}

// Runs every kTickMs. While a poll is in flight tick only waits; the first tick after the poll
// ends checks it. A lost drive is reconnected no sooner than nextConnect_, and otherwise the next
// poll starts.
void Soak::tick() {
  if (inPoll_) {
    if (window_->pollInFlight()) return;
    inPoll_ = false;
    checkPoll(MakeSlice(simulator_->replyLog().take()));
    if (!state_->link.DriveConnected)
      nextConnect_ = Clock::now() + std::chrono::milliseconds(kReconnectPauseMs);
  }
  if (!state_->link.DriveConnected) {
    if (Clock::now() < nextConnect_) return;
    if (!connect()) nextConnect_ = Clock::now() + std::chrono::milliseconds(kReconnectPauseMs);
    return;
  }
  // What the drive answered between polls belongs to no poll.
  simulator_->replyLog().take();
  window_->pollTick();
  // Set only if pollTick really started a poll; otherwise the next tick starts one.
  inPoll_ = window_->pollInFlight();
}

void Soak::finishCounters() {
  result_.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  result_.requests = simulator_->requestCount();
  // TxCount and ErrCount are read with load().
  result_.attempts = static_cast<uint64_t>(state_->link.TxCount.load());
  result_.failedAttempts = static_cast<uint64_t>(state_->link.ErrCount.load());
  // The window's own error counter, as it last showed it (every poll tick updates it).
  if (const auto* label = window_->findChild<QLabel*>("LabelErrCount"))
    result_.failedAttemptsShown = label->text().toULongLong();
}

// Shows the same counters as the summary while the run goes on, with the current resident memory.
std::string Soak::progressLine() const {
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  char line[256];
  std::snprintf(line, sizeof line,
                "[%6.0f s] polls %llu  attempts %d  failures reported %llu  lost %llu  "
                "checked %llu  false %llu  VmRSS %ld kB",
                elapsed, static_cast<unsigned long long>(result_.polls),
                state_->link.TxCount.load(),
                static_cast<unsigned long long>(result_.failuresReported),
                static_cast<unsigned long long>(result_.lostDrives),
                static_cast<unsigned long long>(result_.valuesChecked),
                static_cast<unsigned long long>(result_.falseValues), ResidentKb());
  return line;
}

SoakResult Soak::run() {
  if (!setUp()) return result_;
  result_.started = true;
  start_ = Clock::now();
  nextConnect_ = start_;

  QEventLoop loop;
  QTimer ticker;
  ticker.setInterval(kTickMs);
  QObject::connect(&ticker, &QTimer::timeout, [this] { tick(); });
  QTimer progress;
  if (options_.progressSeconds > 0 && options_.progress) {
    progress.setInterval(static_cast<int>(options_.progressSeconds * 1000));
    QObject::connect(&progress, &QTimer::timeout, [this] { options_.progress(progressLine()); });
    progress.start();
  }
  // The warm-up is capped at a fifth of the run. For example, warmUpSeconds 60 in a 100 s run
  // takes its first reading at 20 s.
  const double warmUp = std::min(options_.warmUpSeconds, options_.seconds / 5);
  QTimer::singleShot(static_cast<int>(warmUp * 1000),
                     [this] { result_.rssStartKb = ResidentKb(); });
  QTimer::singleShot(static_cast<int>(options_.seconds * 1000), &loop, &QEventLoop::quit);
  ticker.start();
  loop.exec();
  ticker.stop();
  progress.stop();
  // Lets a poll still in flight end, so its replies are checked like the others.
  window_->waitForPoll();
  if (inPoll_) checkPoll(MakeSlice(simulator_->replyLog().take()));
  result_.rssEndKb = ResidentKb();
  // With no reading taken after the warm-up, the growth printed is 0.
  if (result_.rssStartKb == 0) result_.rssStartKb = result_.rssEndKb;
  finishCounters();
  return result_;
}

}  // namespace

// Reads this process's VmRSS line in kB; gives 0 when the file or the line is absent.
long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Each call builds a fresh Soak, which removes its settings folder when it goes out of scope.
SoakResult RunSoak(const SoakOptions& options) {
  Soak soak(options);
  return soak.run();
}

std::string SoakSummary(const SoakOptions& options, const SoakResult& result) {
  std::ostringstream out;
  const char* channel = options.channel == SoakChannel::Tcp ? "tcp" : "rtu";
  // The rate is printed as a percentage, so 0.05 prints as 5 %.
  out << "soak " << channel << ", fault rate " << options.faultRate * 100 << " %, seed "
      << options.seed << ", " << static_cast<long>(result.seconds) << " s\n";
  // A run that did not start prints only its error.
  if (!result.started) {
    out << "did not start: " << result.error << "\n";
    return out.str();
  }
  out << "  polls shown          " << result.polls << "\n"
      << "  exchanges            " << result.requests << " requests answered or spoiled ("
      << result.faultedReplies << " spoiled), " << result.attempts << " sent by the master\n"
      << "  failures reported    " << result.failuresReported << " (failed attempts "
      << result.failedAttempts << ", the window's error counter " << result.failedAttemptsShown
      << ", drive lost " << result.lostDrives << " times, " << result.connects << " connects, "
      << result.noProductCode << " of them taken for a drive without product code)\n"
      << "  values checked       " << result.valuesChecked << "\n"
      << "  false values         " << result.falseValues << "\n"
      << "  VmRSS                " << result.rssStartKb << " kB after warm-up, " << result.rssEndKb
      << " kB at the end (" << (result.rssEndKb - result.rssStartKb) << " kB)\n";
  for (const std::string& example : result.falseExamples)
    out << "  false: " << example << "\n";
  return out.str();
}

}  // namespace tessar::soak
