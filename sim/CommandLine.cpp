/*
 * Turns the simulator's command line into a SimCommandLine through CLI11, then applies parts of
 * that result to a FaultInjector and a Simulator. The small parsers turn hexadecimal register
 * addresses, decimal or hexadecimal register values, `REG=VALUE,...` presets, `[HOST:]PORT`
 * endpoints and character formats into values. Drive and module texts are also read by option
 * validators, so bad text fails during `app.parse`. parseCommandLine then reads the bound
 * variables again: it builds nodes, drives and modules, refuses a node given twice, turns the
 * fault options into counted and rate plans, and builds the firmware request. applyFaultPlans and
 * applyPresets take the finished result and write its plans and presets into a running setup.
 */
#include "sim/CommandLine.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "ProgramVersion.h"
#include "shared/DriveCommands.h"
#include "shared/FirmwareTags.h"

namespace sim {

namespace {

// Each character goes through unsigned char because std::toupper has undefined behaviour for
// negative char values; the copy lets bitsPerCharacter match "8e1" as well as "8E1".
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The whole of `digits` as a number in `base`, or nothing.
std::optional<long> number(std::string_view digits, int base) {
  // More than 12 characters are refused before parsing. std::from_chars takes a leading '-' for a
  // signed long, so callers check for values below zero. "1F" in base 16 gives 31; "12G" stops at
  // 'G', so `end` falls short and the result is nothing.
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "0x1F" or "1FH": the hexadecimal digits, or nothing when the text is not written so.
std::optional<std::string_view> hexDigits(std::string_view text) {
  // The "0x" form needs at least one character after the prefix. A bare "0x" falls through to the
  // suffix test, which also fails, so the caller parses "0x" as it stands, and from_chars stops at
  // the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return text.substr(2);
  }
  // "1FH" gives "1F". Text with both forms, such as "0x1FH", keeps the 'H' after the prefix is cut
  // and then fails as a number.
  if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    return text.substr(0, text.size() - 1);
  }
  return std::nullopt;
}

// The first character must be a hexadecimal digit. This refuses text such as "-1" or "+1" that
// from_chars would read as signed or that starts with a sign. A leading letter like 'A' passes
// because addresses are hexadecimal.
bool startsWithDigit(std::string_view text) {
  return !text.empty() && std::isxdigit(static_cast<unsigned char>(text[0])) != 0;
}

struct TcpEndpoint {
  std::string host;
  uint16_t port;
};

// With no colon the whole text is the port and `defaultHost` is kept. rfind takes the last colon,
// so "[::1]:502" gives host "::1" and port "502" once the brackets are stripped. An empty host
// such as ":502" is refused.
std::optional<TcpEndpoint> parseEndpoint(std::string_view text, const std::string& defaultHost) {
  std::string host = defaultHost;
  std::string_view port = text;
  if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    std::string_view given = text.substr(0, colon);
    if (given.size() >= 2 && given.front() == '[' && given.back() == ']') {
      given = given.substr(1, given.size() - 2);
    }
    if (given.empty()) return std::nullopt;
    host = std::string(given);
    port = text.substr(colon + 1);
  }
  const auto value = number(port, 10);
  // Port 0 is allowed on purpose: the --tcp help says it takes any free port. "-1" parses as a
  // number and is refused here.
  if (!value || *value < 0 || *value > 65535) return std::nullopt;
  return TcpEndpoint{host, static_cast<uint16_t>(*value)};
}

// The options of one fault kind, as read from the command line.
struct FaultOptions {
  // `count` and `rate` are filled by CLI11. The option pointers tell whether the option was given
  // at all and let parse_order entries be matched back to their kind.
  int count = 0;
  double rate = 0.0;
  CLI::Option* countOption = nullptr;
  CLI::Option* rateOption = nullptr;
};

// What a firmware file becomes when it is not given a size.
constexpr size_t kDefaultImageSize = 60000;
// An untagged file defaults to 61954 bytes, one of the legacy sizes, so firmwareRequest accepts
// the default without --firmware-size.
constexpr size_t kDefaultLegacySize = 61954;

// Linear search over tessar::firmware::kLegacySizes; the four sizes named in firmwareRequest's
// error message are the ones it expects.
bool isLegacySize(size_t size) {
  const auto& sizes = tessar::firmware::kLegacySizes;
  return std::find(sizes.begin(), sizes.end(), size) != sizes.end();
}

