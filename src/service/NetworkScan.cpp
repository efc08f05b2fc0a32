/*
 * Finds the drives on the link and fills a table of up to kFoundDeviceRecords records. run picks
 * the scan by whether the master has a TCP channel. The serial scan probes node ids one at a time
 * with probeNode, optionally stepping through the rate table with switchBaud. The address scan
 * hands 256 addresses to ProbeAddresses and lists the answers in address order. Both scans store
 * devices through addRecord, which fills devices_ and count_. running_ lets abort end either loop,
 * and scanBaudIndex_ keeps the rate from the start of the scan so the serial scan can restore it.
 */
#include "service/NetworkScan.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "app/AppState.h"
#include "service/AddressProbe.h"

namespace tessar {

namespace {

constexpr int kTypeRegister = 0x40BC;
constexpr int kStatusRegister = 0x4000;
constexpr int kProductCodeRegister = 0x40BA;
// Status-word bit of a drive in boot state: its product code is not read (serial) or counts as 0
// (address scan).
constexpr uint32_t kBootStateBit = 0x0400;
// The address scan asks every device as node 1.
constexpr int kAddressScanNode = 1;

// Maps a type byte to a name prefix and the two flags copied into FoundDevice.
struct ModelRow {
  uint8_t type;
  const char* prefix;
  bool configurable;
  bool netOptions;
};
// Type bytes not listed here fall to the "PKRXX (" prefix with both flags false.
constexpr ModelRow kModels[] = {
    {9, "XPJxx (", false, false},  {16, "PKR00 (", false, false}, {17, "PKR01 (", false, false},
    {18, "PKR02 (", false, false}, {19, "PKR10 (", true, false},  {20, "PKR30 (", false, false},
    {21, "PKR31 (", false, false}, {48, "FKQL1 (", false, false}, {49, "JHZ00 (", true, false},
    {50, "ZNT00 (", true, false},  {51, "HVX00 (", false, false}, {53, "ZNT01 (", false, false},
    {55, "ZNT02 (", true, false},  {56, "WQF00 (", true, true},   {58, "BXQ02 (", true, true},
    {61, "ZNT04 (", true, true},   {62, "ZNT03 (", false, false}, {63, "ZNT05 (", false, false},
    {64, "WQF01 (", true, true},   {66, "ZNT07 (", false, false}, {68, "GJU00 (", false, false},
    {69, "ZNT08 (", false, false}, {70, "OXP00 (", false, false}, {71, "UQM00 (", true, true},
    {72, "YLB01 (", false, false}, {74, "TZK00 (", true, true},   {75, "RJV00 (", false, false},
    {76, "WQF02 (", true, true},   {78, "RJV01 (", true, false},  {79, "ZNT10 (", true, false},
    {80, "RJV02 (", true, false},  {81, "NFY00 (", true, false},  {82, "ZNT09 (", false, false},
    {83, "VYX00T (", true, false},
};

// Output longer than 159 characters is cut short by snprintf; the result is always terminated.
std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

std::string dotted(uint32_t address) {
  return format("%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
                address & 0xFF);
}

}  // namespace

// Linear search by baud index: index 4 gives position 3, and an index not in the table (such as 9)
// gives 0.
int ScanBaudPosition(int baudIndex) {
  for (int position = 0; position < kScanBaudPositions; ++position) {
    if (kScanBaudTable[position].baudIndex == baudIndex) return position;
  }
  return 0;
}

// Position 8 (kCurrentBaudPosition), or anything outside 0..7, keeps the caller's current index.
int ScanBaudIndex(int baudPos, int currentBaudIndex) {
  if (baudPos < 0 || baudPos >= kScanBaudPositions) return currentBaudIndex;
  return kScanBaudTable[baudPos].baudIndex;
}

// The high byte of the type word picks the model and the low byte becomes the name's suffix. The
// ranges are tested first, then 52, then the table: 0x1301 is type 19, so "PKR10 (01)" with
// configurable set.
ScanModel ScanModelOf(uint16_t typeWord, uint16_t productCode) {
  const uint8_t type = static_cast<uint8_t>(typeWord >> 8);
  ScanModel model;
  std::string prefix;
  if (type <= 8) {
    prefix = "K7B (";
  } else if (type >= 128) {
    prefix = "KZW (";
  } else if (type == 52) {
    prefix = "YLB00 (";
    // The YLB00 comes with and without the Ethernet interface; its product code tells.
    model.configurable = model.netOptions = (productCode & 0x0F00) == 0x0800;
  } else {
    prefix = "PKRXX (";
    for (const ModelRow& row : kModels) {
      if (row.type != type) continue;
      prefix = row.prefix;
      model.configurable = row.configurable;
      model.netOptions = row.netOptions;
    }
  }
  // The low byte as two upper-case hexadecimal digits, so subtype 0x0A gives "...(0A)".
  model.name = prefix + format("%02X)", typeWord & 0xFF);
  return model;
}

// The first two fields end at a point and the third at the end of the text. *octets may be partly
// written when the text is refused.
bool ParseScanSubnet(const std::string& text, std::array<uint8_t, 3>* octets) {
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = i < 2 ? text.find('.', at) : text.size();
    // Each field is 1..3 characters: "192..1" fails here on the empty field.
    if (end == std::string::npos || end == at || end - at > 3) return false;
    unsigned value = 0;  // unsigned: a sign is no digit
    const auto [stop, ec] = std::from_chars(text.data() + at, text.data() + end, value);
    // from_chars must use up the whole field, so "1.0" as the third field stops at the point and
    // is refused, as is any sign.
    if (ec != std::errc() || stop != text.data() + end || value > 255) return false;
    (*octets)[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
    at = end + 1;
  }
  return true;
}

NetworkScan::NetworkScan(AppState& app) : app_(app) {}

// count_ is reset, but records from an earlier scan stay in devices_ beyond it. scanBaudIndex_ is
// saved before any rate switch, because runSerial restores the link from it.
int NetworkScan::run(const ScanParameters& parameters, const ScanHooks& hooks) {
  count_ = 0;
  running_ = true;
  scanBaudIndex_ = app_.settings.baudIndex;
  const int found =
      app_.master.tcpChannel() ? runAddresses(parameters, hooks) : runSerial(parameters, hooks);
  running_ = false;
  return found;
}

// Closes the link before changing the rate in settings and reopens it afterwards, so the next
// probe runs at the new rate with that rate's first-byte time-out.
void NetworkScan::switchBaud(int baudIndex, int firstByteTimeoutMs) {
  app_.master.CloseLink();
  app_.settings.baudIndex = baudIndex;
  app_.link.FirstByteTimeoutMs = firstByteTimeoutMs;
  app_.master.OpenLink();
}

// The index given to hooks.found is the record's own 0-based index, taken before count_ advances.
void NetworkScan::addRecord(const FoundDevice& device, const std::string& line,
                            const ScanHooks& hooks) {
  // The table has room for so many devices and no more; a scan that finds more ends there.
  if (count_ >= kFoundDeviceRecords) return;
  devices_[static_cast<size_t>(count_)] = device;
  if (hooks.found) hooks.found(count_, line);
  ++count_;
}

// Each read leaves its answer in app_.link.RxValue, so every value is taken before the next read.
// A failed type or status read means no device at this node. A failed product-code read leaves the
// code at 0. The drive identity in app_ is overwritten with each drive that answers.
bool NetworkScan::probeNode(int node, int baudPos, const ScanHooks& hooks) {
  ModbusMaster& master = app_.master;
  if (master.ReadNWords(node, kTypeRegister, 1) != 0) return false;
  const uint16_t typeWord = static_cast<uint16_t>(app_.link.RxValue);
  app_.identity.DriveType = typeWord >> 8;
  app_.identity.DriveSubtype = typeWord & 0xFF;
  if (master.ReadNWords(node, kStatusRegister, 1) != 0) return false;
  FoundDevice device;
  device.inBoot = (static_cast<uint32_t>(app_.link.RxValue) & kBootStateBit) != 0;
  uint16_t productCode = 0;
  if (!device.inBoot && master.ReadNWords(node, kProductCodeRegister, 1) == 0)
    productCode = static_cast<uint16_t>(app_.link.RxValue);
  const ScanModel model = ScanModelOf(typeWord, productCode);
  device.node = node;
  device.baudPos = baudPos;
  std::snprintf(device.name, sizeof device.name, "%s", model.name.c_str());
  device.found = true;
  device.configurable = model.configurable;
  device.netOptions = model.netOptions;
  // Position 8 has no rate text of its own, so the line names the rate at scan start:
  // scanBaudIndex_ 5 is position 2, " at 38.4K".
  const int textPos = baudPos == kCurrentBaudPosition ? ScanBaudPosition(scanBaudIndex_) : baudPos;
  addRecord(device,
            format("Baud: %s  Id: %03d : %s", kScanBaudTable[textPos].text, node, device.name),
            hooks);
  return true;
}

// The bar's maximum is the node count, times 8 when every rate is tried. For nodes 1..127 that is
// 127, or 1016.
int NetworkScan::runSerial(const ScanParameters& parameters, const ScanHooks& hooks) {
  LinkState& link = app_.link;
  const int startNode = parameters.startNode;
  const int endNode = parameters.endNode;
  // A range given backwards probes its starting node once.
  int maximum = std::max(1, endNode - startNode + 1);
  if (hooks.status) hooks.status("");
  if (hooks.progress) hooks.progress(0, maximum);
  // No retries during the scan, with the time-out of the rate the link had at the start.
  link.FirstByteTimeoutMs = kScanBaudTable[ScanBaudPosition(scanBaudIndex_)].firstByteTimeoutMs;
  link.SingleAttempt = true;

  // Position 8 means the link's own rate. Otherwise the scan starts at table position 0 and
  // switches the link there first.
  int position = kCurrentBaudPosition;
  if (!parameters.currentBaudOnly) {
    maximum *= kScanBaudPositions;
    position = 0;
    switchBaud(kScanBaudTable[0].baudIndex, kScanBaudTable[0].firstByteTimeoutMs);
  }
  bool foundAny = false;
  int progress = 0;
  int node = startNode;
  while (true) {
    const char* rateText = position == kCurrentBaudPosition ? "" : kScanBaudTable[position].text;
    if (hooks.status) hooks.status(format("Searching for node: %d%s", node, rateText));
    if (probeNode(node, position, hooks)) {
      foundAny = true;
      if (parameters.stopFirst) break;
    }
    if (hooks.progress) hooks.progress(++progress, maximum);
    // After the last node the scan ends when it stays at one rate or anything answered at this
    // rate. Lower rates are tried only while nothing has been found.
    if (++node > endNode) {
      if (parameters.currentBaudOnly || foundAny) break;
      if (++position >= kScanBaudPositions) break;
      switchBaud(kScanBaudTable[position].baudIndex, kScanBaudTable[position].firstByteTimeoutMs);
      node = startNode;
    }
    // Checked after each probe and its progress, so abort takes effect once the probe under way is
    // done.
    if (!running_) break;
    if (hooks.idle) hooks.idle();
  }

  if (hooks.status) hooks.status(foundAny ? kDevicesFound : kNoDeviceFound);
  if (hooks.progress) hooks.progress(maximum, maximum);
  // Time-out and single attempts go back to the settings whether or not the rate was switched.
  link.FirstByteTimeoutMs = app_.settings.firstByteTimeoutMs;
  link.SingleAttempt = false;
  // Only a scan across rates changed the link, so only then is it reopened at the rate saved in
  // scanBaudIndex_.
  if (!parameters.currentBaudOnly) {
    app_.master.CloseLink();
    app_.settings.baudIndex = scanBaudIndex_;
    app_.master.OpenLink();
  }
  // Counts records kept, which stop at kFoundDeviceRecords even if more drives answered.
  return count_;
}

int NetworkScan::runAddresses(const ScanParameters& parameters, const ScanHooks& hooks) {
  std::array<uint8_t, 3> subnet{};
  // A subnet that does not parse ends the scan before the link is touched.
  if (!ParseScanSubnet(parameters.subnet, &subnet)) {
    if (hooks.status) hooks.status(kNoDeviceFound);
    return 0;
  }
  constexpr int kAddresses = 256;
  if (hooks.status) hooks.status("");
  if (hooks.progress) hooks.progress(0, kAddresses);
  // The scan has the network to itself: the link's connection goes and comes back at the end.
  const bool wasConnected = app_.link.LinkOpen;
  if (wasConnected) app_.master.CloseLink();

  // "192.168.1" gives 0xC0A80100; the addresses are that ORed with 0..255, .0 and .255 included.
  const uint32_t base = uint32_t{subnet[0]} << 24 | uint32_t{subnet[1]} << 16 | subnet[2] << 8;
  std::vector<uint32_t> addresses(kAddresses);
  for (int i = 0; i < kAddresses; ++i)
    addresses[static_cast<size_t>(i)] = base | static_cast<uint32_t>(i);
  // Probes end in any order; devices are listed in address order, each once every address
  // below it is done.
  std::vector<std::optional<AddressProbeResult>> results(kAddresses);
  int listed = 0;
  bool foundAny = false;
  bool stopped = false;
  // Lists only the unbroken run of finished addresses from listed upward. If .1 and .3 are done
  // but .0 is not, nothing is listed; when .0 ends, .0 and .1 go out and the loop stops at .2.
  const auto listReady = [&] {
    while (listed < kAddresses && results[static_cast<size_t>(listed)] && !stopped) {
      const AddressProbeResult& result = *results[static_cast<size_t>(listed)];
      if (result.answered) {
        const bool inBoot = (result.statusWord & kBootStateBit) != 0;
        // A drive in boot state has its product code taken as 0, as probeNode does.
        const ScanModel model = ScanModelOf(result.typeWord, inBoot ? 0 : result.productCode);
        app_.identity.DriveType = result.typeWord >> 8;
        app_.identity.DriveSubtype = result.typeWord & 0xFF;
        FoundDevice device;
        // Over TCP every record uses node 1 and position 8; the address tells devices apart.
        device.node = kAddressScanNode;
        device.baudPos = kCurrentBaudPosition;
        std::snprintf(device.name, sizeof device.name, "%s", model.name.c_str());
        device.found = true;
        device.inBoot = inBoot;
        device.configurable = model.configurable;
        device.netOptions = model.netOptions;
        device.address = dotted(addresses[static_cast<size_t>(listed)]);
        addRecord(device, device.address + " : " + device.name, hooks);
        foundAny = true;
        // After the first device with stopFirst, or a full table, the loop ends and the continue
        // callback below returns false.
        if (parameters.stopFirst || count_ >= kFoundDeviceRecords) stopped = true;
      }
      ++listed;
      if (hooks.progress) hooks.progress(listed, kAddresses);
      if (hooks.status && listed < kAddresses)
        hooks.status("Searching for IP address: " + dotted(addresses[static_cast<size_t>(listed)]));
    }
  };
  AddressProbeLimits limits;
  limits.inFlight = kAddressesInFlight;
  limits.connectTimeoutMs = kConnectTimeoutMs;
  limits.readTimeoutMs = kReadTimeoutMs;
  if (hooks.status) hooks.status("Searching for IP address: " + dotted(addresses[0]));
  // The port is the low 16 bits of the settings' port. The first callback stores each result and
  // lists what is ready. The second lets window messages run and returns false once the scan is
  // aborted or stopped.
  ProbeAddresses(
      addresses, static_cast<uint16_t>(app_.settings.tcpPort & 0xFFFF), kAddressScanNode, limits,
      [&](size_t index, const AddressProbeResult& result) {
        results[index] = result;
        listReady();
      },
      [&] {
        if (hooks.idle) hooks.idle();
        return running_ && !stopped;
      });

  if (hooks.status) hooks.status(foundAny ? kDevicesFound : kNoDeviceFound);
  if (hooks.progress) hooks.progress(kAddresses, kAddresses);
  // The link is reopened only when it was open before the scan.
  if (wasConnected) app_.master.OpenLink();
  return count_;
}

}  // namespace tessar
