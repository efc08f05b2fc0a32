/*
 * Holds the fixed table of drive kinds and turns a command-line description of one drive into a
 * DriveSetup. Lookups by id or by name walk the table. parseDriveSetup splits the text at commas
 * into KEY or KEY=VALUE items and checks each one against its own range or word list. It stops
 * with a reason at the first bad item. The keys that must be present, and those that need another
 * key, are checked only after every item is read, so items may come in any order.
 */
#include "sim/DriveProfile.h"

#include <arpa/inet.h>

#include <charconv>
#include <set>

namespace sim {

namespace {

// clang-format off
const DriveProfile kProfiles[] = {
    // id, name, description,
    // table, type, subtype, product code, firmware, status word 2, option word (has, value),
    // variant, serial number, checksum, boot version, temperature (has, °C), voltage,
    // board, n682, varello V2
    {DriveProfileId::Tessar, "tessar", "Tessar drive PKR02 (type 18), object table 0",
     0, 18, 0x01, 0x0456, 0x0125, false, true, 0x00000000,
     'C', 0x00012345, 0x5A3C, 0x0103, true, 36, 48,
     false, false, false},
    {DriveProfileId::VarelloV1, "varello-v1",
     "Varello drive WQF00 (type 0x38) with V1 firmware (V01 r59), object table 1",
     1, 0x38, 0x01, 0x0421, 0x0159, true, true, 0x00000001,
     'C', 0x00A1B2C3, 0x3E17, 0x0104, true, 34, 48,
     false, false, false},
    {DriveProfileId::VarelloV2, "varello-v2",
     "Varello drive WQF01 (type 0x40) with V2 firmware (V02 r10), object table 2",
     2, 0x40, 0x02, 0x0432, 0x0210, true, true, 0x00000200,
     'C', 0x00B4C5D6, 0x9D21, 0x0201, true, 35, 48,
     false, false, true},
    {DriveProfileId::K7b, "k7b",
     "K7B board (type 5) with early firmware: no product code, version byte in 0x3000, "
     "object table 3",
     3, 0x05, 0x03, std::nullopt, 0x1400, false, false, 0,
     0, 0x00051001, 0x7C05, 0, false, 0, 0,
     true, false, false},
    {DriveProfileId::Zrb, "zrb", "ZRB board (type 2), object table 6",
     6, 0x02, 0x01, 0x0203, 0x0112, false, false, 0,
     'C', 0x00020017, 0x44D0, 0x0101, true, 31, 24,
     true, false, false},
    {DriveProfileId::N682, "n682",
     "N682 custom board (product code 0x470, subtype 4): version, temperature, voltage and "
     "motion in the 0x31xx block, object table 5",
     5, 0x07, 0x04, 0x0470, 0x0105, false, false, 0,
     'C', 0x00068201, 0x1B2A, 0x0102, true, 33, 24,
     true, true, false},
    {DriveProfileId::Kzw, "kzw", "KZW board (type 0x81), object table 3",
     3, 0x81, 0x01, 0x0510, 0x0131, false, true, 0xFFFFFFFF,
     'C', 0x00810042, 0x6E93, 0x0105, true, 30, 24,
     true, false, false},
};
// clang-format on

std::optional<int> number(std::string_view text) {
  // Decimal by default; a 0x or 0X prefix, or an h or H suffix, switches to hexadecimal. For
  // example "0x1F" and "1Fh" both give 31, and "12" gives 12.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    text.remove_suffix(1);
    base = 16;
  }
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be consumed: "12x" gives nothing. A value beyond int's range also gives
  // nothing, because from_chars reports it in ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Each DriveProfileId has an entry in the table, so the fallback to the first entry is not reached
// for a listed id. The reference points into the static table and stays valid.
const DriveProfile& driveProfile(DriveProfileId id) {
  for (const DriveProfile& profile : kProfiles) {
    if (profile.id == id) return profile;
  }
  return kProfiles[0];
}

// An exact, case-sensitive match against the command-line names, such as "varello-v2".
std::optional<DriveProfileId> driveProfileByName(std::string_view name) {
  for (const DriveProfile& profile : kProfiles) {
    if (name == profile.name) return profile.id;
  }
  return std::nullopt;
}

std::optional<DriveSetup> parseDriveSetup(std::string_view text, std::string* error) {
  // Writes the reason only when the caller gave somewhere to put it; it always yields nothing.
  const auto fail = [error](std::string reason) -> std::optional<DriveSetup> {
    if (error != nullptr) *error = std::move(reason);
    return std::nullopt;
  };
  DriveSetup setup;
  // Records every key, including the flag keys, so a repeated key fails. The checks after the loop
  // also ask it which keys were given.
  std::set<std::string, std::less<>> seen;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    // The last item has no comma, which empties text and ends the loop. A trailing comma also just
    // ends the loop, while a doubled comma gives an empty item that fails below.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t equals = item.find('=');
    const std::string_view key = item.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
    // The repeat check comes before any value is looked at, so "node=1,node=2" fails as given
    // twice even though both values are valid.
    if (!seen.emplace(key).second) return fail(std::string(key) + " is given twice");
    // Flags take no value: "boot=1" fails, while a bare "boot" sets the flag.
    if (key == "boot" || key == "erase-fails") {
      if (equals != std::string_view::npos) return fail(std::string(key) + " takes no value");
      (key == "boot" ? setup.boot : setup.eraseFails) = true;
      continue;
    }
    if (equals == std::string_view::npos)
      return fail("expected KEY=VALUE, got " + std::string(item));
    if (key == "refuse") {
      const auto registers = parseRefusedRegisters(value);
      if (!registers)
        return fail("refuse takes hexadecimal registers joined by +, got " + std::string(value));
      setup.refused = *registers;
      continue;
    }
    if (key == "clamp") {
      const auto ranges = parseClampRanges(value);
      if (!ranges) return fail("clamp takes REG:LOW:HIGH joined by +, got " + std::string(value));
      setup.clamps = *ranges;
      continue;
    }
    if (key == "profile") {
      const auto id = driveProfileByName(value);
      if (!id) return fail("unknown profile " + std::string(value));
      setup.profile = *id;
      continue;
    }
    if (key == "motion") {
      if (value != "oscillate" && value != "follow")
        return fail("motion must be oscillate or follow, got " + std::string(value));
      // "follow" explicitly sets oscillate to false.
      setup.oscillate = value == "oscillate";
      continue;
    }
    // Only one app item can appear, because of the repeat check. Capping and kvplc set their own
    // flags, while the labelling variants set the application code.
    if (key == "app") {
      if (value == "capping") {
        setup.capping = true;
        continue;
      }
      if (value == "kvplc") {
        setup.kvplc = true;
        continue;
      }
      if (value != "labelling" && value != "labelling-z805")
        return fail("app must be labelling, labelling-z805, capping or kvplc, got " +
                    std::string(value));
      // An application code given first stays.
      if (!setup.labelling) setup.labelling = value == "labelling" ? 96 : 66;
      continue;
    }
    if (key == "tcp") {
      // HOST[:PORT], an IPv4 address: the drive's own Modbus TCP endpoint.
      const size_t colon = value.rfind(':');
      const std::string_view host = value.substr(0, colon);
      std::optional<int> port = 0;
      if (colon != std::string_view::npos) port = number(value.substr(colon + 1));
      in_addr parsed{};
      // inet_pton returns 1 only for a dotted IPv4 address, so host names are refused.
      if (host.empty() || inet_pton(AF_INET, std::string(host).c_str(), &parsed) != 1 || !port ||
          *port < 0 || *port > 0xFFFF) {
        return fail("tcp must be an IPv4 address with an optional :PORT, got " +
                    std::string(value));
      }
      setup.tcpHost = std::string(host);
      setup.tcpPort = static_cast<uint16_t>(*port);
      continue;
    }
    if (key == "cam-busy") {
      const auto ms = number(value);
      // "never" is tested by text because number() gives nothing for it. Any other non-number, or
      // a value above 600000, fails.
      if (value == "never") {
        setup.camStoreBusy = std::chrono::milliseconds::max();
      } else if (ms && *ms >= 0 && *ms <= 600000) {
        setup.camStoreBusy = std::chrono::milliseconds(*ms);
      } else {
        return fail("cam-busy must be 0..600000 ms or never, got " + std::string(value));
      }
      continue;
    }
    // Every remaining key takes a number, parsed once. inRange is false when the value is not a
    // number at all, so "node=abc" fails with the range message. For example "node=0x10" gives 16,
    // which is inside 1..247.
    const auto n = number(value);
    const auto inRange = [&n](int low, int high) { return n && *n >= low && *n <= high; };
    if (key == "node") {
      if (!inRange(1, 247)) return fail("node must be 1..247, got " + std::string(value));
      setup.node = *n;
    } else if (key == "type" || key == "subtype") {
      if (!inRange(0, 255))
        return fail(std::string(key) + " must be 0..255, got " + std::string(value));
      (key == "type" ? setup.type : setup.subtype) = static_cast<uint8_t>(*n);
    } else if (key == "alarm") {
      if (!inRange(1, 255))
        return fail("alarm must be an error code 1..255, got " + std::string(value));
      setup.alarm = static_cast<uint8_t>(*n);
    } else if (key == "firmware") {
      if (!inRange(0, 0xFFFF))
        return fail("firmware must be a version word 0..0xFFFF, got " + std::string(value));
      setup.firmware = static_cast<uint16_t>(*n);
    } else if (key == "counters") {
      if (!inRange(0, 1)) return fail("counters must be 0 or 1, got " + std::string(value));
      // counters=0 stores an explicit false, not an empty optional, so it differs from leaving the
      // key out.
      setup.counters = *n == 1;
    } else if (key == "nan-speed") {
      if (!inRange(1, 65535))
        return fail("nan-speed must be 1..65535 samples, got " + std::string(value));
      setup.nanSpeedEvery = *n;
    } else if (key == "motor-guard") {
      if (!inRange(0, 255)) return fail("motor-guard must be 0..255, got " + std::string(value));
      setup.motorGuard = static_cast<uint8_t>(*n);
    } else if (key == "cia402-fault") {
      if (!inRange(1, 0xFFFF))
        return fail("cia402-fault must be an error code 1..0xFFFF, got " + std::string(value));
      setup.cia402Fault = static_cast<uint16_t>(*n);
    } else if (key == "app-code") {
      if (!inRange(0, 255)) return fail("app-code must be 0..255, got " + std::string(value));
      // Always overwrites the code that an earlier app item set; the check after the loop only
      // requires that some app item is present.
      setup.labelling = static_cast<uint8_t>(*n);
    } else if (key == "product") {
      if (!inRange(0, 0xFFFF))
        return fail("product must be a product code 0..0xFFFF, got " + std::string(value));
      setup.productCode = static_cast<uint16_t>(*n);
    } else if (key == "board") {
      if (!inRange(0, 255))
        return fail("board must be a board version 0..255, got " + std::string(value));
      setup.boardVersion = static_cast<uint8_t>(*n);
    } else if (key == "baud") {
      if (!inRange(300, 4000000))
        return fail("baud must be a serial rate 300..4000000, got " + std::string(value));
      setup.baud = static_cast<uint32_t>(*n);
    } else {
      return fail("unknown key " + std::string(key));
    }
  }
  // Checked after the loop, so node and profile may appear anywhere in the text.
  if (seen.count("node") == 0) return fail("node=N is missing");
  if (seen.count("profile") == 0) return fail("profile=NAME is missing");
  // cam-busy is accepted while parsing and only rejected here when no app=kvplc item set the flag.
  if (seen.count("cam-busy") != 0 && !setup.kvplc) return fail("cam-busy needs app=kvplc");
  if (seen.count("app-code") != 0 && seen.count("app") == 0)
    return fail("app-code needs app=labelling or app=labelling-z805");
  return setup;
}

}  // namespace sim