// The file that --make-firmware and its options ask for; throws the reason when there is
// none such.
FirmwareRequest firmwareRequest(const std::string& path, const std::string& profileName,
                                const CLI::Option* typeOption, int type,
                                const CLI::Option* sizeOption, size_t size) {
  namespace firmware = tessar::firmware;
  // The drive type comes from --firmware-type when it was given, otherwise from the named profile.
  // The profile lookup is dereferenced unchecked because the --firmware-profile validator refuses
  // unknown names and the default name comes from a real profile. A type without a tag gets a
  // whole-file legacy size; a tagged type gets an image size that leaves room for the tag.
  FirmwareRequest request;
  request.path = path;
  request.driveType = typeOption->count() > 0 ? static_cast<uint8_t>(type)
                                              : driveProfile(*driveProfileByName(profileName)).type;
  request.tag = firmware::TagForDriveType(request.driveType);
  const bool sized = sizeOption->count() > 0;
  if (request.tag.empty()) {
    request.imageSize = sized ? size : kDefaultLegacySize;
    if (!isLegacySize(request.imageSize)) {
      throw CLI::ValidationError("--firmware-size", "drive type " +
                                                        std::to_string(request.driveType) +
                                                        " has no model tag: its file must be "
                                                        "14338, 14850, 61954 or 62466 bytes");
    }
    return request;
  }
  request.imageSize = sized ? size : kDefaultImageSize;
  // The upper bound is the largest file minus the tag, so image plus tag never exceeds
  // kMaxImageSize.
  if (request.imageSize < 4 || request.imageSize > firmware::kMaxImageSize - firmware::kTagLength) {
    throw CLI::ValidationError("--firmware-size",
                               "a tagged image takes 4 to " +
                                   std::to_string(firmware::kMaxImageSize - firmware::kTagLength) +
                                   " bytes");
  }
  // A tagged file whose total length equals a legacy size would be read back as untagged, so such
  // image sizes are refused even though they are in range.
  if (isLegacySize(request.imageSize + firmware::kTagLength)) {
    throw CLI::ValidationError("--firmware-size",
                               "with its tag the file would have a legacy size and read as "
                               "untagged");
  }
  return request;
}

// CLI11 messages can span several lines. Newlines become spaces and trailing spaces are dropped,
// so "a\nb\n" becomes "a b" and the error prints on a single line after the program name.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

}  // namespace

// Addresses are always hexadecimal, with or without "0x" or "H": "1000", "0x1000" and "1000H" all
// give 4096.
std::optional<uint16_t> parseRegisterAddress(std::string_view text) {
  const std::string_view digits = hexDigits(text).value_or(text);
  if (!startsWithDigit(digits)) return std::nullopt;
  const auto value = number(digits, 16);
  if (!value || *value < 0 || *value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

// Unlike addresses, bare digits here are decimal: "1000" gives 1000, while "0x1000" or "1000H"
// give 4096. Decimal values run from -32768 to 65535, and negatives are stored as their 16-bit
// two's complement: "-1" gives 0xFFFF and "-32768" gives 0x8000.
std::optional<uint16_t> parseRegisterValue(std::string_view text) {
  if (const auto digits = hexDigits(text)) {
    if (!startsWithDigit(*digits)) return std::nullopt;
    const auto value = number(*digits, 16);
    if (!value || *value < 0 || *value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(*value);
  }
  const bool negative = !text.empty() && text[0] == '-';
  const auto value = number(negative ? text.substr(1) : text, 10);
  if (!value) return std::nullopt;
  const long signedValue = negative ? -*value : *value;
  if (signedValue < -32768 || signedValue > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(signedValue & 0xFFFF);
}

// Values fill consecutive registers from the address: "1000=1,0x2,-1" gives address 0x1000 with 1,
// 2 and 0xFFFF. An empty value, such as a trailing comma, fails the whole preset.
std::optional<RegisterPreset> parseRegisterPreset(std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const auto address = parseRegisterAddress(text.substr(0, equals));
  if (!address) return std::nullopt;
  RegisterPreset preset{*address, {}};
  std::string_view values = text.substr(equals + 1);
  while (true) {
    const size_t comma = values.find(',');
    // When no comma is left, substr with npos takes the rest of the text as the last value.
    const auto value = parseRegisterValue(values.substr(0, comma));
    if (!value) return std::nullopt;
    preset.values.push_back(*value);
    if (comma == std::string_view::npos) break;
    values = values.substr(comma + 1);
  }
  // The run must end inside the 65536 registers: "FFFF=1,2" gives 0xFFFF + 2 = 0x10001 and is
  // refused. This lets applyPresets cast `address + i` to 16 bits without wrapping.
  if (*address + preset.values.size() > 0x10000) return std::nullopt;
  return preset;
}

// Bits on the wire per character: one start bit, eight data bits, a parity bit unless N, and one
// or two stop bits. 8N1 is 1+8+1 = 10 and 8E2 is 1+8+1+2 = 12. Lookup is case-insensitive through
// upper().
std::optional<int> bitsPerCharacter(std::string_view format) {
  static const std::map<std::string, int, std::less<>> kBits = {
      {"8N1", 10}, {"8E1", 11}, {"8O1", 11}, {"8N2", 11}, {"8E2", 12}, {"8O2", 12}};
  const auto found = kBits.find(upper(format));
  if (found == kBits.end()) return std::nullopt;
  return found->second;
}

namespace {

// Each name is padded with spaces to 12 characters, or cut to 12 if longer, so the descriptions
// line up in a column of the help text.
std::string profileList() {
  std::string text;
  for (const DriveProfileId id : kAllDriveProfiles) {
    const DriveProfile& profile = driveProfile(id);
    std::string name = profile.name;
    name.resize(12, ' ');
    text += "  " + name + profile.description + "\n";
  }
  return text;
}

// The help text takes the error-history clear key and the default reset time from their constants,
// so it follows them if they change.
std::string description() {
  char key[8];
  // Eight bytes hold "0x", four hex digits and the terminator; snprintf cuts anything longer
  // instead of overrunning.
  std::snprintf(key, sizeof key, "0x%04X", tessar::drive::kErrorHistoryClearKey);
  // The default DriveSetup's reset time in seconds, printed with one decimal in the help text.
  const double resetSeconds = std::chrono::duration<double>(DriveSetup{}.resetTime).count();
  char reset[16];
  std::snprintf(reset, sizeof reset, "%.1f s", resetSeconds);
  return "Simulated drives on a Modbus RTU line (a pseudo-terminal) and on Modbus TCP, "
         "answering read holding registers (03), write single register (06) and write "
         "multiple registers (16).\n\n"
         "A node given with --drive is a simulated drive of one profile:\n" +
         profileList() +
         "  qx419       QX419 motor controller (node=N,profile=qx419, no other keys): "
         "parameters at their Read registers and at the registers 1000 higher (a write there "
         "applies the value at once), Q24 gains, Hall tables, command registers 500..550 and "
         "status registers 2000..2053 that follow a motor run by CommandWord bit 0; --set "
         "does not reach it\n" +
         "It answers its identity and status registers, every object of its object table "
         "(factory values; read-only objects refuse writes with exception 03), the error "
         "history (0x4020, cleared by the key " +
         std::string(key) +
         " at 0x401F), the working parameters "
         "(0x4290; on an older drive with the extended counters also 0x42F0), the telemetry "
         "(alarm counters 0x42B0, E2PROM and SPI counters 0x42D0, communication counters "
         "0x42E0, product code 0x40B4 and revision number 0x40B6; on a Varello drive the motor "
         "type 0x40BE, which takes a new type 0..3 only with the motor-type guard byte in its "
         "high byte and refuses any other value with exception 03) and the command "
         "registers: store (\"save\" at 0x2300), restore defaults "
         "(\"load\" at 0x2302), reset (3200 at 0x4201: silent for " +
         std::string(reset) +
         ", then the stored values), telemetry reset (2195 at 0x4201: the counters back to 0), "
         "alarm reset (bit 2 of the master register) and the direct "
         "commands "
         "(0x4101, 0x4102, 0x4105), which run the motor at Profile_Velocity with the "
         "profile's ramps. Registers that the profile does not have answer exception 02.\n\n"
         "The digital inputs (0x1100, 0x1102; 0x3107 on the N682 board) follow fixed wiring "
         "unless input simulation is on at 0x4013, when they keep what is written; the analog "
         "inputs (0x1110, 0x1111) read a steady level with a few mV of noise; the DIP switches "
         "(0x100D), the analog input types (0x1128, 0x1129) and on the type 18 drive the rotary "
         "switches (0x100E) are set as the drive leaves the factory (--set changes them).\n\n"
         "Every drive has a boot loader that takes a new application: 0x0101 (erase) or 0x01FF "
         "(prepare) at 0x4063 makes the application jump into it (status bit 10, only the "
         "boot registers answer). There 0x0101 erases the flash (0x4064 reads 0x0100 once "
         "done), 0x0102 programs the 64 bytes of the data window 0x4040..0x405F as the next "
         "block and 0x0100 ends programming: the drive restarts into the new application, "
         "whose checksum (0x4098) is the 16-bit sum of the bytes programmed. A block without "
         "an erase before it, a block whose data window was not written since the last one, "
         "an image past 1 MiB and an end without an erase are refused with exception 04.\n\n"
         "DRIVE is node=N,profile=NAME with, optionally, boot (the drive starts in its boot "
         "loader and stays there until it is programmed), erase-fails (its boot loader's erase "
         "never finishes: 0x4064 stays 0x0000), type=N and subtype=N (the two bytes of the "
         "type register 0x40BC), alarm=CODE (an error latched at power-on), firmware=N (the "
         "firmware version word, 0x0159 for V01 r59) and counters=0|1 (an older drive keeps, "
         "or lacks, its extended counters at 0x42F0: working time and E2PROM write counter, "
         "while its working-parameters record stops counting the working time; by default it "
         "keeps them from firmware 0x0159 on), motor-guard=N (the motor-type guard byte of a "
         "Varello drive, 0x5A unless given), cia402-fault=CODE (a Varello drive's CANopen "
         "profile starts in Fault with that error code in 603Fh; a fault reset clears it), "
         "refuse=REG+REG... (registers, in hexadecimal, that answer exception 02 as on a drive "
         "whose firmware is older than the program), clamp=REG:LOW:HIGH+... (objects whose "
         "written values the drive keeps within LOW..HIGH), "
         "product=N (the product code 0x40BA), board=N (the board version, the low byte of the "
         "product id 0x40B4: with the model code above it, it picks the firmware of the final "
         "customization), baud=N (the rate of the drive's UART: it answers "
         "only while the line is set to it; without it, at any rate) and tcp=HOST[:PORT] (a "
         "Modbus TCP endpoint of the drive's own, on a loopback address such as 127.0.0.5; "
         "there it answers whatever unit id; without PORT, the port of --tcp, or a free one "
         "shared by all such drives).\n\n"
         "Every drive keeps its node id (0x40B8), baud rate index (0x40B9: 0 115200, 1 57600, "
         "2 38400, 3 19200, 4 9600 ... 7 1200) and, on the Ethernet drives, its IPv4 address, "
         "netmask, gateway (0x40C0..0x40C5) and connection time-out (0x40C6). A write takes a "
         "guard byte above the value (0xA5 for the node id, 0xC3 for the baud rate), goes to "
         "the non-volatile memory at once and counts from the drive's next reset.\n\n"
         "motion=oscillate: a Varello drive's feedback samples (0x2440) show a ringing loop; "
         "nan-speed=N: every Nth of them reports an actual speed that is not a number.\n\n"
         "A Varello drive answers its CANopen object dictionary through the registers 0xFE00 "
         "(index), 0xFE01 (subindex) and 0xFE02..0xFE03 (32-bit value, high word first), with "
         "the drive profile's state machine on 6040h/6041h; in Operation Enabled the profile "
         "velocity (3) and profile position (1) modes move the motor.\n\n"
         "app=labelling (or labelling-z805) makes a Varello drive run the labelling "
         "application: application code 96 (66) at 0x4004.7 (app-code=N gives another), its "
         "parameters 0x2100..0x212F and 0x3011..0x3014.1..4 with their factory values, the "
         "store (0x2300.2 = \"save\") and restore (0x2302.2 = \"load\") commands, and a label web "
         "that runs while the application is enabled (bit 15 of 0x210E): counters, speed, "
         "status bits, check buffers and the 64-entry label ring at 0x3010, with the debug "
         "commands of 0x3004 and the alarm reset 0x3005.\n\n"
         "app=capping makes a Varello drive run the capping program: its parameters in the "
         "user variables, the cycle started and stopped by register 24 (phase at 30, debug "
         "floats at 0x0100..0x011E) and its 2 ms recording block of 49 registers at 0x2440 in "
         "place of the feedback sampler.\n\n"
         "app=kvplc makes a Varello drive run a kvPLC application: all 128 integer user "
         "variables at 0..0xFF beside the float ones, the PLC's master register 0x5984, "
         "program counter 0x5980 and context 0x5981, 0x2207, the program taken block by block "
         "in order only (pointer 0x5800, 64-byte block 0x5801) and kept in the state file, "
         "the project name at 0x5900 kept by the store command, bit 2 of 0x1206 set for a "
         "while after a store, the reset (3200 at 0x4201) restarting the PLC, and while it "
         "runs the monitor values in User_Long_Var[124..127] moving. Such a drive has a cam table "
         "too: 181 points of 32 bits at 0x3100 + 2i, the cam parameters at 0x3269..0x327C, "
         "and the cam store command (4128 at 0x2300) that keeps the points in the state file, "
         "with bit 2 of 0x1206 set for cam-busy=MS (400 unless given; never: it stays set).\n\n"
         "--make-firmware FILE writes a firmware file (.qfw) that such a drive takes, and "
         "exits: image bytes drawn from --seed, ending in a checksum word that is what the "
         "drive reports once the program has updated it with the file, and the model tag of "
         "the drive type (--firmware-profile, --firmware-type); a drive type without a tag "
         "gets an untagged file of a legacy size.\n\n"
         "A node given with --node is a plain bank of 65536 registers, all zero "
         "until written or preset; without --node and --drive there is a bank at node 1.\n\n"
         "Fault options act on requests that would be answered, either on the next N of them "
         "(counted faults run one after another in the order given) or on a share P (0..1) of "
         "them, drawn from --seed; the shares may add up to 1 at most.";
}

}  // namespace

// Returns either a parsed result with exit code 0, or no result with the text to show: help or
// version with code 0, or a one-line error with code 2. Checks that CLI11 cannot express run after
// app.parse, inside the same try block, so they reach the caller the same way as CLI11's own
// errors.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv) {
  CLI::App app{description(), "tessar-sim"};
  app.set_version_flag("--version", std::string("tessar-sim ") + tessar::kProgramVersionText);
  SimCommandLine result;
  SimulatorOptions& options = result.options;

  std::string ptyLink;
  // Only whether --pty was given matters for choosing RTU; its path goes to options.ptyLink as it
  // stands.
  CLI::Option* ptyOption =
      app.add_option("--pty", ptyLink,
                     "Serve RTU on a new pseudo-terminal and link its device at PATH "
                     "(an old link there is replaced; the link is removed on exit)")
          ->type_name("PATH");
  std::string tcpEndpoint;
  CLI::Option* tcpOption =
      app.add_option("--tcp", tcpEndpoint,
                     "Serve Modbus TCP on [HOST:]PORT (HOST defaults to 127.0.0.1; "
                     "port 0 takes any free port)")
          ->type_name("[HOST:]PORT");
  // Duplicates are removed after parsing, so "--node 3 --node 3" is one bank and not a clash.
  std::vector<int> nodes;
  app.add_option("--node", nodes,
                 "A plain register bank answers at node N (1..247; repeatable; default 1 "
                 "when no --drive is given)")
      ->check(CLI::Range(1, 247))
      ->type_name("N");
  std::vector<std::string> drives;
  app.add_option("--drive", drives,
                 "A simulated drive: node=N,profile=NAME[,boot][,erase-fails][,type=N]"
                 "[,subtype=N][,alarm=CODE][,firmware=N][,counters=0|1][,motor-guard=N]"
                 "[,cia402-fault=CODE][,app=labelling|labelling-z805|capping|kvplc][,app-code=N]"
                 "[,motion=oscillate][,nan-speed=N][,refuse=REG+...]"
                 "[,clamp=REG:LOW:HIGH+...][,product=N][,board=N][,cam-busy=MS|never][,baud=N][,"
                 "tcp=HOST[:PORT]] (repeatable, "
                 "one node each; see above)")
      ->check(CLI::Validator(
          [](std::string& text) {
            // A QX419 text is tried first; anything else must pass parseDriveSetup. An empty
            // string tells CLI11 the text is valid.
            std::string reason;
            if (parseQx419Setup(text)) return std::string();
            return parseDriveSetup(text, &reason) ? std::string()
                                                  : "--drive " + text + ": " + reason;
          },
          "", "drive"))
      ->type_name("DRIVE");
  std::vector<std::string> modules;
  app.add_option("--module", modules,
                 "An option module or board on the drives' line, at node 128 unless node= says "
                 "otherwise: KIND[,node=N][,no-firmware][,erase-fails][,config=N][,firmware=N]"
                 "[,ee-guard=N][,restart-ms=N] (repeatable, one node each). KIND:\n" +
                     moduleKindsHelp() +
                     "It answers its identity, its fieldbus registers and its boot loader's "
                     "flash registers; no-firmware: it runs only its boot loader (status "
                     "00000400H); erase-fails: the erase is never confirmed; ee-guard: the "
                     "value its E2PROM restore command expects (default 0x5EE0D0F7); "
                     "restart-ms: how long it is silent after programming (default 1000)")
      ->check(CLI::Validator(
          [](std::string& text) {
            std::string reason;
            return parseModuleSetup(text, &reason) ? std::string()
                                                   : "--module " + text + ": " + reason;
          },
          "", "module"))
      ->type_name("MODULE");
  // Bound straight into the options; no check is made here that the file exists.
  app.add_option("--state", options.stateFile,
                 "Keep the drives' non-volatile memory (stored configuration, working time, "
                 "switch-on count, error history, the boot loader's flash ...) in FILE across "
                 "runs: read at start, written when it changes and on exit")
      ->type_name("FILE");
  app.add_option("--baud", options.paceBaud,
                 "Pace RTU replies like a real line at this speed (default: no pacing)")
      ->check(CLI::Range(50u, 10'000'000u))
      ->type_name("N");
  // The default "8N1" passes the validator, so the dereference of bitsPerCharacter after parsing
  // always has a value.
  std::string format = "8N1";
  app.add_option("--format", format,
                 "Character format for pacing: 8N1, 8E1, 8O1, 8N2, 8E2 or 8O2 (default 8N1)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return bitsPerCharacter(text) ? std::string() : "unknown format " + text;
          },
          "", "format"))
      ->type_name("FORMAT");
  app.add_flag("--echo", options.echo,
               "Echo every received byte before the reply, like a half-duplex converter");
  std::vector<std::string> presets;
  app.add_option("--set", presets,
                 "Preload registers of every node: REG is hexadecimal (1000, 0x1000 or 1000H), "
                 "VALUEs are decimal or hexadecimal with 0x or H (repeatable). A drive takes "
                 "them as its factory values, for registers that it has and does not compute "
                 "itself")
      ->check(CLI::Validator(
          [](std::string& text) {
            return parseRegisterPreset(text) ? std::string() : "bad register preset " + text;
          },
          "", "preset"))
      ->type_name("REG=VALUE[,VALUE...]");

  // A std::map keeps its elements in place when others are inserted, so the plan.count and
  // plan.rate addresses that CLI11 binds stay valid while more kinds are added. Its key order also
  // sets the order of the rate faults.
  std::map<FaultKind, FaultOptions> plans;
  const auto addCounted = [&app, &plans](FaultKind kind, const std::string& name,
                                         const std::string& what) {
    // Each kind gets a counted option --NAME and a rate option --NAME-rate bound to the same plan.
    FaultOptions& plan = plans[kind];
    plan.countOption = app.add_option("--" + name, plan.count, what + " for the next N requests")
                           ->check(CLI::PositiveNumber)
                           ->type_name("N");
    plan.rateOption = app.add_option("--" + name + "-rate", plan.rate, what + " at rate P")
                          ->check(CLI::Range(0.0, 1.0))
                          ->type_name("P");
  };
  addCounted(FaultKind::Drop, "drop", "Send no reply");
  addCounted(FaultKind::BadCrc, "bad-crc", "Corrupt the reply's CRC (TCP: a wrong transaction id)");
  addCounted(FaultKind::Truncate, "truncate", "Cut the reply short");
  addCounted(FaultKind::WrongNode, "wrong-node", "Reply as node + 1 (correct CRC)");
  addCounted(FaultKind::Noise, "noise", "Send 255 random bytes instead of the reply");
  addCounted(FaultKind::Close, "close",
             "Close the TCP connection instead of replying (RTU: no reply)");

  // -1 is kept as given and passed in every Fault; the --truncate-to help reads it as half of the
  // reply.
  int truncateTo = -1;
  app.add_option("--truncate-to", truncateTo,
                 "Bytes a truncated reply keeps (default: half of the reply)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("BYTES");

  int delayMs = 0;
  CLI::Option* delayOption =
      app.add_option("--delay", delayMs,
                     "Delay replies by MS milliseconds: every reply, or as --delay-count or "
                     "--delay-rate say")
          ->check(CLI::PositiveNumber)
          ->type_name("MS");
  // Delay and exception share the plans map but are added by hand, because their counted and rate
  // options need --delay or --exception to supply the amount or code.
  FaultOptions& delay = plans[FaultKind::Delay];
  delay.countOption = app.add_option("--delay-count", delay.count, "Delay the next N replies")
                          ->check(CLI::PositiveNumber)
                          ->needs(delayOption)
                          ->type_name("N");
  delay.rateOption = app.add_option("--delay-rate", delay.rate, "Delay replies at rate P")
                         ->check(CLI::Range(0.0, 1.0))
                         ->needs(delayOption)
                         ->type_name("P");

  // The range check keeps the code within 1..255, so the later cast to uint8_t does not lose bits.
  int exceptionCode = 0;
  CLI::Option* exceptionOption =
      app.add_option("--exception", exceptionCode,
                     "Refuse requests with exception CODE: every request, or as "
                     "--exception-count or --exception-rate say")
          ->check(CLI::Range(1, 255))
          ->type_name("CODE");
  FaultOptions& refuse = plans[FaultKind::Exception];
  refuse.countOption =
      app.add_option("--exception-count", refuse.count, "Refuse the next N requests")
          ->check(CLI::PositiveNumber)
          ->needs(exceptionOption)
          ->type_name("N");
  refuse.rateOption = app.add_option("--exception-rate", refuse.rate, "Refuse requests at rate P")
                          ->check(CLI::Range(0.0, 1.0))
                          ->needs(exceptionOption)
                          ->type_name("P");
  app.add_option("--seed", result.seed,
                 "Seed of the fault rates and of the image that --make-firmware writes (default 1)")
      ->type_name("S");

  std::string firmwarePath;
  CLI::Option* firmwareOption =
      app.add_option("--make-firmware", firmwarePath,
                     "Write a firmware file for a simulated drive to FILE, say its checksum and "
                     "exit (see above)")
          ->type_name("FILE");
  // The default profile name is that of a default-constructed DriveSetup, and it also appears in
  // the option's help.
  std::string firmwareProfile = driveProfile(DriveSetup{}.profile).name;
  app.add_option("--firmware-profile", firmwareProfile,
                 "The profile whose drive type the file is for (default " + firmwareProfile + ")")
      ->check(CLI::Validator(
          [](std::string& text) {
            return driveProfileByName(text) ? std::string() : "unknown profile " + text;
          },
          "", "profile"))
      ->needs(firmwareOption)
      ->type_name("NAME");
  int firmwareType = 0;
  CLI::Option* firmwareTypeOption =
      app.add_option("--firmware-type", firmwareType,
                     "The drive type the file is for, instead of the profile's (as type=N of a "
                     "drive)")
          ->check(CLI::Range(0, 255))
          ->needs(firmwareOption)
          ->type_name("N");
  // 0 is never used as a size: firmwareRequest looks at whether the option was given and otherwise
  // takes its own default.
  size_t firmwareSize = 0;
  CLI::Option* firmwareSizeOption =
      app.add_option("--firmware-size", firmwareSize,
                     "Bytes of image, checksum word included (default 60000; for a drive type "
                     "without a model tag the whole file: 14338, 14850, 61954 or 62466, "
                     "default 61954)")
          ->needs(firmwareOption)
          ->type_name("N");

  try {
    app.parse(argc, argv);
    if (tcpOption->count() > 0) {
      // The host already in the options is the default when only a port is given.
      const auto endpoint = parseEndpoint(tcpEndpoint, options.tcpHost);
      if (!endpoint)
        throw CLI::ValidationError("--tcp", "expected [HOST:]PORT, got " + tcpEndpoint);
      options.tcp = true;
      options.tcpHost = endpoint->host;
      options.tcpPortRequested = endpoint->port;
    }
    // RTU runs when --pty is given or when TCP is not, so no transport option means RTU alone and
    // both options mean both.
    options.rtu = ptyOption->count() > 0 || !options.tcp;
    options.ptyLink = ptyLink;
    // Dereferenced without a check because the --format validator refused any unknown format.
    options.bitsPerChar = *bitsPerCharacter(format);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    for (const std::string& text : drives) {
      // Texts are parsed again because validators only checked them. QX419 nodes are kept apart
      // from the other drives.
      if (const std::optional<int> qx419 = parseQx419Setup(text))
        options.qx419Nodes.push_back(*qx419);
      else
        options.drives.push_back(*parseDriveSetup(text, nullptr));
    }
    for (const std::string& text : modules)
      options.modules.push_back(*parseModuleSetup(text, nullptr));
    // Node 1 is the default only when no plain node, drive or module is given at all.
    options.nodes =
        nodes.empty() && drives.empty() && modules.empty() ? std::vector<int>{1} : nodes;
    // Plain nodes are entered first, then QX419 drives, drives and modules in that order. A clash
    // names the option of the later entry: "--node 5 --drive node=5,..." fails as "--drive: node 5
    // is given twice".
    std::set<int> taken(options.nodes.begin(), options.nodes.end());
    for (int node : options.qx419Nodes) {
      if (!taken.insert(node).second)
        throw CLI::ValidationError("--drive", "node " + std::to_string(node) + " is given twice");
    }
    for (const DriveSetup& setup : options.drives) {
      if (!taken.insert(setup.node).second) {
        throw CLI::ValidationError("--drive",
                                   "node " + std::to_string(setup.node) + " is given twice");
      }
    }
    for (const ModuleSetup& setup : options.modules) {
      if (!taken.insert(setup.node).second) {
        throw CLI::ValidationError("--module",
                                   "node " + std::to_string(setup.node) + " is given twice");
      }
    }
    for (const std::string& text : presets)
      result.presets.push_back(*parseRegisterPreset(text));

    // Without a count or a rate, --delay and --exception apply to every request.
    if (delayOption->count() > 0 && delay.countOption->count() == 0 &&
        delay.rateOption->count() == 0) {
      delay.rate = 1.0;
    }
    // A forced rate of 1.0 counts in the total below, so "--exception 3 --drop-rate 0.2" adds up
    // to 1.2 and is refused.
    if (exceptionOption->count() > 0 && refuse.countOption->count() == 0 &&
        refuse.rateOption->count() == 0) {
      refuse.rate = 1.0;
    }
    // Each fault carries the delay, exception code and truncation length whatever its kind; the
    // injector uses the field that fits the kind.
    const auto faultOf = [&](FaultKind kind) {
      Fault fault{kind};
      fault.delayMs = delayMs;
      fault.exceptionCode = static_cast<uint8_t>(exceptionCode);
      fault.truncateTo = truncateTo;
      return fault;
    };
    // parse_order lists options in command-line order, once per occurrence, so counted faults
    // queue in the order given. The delay and exception count options are matched here as well.
    for (const CLI::Option* given : app.parse_order()) {
      for (auto& [kind, plan] : plans) {
        if (given == plan.countOption && plan.count > 0) {
          result.faults.push_back({faultOf(kind), plan.count, 0.0});
          plan.count = 0;  // an option given twice is planned once
        }
      }
    }
    // One rate fault per kind whose rate is positive, in the map's key order. A kind given both a
    // count and a rate yields two plans.
    double total = 0.0;
    for (const auto& [kind, plan] : plans) {
      if (plan.rate <= 0.0) continue;
      result.faults.push_back({faultOf(kind), 0, plan.rate});
      total += plan.rate;
    }
    // The 1e-9 margin lets sums such as 0.1 + 0.2 + 0.7, which floating point can land just above
    // 1, pass.
    if (total > 1.0 + 1e-9) {
      throw CLI::ValidationError("fault rates", "they add up to more than 1");
    }
    if (firmwareOption->count() > 0) {
      result.firmware = firmwareRequest(firmwarePath, firmwareProfile, firmwareTypeOption,
                                        firmwareType, firmwareSizeOption, firmwareSize);
    }
  } catch (const CLI::CallForHelp&) {
    return {std::nullopt, 0, app.help()};
  } catch (const CLI::CallForVersion&) {
    return {std::nullopt, 0, app.version()};
  } catch (const CLI::ParseError& error) {
    // CLI11's own errors and the ValidationErrors thrown above all end here with exit code 2.
    return {std::nullopt, 2, "tessar-sim: " + oneLine(error.what())};
  }
  return {std::move(result), 0, {}};
}

// Clears the injector first, so calling again replaces earlier plans. Reseeding means the same
// seed draws the same rate faults on each run. Counted plans are appended in the order
// parseCommandLine produced them.
void applyFaultPlans(const SimCommandLine& commandLine, FaultInjector& faults) {
  faults.clear();
  faults.reseed(commandLine.seed);
  for (const FaultPlan& plan : commandLine.faults) {
    if (plan.count > 0) faults.appendNext(plan.fault, plan.count);
    if (plan.rate > 0.0) faults.addRate(plan.fault, plan.rate);
  }
}

// Plain banks take every preset register without question. Drives take them through preset(), and
// the first register a drive refuses stops the whole pass with false and a message. Banks and
// drives written before the refusal keep those values. QX419 nodes and modules get no presets
// here.
bool applyPresets(const SimCommandLine& commandLine, Simulator& simulator, std::string* error) {
  for (int node : commandLine.options.nodes) {
    RegisterBank& bank = simulator.bank(node);
    for (const RegisterPreset& preset : commandLine.presets) {
      for (size_t i = 0; i < preset.values.size(); ++i) {
        // parseRegisterPreset made sure address plus count stays within 0x10000, so the cast does
        // not wrap to register 0.
        bank.set(static_cast<uint16_t>(preset.address + i), preset.values[i]);
      }
    }
  }
  for (const DriveSetup& setup : commandLine.options.drives) {
    DriveModel* drive = simulator.drive(setup.node);
    // A node the simulator has no drive for is skipped quietly, not reported.
    if (drive == nullptr) continue;
    for (const RegisterPreset& preset : commandLine.presets) {
      for (size_t i = 0; i < preset.values.size(); ++i) {
        const auto address = static_cast<uint16_t>(preset.address + i);
        if (!drive->preset(address, preset.values[i])) {
          if (error != nullptr) {
            char text[8];
            // Four hex digits and the terminator fit in eight bytes, since the address is 16 bits.
            std::snprintf(text, sizeof text, "%04X", address);
            *error = "--set " + std::string(text) + ": the " + drive->profile().name +
                     " drive at node " + std::to_string(setup.node) +
                     " has no such register, or computes it itself";
          }
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace sim
