/*
 * Tests the simulator's command line from text to effect. The `parse` and `parseOk` helpers turn
 * each argument list into a `ParsedCommandLine`: an optional `SimCommandLine`, an exit code and a
 * message. The other tests cover the text parsers the options lean on (register addresses, values,
 * presets, frame formats, drive setups). They then apply the parsed line in order:
 * `applyFaultPlans` loads a `FaultInjector` whose `next()` yields one fault per request, and
 * `applyPresets` writes register values into a `Simulator` built from the same options.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ProgramVersion.h"
#include "sim/CommandLine.h"

namespace sim {
namespace {

// Puts "tessar-sim" in front as argv[0] so the parser sees the list as a program's main would; the
// `c_str` pointers stay valid because `args` lives until `parseCommandLine` returns.
ParsedCommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tessar-sim");
  std::vector<const char*> argv;
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  return parseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// A refused line records a failure with the parser's message but still returns a default
// `SimCommandLine`, so the calling test keeps running instead of throwing from `value()`.
SimCommandLine parseOk(std::vector<std::string> args) {
  ParsedCommandLine parsed = parse(std::move(args));
  EXPECT_TRUE(parsed.commandLine) << parsed.message;
  return parsed.commandLine.value_or(SimCommandLine{});
}

// An empty `expected` means the text must be refused.
template <typename T>
struct TextCase {
  std::string text;
  std::optional<T> expected;
};

using AddressCase = TextCase<uint16_t>;
class RegisterAddresses : public ::testing::TestWithParam<AddressCase> {};

// Addresses are always hexadecimal, so "1000" is 0x1000 just like "0x1000" or "1000H". Prefix and
// suffix ignore case. A sign, a lone marker, two prefixes or a fifth digit ("10000" exceeds
// 0xFFFF) is refused.
TEST_P(RegisterAddresses, AreHexadecimalInEveryNotation) {
  EXPECT_EQ(parseRegisterAddress(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterAddresses,
    ::testing::Values(AddressCase{"1000", 0x1000}, AddressCase{"0x1000", 0x1000},
                      AddressCase{"0X1a2B", 0x1A2B}, AddressCase{"1000H", 0x1000},
                      AddressCase{"ffffh", 0xFFFF}, AddressCase{"0", 0},
                      AddressCase{"10000", std::nullopt}, AddressCase{"", std::nullopt},
                      AddressCase{"0x", std::nullopt}, AddressCase{"H", std::nullopt},
                      AddressCase{"-1", std::nullopt}, AddressCase{"+1", std::nullopt},
                      AddressCase{"12G4", std::nullopt}, AddressCase{"0x0x1", std::nullopt}));

using ValueCase = TextCase<uint16_t>;
class RegisterValues : public ::testing::TestWithParam<ValueCase> {};

// Plain digits are decimal; "0x" or "H" marks hex, so "FF" alone is refused. Negatives down to
// -32768 wrap into 16 bits: -1 becomes 0xFFFF and -32768 becomes 0x8000. "-32769", "65536" and
// "10000H" overflow, and a negative hex value is refused.
TEST_P(RegisterValues, AreDecimalUnlessMarkedHexadecimal) {
  EXPECT_EQ(parseRegisterValue(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterValues,
    ::testing::Values(ValueCase{"100", 100}, ValueCase{"65535", 0xFFFF}, ValueCase{"0x10", 0x10},
                      ValueCase{"10H", 0x10}, ValueCase{"0FFFFh", 0xFFFF}, ValueCase{"-1", 0xFFFF},
                      ValueCase{"-32768", 0x8000}, ValueCase{"65536", std::nullopt},
                      ValueCase{"-32769", std::nullopt}, ValueCase{"FF", std::nullopt},
                      ValueCase{"1.5", std::nullopt}, ValueCase{"", std::nullopt},
                      ValueCase{"-", std::nullopt}, ValueCase{"10000H", std::nullopt},
                      ValueCase{"-0x10", std::nullopt}));

TEST(RegisterPresets, ListValuesForConsecutiveRegisters) {
  const auto preset = parseRegisterPreset("1000H=1,0x2,3H,-1");
  ASSERT_TRUE(preset);
  EXPECT_EQ(preset->address, 0x1000);
  EXPECT_EQ(preset->values, (std::vector<uint16_t>{1, 2, 3, 0xFFFF}));

  const auto top = parseRegisterPreset("FFFE=1,2");
  ASSERT_TRUE(top);
  EXPECT_EQ(top->values.size(), 2u);
}

// "FFFF=1,2" would run past the last register, and an empty item, a missing side or a second '='
// makes the whole preset invalid.
TEST(RegisterPresets, RejectMalformedOnes) {
  for (const char* text :
       {"FFFF=1,2", "1000", "1000=", "=5", "1000=1,,2", "1000=1,", "zz=1", "1000=1=2"}) {
    EXPECT_FALSE(parseRegisterPreset(text)) << text;
  }
}

// The count is one start bit, eight data bits, one parity bit unless N, and the stop bits: 8N1 is
// 1+8+0+1 = 10 and 8E2 is 1+8+1+2 = 12. Only eight data bits are accepted.
TEST(FrameFormats, CountStartDataParityAndStopBits) {
  EXPECT_EQ(bitsPerCharacter("8N1"), 10);
  EXPECT_EQ(bitsPerCharacter("8e1"), 11);
  EXPECT_EQ(bitsPerCharacter("8O1"), 11);
  EXPECT_EQ(bitsPerCharacter("8N2"), 11);
  EXPECT_EQ(bitsPerCharacter("8E2"), 12);
  EXPECT_EQ(bitsPerCharacter("8O2"), 12);
  EXPECT_EQ(bitsPerCharacter("7E1"), std::nullopt);
  EXPECT_EQ(bitsPerCharacter(""), std::nullopt);
}

// An empty line serves RTU on a pty with no link name for node 1. A `paceBaud` of 0 paces nothing.
TEST(CommandLine, WithoutChannelsMakesAnUnlinkedPtyForNode1) {
  const SimCommandLine line = parseOk({});
  EXPECT_TRUE(line.options.rtu);
  EXPECT_TRUE(line.options.ptyLink.empty());
  EXPECT_FALSE(line.options.tcp);
  EXPECT_EQ(line.options.nodes, std::vector<int>{1});
  EXPECT_EQ(line.options.paceBaud, 0u);
  EXPECT_FALSE(line.options.echo);
  EXPECT_TRUE(line.faults.empty());
}

TEST(CommandLine, ChannelsNodesAndLine) {
  const SimCommandLine line =
      parseOk({"--pty", "/tmp/ttySIM", "--tcp", "0", "--node", "5", "--node", "1", "--node", "5",
               "--baud", "19200", "--format", "8E1", "--echo"});
  EXPECT_TRUE(line.options.rtu);
  EXPECT_EQ(line.options.ptyLink, "/tmp/ttySIM");
  EXPECT_TRUE(line.options.tcp);
  EXPECT_EQ(line.options.tcpHost, "127.0.0.1");
  EXPECT_EQ(line.options.tcpPortRequested, 0);
  EXPECT_EQ(line.options.nodes, (std::vector<int>{1, 5}));
  EXPECT_EQ(line.options.paceBaud, 19200u);
  EXPECT_EQ(line.options.bitsPerChar, 11);
  EXPECT_TRUE(line.options.echo);
}

// TCP given alone turns RTU off. A bracketed IPv6 host loses its brackets.
TEST(CommandLine, TcpAloneServesNoPty) {
  const SimCommandLine line = parseOk({"--tcp", "0.0.0.0:1502"});
  EXPECT_FALSE(line.options.rtu);
  EXPECT_EQ(line.options.tcpHost, "0.0.0.0");
  EXPECT_EQ(line.options.tcpPortRequested, 1502);
  EXPECT_EQ(parseOk({"--tcp", "[::1]:502"}).options.tcpHost, "::1");
}

// "10" is an address, hence hexadecimal 0x10.
TEST(CommandLine, PresetsKeepTheirOrder) {
  const SimCommandLine line = parseOk({"--set", "10=1,2", "--set", "0x10=0x10"});
  ASSERT_EQ(line.presets.size(), 2u);
  EXPECT_EQ(line.presets[0].address, 0x10);
  EXPECT_EQ(line.presets[0].values, (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(line.presets[1].values, std::vector<uint16_t>{0x10});
}

// Counted faults queue in command-line order: two bad CRCs, one exception with code 6, then one
// truncation to 3. The rated noise fault is listed after the three counted ones, so `faults` has
// four entries with noise last.
TEST(CommandLine, CountedFaultsRunInTheOrderGivenThenTheRates) {
  const SimCommandLine line =
      parseOk({"--noise-rate", "0.25", "--bad-crc", "2", "--exception", "6", "--exception-count",
               "1", "--truncate", "1", "--truncate-to", "3", "--seed", "99"});
  FaultInjector faults;
  applyFaultPlans(line, faults);
  EXPECT_EQ(faults.next().kind, FaultKind::BadCrc);
  EXPECT_EQ(faults.next().kind, FaultKind::BadCrc);
  const Fault refused = faults.next();
  EXPECT_EQ(refused.kind, FaultKind::Exception);
  EXPECT_EQ(refused.exceptionCode, 6);
  const Fault truncated = faults.next();
  EXPECT_EQ(truncated.kind, FaultKind::Truncate);
  EXPECT_EQ(truncated.truncateTo, 3);
  EXPECT_EQ(line.seed, 99u);
  ASSERT_EQ(line.faults.size(), 4u);
  EXPECT_EQ(line.faults[3].fault.kind, FaultKind::Noise);
  EXPECT_DOUBLE_EQ(line.faults[3].rate, 0.25);
}

// A delay or exception with neither count nor rate answers every request, as the three equal
// delays show.
TEST(CommandLine, DelayAndExceptionWithoutCountOrRateHitEveryRequest) {
  FaultInjector faults;
  applyFaultPlans(parseOk({"--delay", "40"}), faults);
  for (int i = 0; i < 3; ++i) {
    const Fault delayed = faults.next();
    EXPECT_EQ(delayed.kind, FaultKind::Delay);
    EXPECT_EQ(delayed.delayMs, 40);
  }
  applyFaultPlans(parseOk({"--exception", "2"}), faults);
  EXPECT_EQ(faults.next().exceptionCode, 2);
  EXPECT_EQ(faults.next().kind, FaultKind::Exception);

  // Ends in `None` although an endless exception plan was applied before, so each
  // `applyFaultPlans` call replaces the injector's earlier plans.
  applyFaultPlans(parseOk({"--delay", "40", "--delay-count", "1"}), faults);
  EXPECT_EQ(faults.next().kind, FaultKind::Delay);
  EXPECT_EQ(faults.next().kind, FaultKind::None);
}

// Rated faults draw from a generator seeded by `--seed`: the same seed gives the same 40 kinds,
// and another seed gives a different run.
TEST(CommandLine, RatedFaultsFollowTheSeed) {
  const auto sequence = [](const std::string& seed) {
    FaultInjector faults;
    applyFaultPlans(parseOk({"--drop-rate", "0.5", "--wrong-node-rate", "0.3", "--seed", seed}),
                    faults);
    std::vector<FaultKind> kinds;
    for (int i = 0; i < 40; ++i)
      kinds.push_back(faults.next().kind);
    return kinds;
  };
  EXPECT_EQ(sequence("7"), sequence("7"));
  EXPECT_NE(sequence("7"), sequence("8"));
}

// Each entry breaks one rule: nodes must be 1..247, a TCP port must fit 16 bits and an address
// needs a host, counts must be positive, and a rate must lie in 0..1. A count needs its fault
// option (`--delay-count` alone is refused), exception code 0 is refused, and rates that together
// pass 1 (0.7 + 0.5) are refused.
TEST(CommandLine, BadOptionsFailWithOneLine) {
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"stray"},
      {"--node", "0"},
      {"--node", "248"},
      {"--node", "x"},
      {"--tcp", "localhost:"},
      {"--tcp", "70000"},
      {"--tcp", ":502"},
      {"--tcp"},
      {"--baud", "0"},
      {"--format", "9N1"},
      {"--set", "10000=1"},
      {"--set", "10=x"},
      {"--drop", "0"},
      {"--drop-rate", "1.5"},
      {"--delay-count", "2"},
      {"--exception-rate", "0.5"},
      {"--exception", "0"},
      {"--drop-rate", "0.7", "--noise-rate", "0.5"},
  };
  // Every refusal must give no command line, a nonzero exit and a single line starting
  // "tessar-sim: ".
  for (const auto& args : bad) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_FALSE(parsed.commandLine) << args[0];
    EXPECT_NE(parsed.exitCode, 0) << args[0];
    EXPECT_EQ(parsed.message.rfind("tessar-sim: ", 0), 0u) << parsed.message;
    EXPECT_EQ(parsed.message.find('\n'), std::string::npos) << parsed.message;
  }
}

// Help yields no command line yet exits 0, with the usage text in `message`.
TEST(CommandLine, HelpIsNotAnError) {
  const ParsedCommandLine parsed = parse({"--help"});
  EXPECT_FALSE(parsed.commandLine);
  EXPECT_EQ(parsed.exitCode, 0);
  for (const char* option : {"--pty", "--tcp", "--node", "--set", "--drop-rate", "--seed"}) {
    EXPECT_NE(parsed.message.find(option), std::string::npos) << option;
  }
}

TEST(CommandLine, VersionIsNotAnError) {
  const ParsedCommandLine parsed = parse({"--version"});
  EXPECT_FALSE(parsed.commandLine);
  EXPECT_EQ(parsed.exitCode, 0);
  EXPECT_EQ(parsed.message.rfind(std::string("tessar-sim ") + tessar::kProgramVersion, 0), 0u)
      << parsed.message;
}

// Each served node's bank gets 0xFFFE=7 and 0xFFFF=8, while node 1, not served here, still reads
// 0.
TEST(CommandLine, PresetsGoToEveryServedNode) {
  const SimCommandLine line = parseOk({"--node", "3", "--node", "9", "--set", "FFFE=7,8"});
  Simulator simulator(line.options);
  applyPresets(line, simulator);
  for (int node : {3, 9}) {
    EXPECT_EQ(simulator.bank(node).get(0xFFFE), 7);
    EXPECT_EQ(simulator.bank(node).get(0xFFFF), 8);
  }
  EXPECT_EQ(simulator.bank(1).get(0xFFFE), 0);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

struct DriveSetupCase {
  std::string text;
  bool valid;
  // Only a substring is matched, so the error text may say more.
  std::string reason;  // part of the error for an invalid one
};

class DriveSetups : public ::testing::TestWithParam<DriveSetupCase> {};

TEST_P(DriveSetups, AreValidatedKeyByKey) {
  std::string error;
  const auto setup = parseDriveSetup(GetParam().text, &error);
  EXPECT_EQ(setup.has_value(), GetParam().valid) << error;
  if (!GetParam().valid) {
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  }
}

// Bare keys such as `boot` and `erase-fails` are flags and refuse a value. `counters` takes only 0
// or 1 and `firmware` must fit 16 bits. `node` and `profile` are required, with node in 1..247. A
// repeated key fails with "twice", and an empty item or valueless key fails with "KEY=VALUE".
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveSetups,
    ::testing::Values(DriveSetupCase{"node=1,profile=varello-v2", true, ""},
                      DriveSetupCase{"profile=kzw,node=247,boot,type=0x81,subtype=1H,alarm=21",
                                     true, ""},
                      DriveSetupCase{"node=2,profile=tessar,firmware=0x0159,counters=1", true, ""},
                      DriveSetupCase{"node=2,profile=tessar,counters=0", true, ""},
                      DriveSetupCase{"node=2,profile=tessar,counters=2", false, "counters"},
                      DriveSetupCase{"node=2,profile=tessar,counters", false, "KEY=VALUE"},
                      DriveSetupCase{"node=2,profile=tessar,firmware=0x10000", false, "firmware"},
                      DriveSetupCase{"node=1", false, "profile"},
                      DriveSetupCase{"profile=tessar", false, "node"},
                      DriveSetupCase{"node=0,profile=tessar", false, "node"},
                      DriveSetupCase{"node=248,profile=tessar", false, "node"},
                      DriveSetupCase{"node=1,profile=varello", false, "varello"},
                      DriveSetupCase{"node=1,profile=tessar,type=256", false, "type"},
                      DriveSetupCase{"node=1,profile=tessar,alarm=0", false, "alarm"},
                      DriveSetupCase{"node=1,profile=tessar,boot=1", false, "boot"},
                      DriveSetupCase{"node=1,profile=tessar,boot,erase-fails", true, ""},
                      DriveSetupCase{"node=1,profile=tessar,erase-fails=0", false, "erase-fails"},
                      DriveSetupCase{"node=1,profile=tessar,node=2", false, "twice"},
                      DriveSetupCase{"node=1,profile=tessar,speed=5", false, "speed"},
                      DriveSetupCase{"node=1,,profile=tessar", false, "KEY=VALUE"},
                      DriveSetupCase{"", false, "node"}));

// The board version and the cam store's busy time of the customization's drives.
INSTANTIATE_TEST_SUITE_P(
    Customization, DriveSetups,
    ::testing::Values(
        DriveSetupCase{"node=1,profile=tessar,board=49", true, ""},
        DriveSetupCase{"node=1,profile=tessar,board=256", false, "board"},
        DriveSetupCase{"node=1,profile=varello-v2,app=kvplc,cam-busy=250", true, ""},
        DriveSetupCase{"node=1,profile=varello-v2,app=kvplc,cam-busy=never", true, ""},
        DriveSetupCase{"node=1,profile=varello-v2,app=kvplc,cam-busy=soon", false, "cam-busy"},
        DriveSetupCase{"node=1,profile=varello-v2,cam-busy=250", false, "app=kvplc"}));

// "159H" is read as hexadecimal 0x0159. `counters=0` gives false, and a firmware not given stays
// empty.
TEST(CommandLineDrives, GiveTheDrivesAndTheirStateFile) {
  const SimCommandLine line =
      parseOk({"--drive", "node=5,profile=tessar,type=17,subtype=2,firmware=159H,counters=0",
               "--drive", "node=1,profile=varello-v2,boot,erase-fails", "--node", "9", "--state",
               "/tmp/drives.state"});
  ASSERT_EQ(line.options.drives.size(), 2u);
  EXPECT_EQ(line.options.drives[0].node, 5);
  EXPECT_EQ(line.options.drives[0].profile, DriveProfileId::Tessar);
  EXPECT_EQ(line.options.drives[0].type, 17);
  EXPECT_EQ(line.options.drives[0].subtype, 2);
  EXPECT_EQ(line.options.drives[0].firmware, 0x0159);
  EXPECT_EQ(line.options.drives[0].counters, false);
  EXPECT_FALSE(line.options.drives[0].boot);
  EXPECT_FALSE(line.options.drives[0].eraseFails);
  EXPECT_TRUE(line.options.drives[1].boot);
  EXPECT_TRUE(line.options.drives[1].eraseFails);
  EXPECT_FALSE(line.options.drives[1].firmware);
  EXPECT_FALSE(line.options.drives[1].counters);
  EXPECT_EQ(line.options.nodes, std::vector<int>{9});
  EXPECT_EQ(line.options.stateFile, "/tmp/drives.state");

  // Drives alone put no register bank at node 1.
  EXPECT_TRUE(parseOk({"--drive", "node=3,profile=zrb"}).options.nodes.empty());
}

// All three lines are refused with exit code 2, including a drive whose profile name is unknown.
TEST(CommandLineDrives, RefuseANodeGivenTwice) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--node", "1", "--drive", "node=1,profile=tessar"},
           {"--drive", "node=2,profile=tessar", "--drive", "node=2,profile=zrb"},
           {"--drive", "node=2,profile=nonsense"}}) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_FALSE(parsed.commandLine);
    EXPECT_EQ(parsed.exitCode, 2);
    EXPECT_EQ(parsed.message.rfind("tessar-sim: ", 0), 0u) << parsed.message;
  }
}

// One preset lands in both the drive's own register at node 1 and the plain bank of node 2.
// `applyPresets` reports success through its return value and the error text.
TEST(CommandLineDrives, PresetsReachTheDrivesRegistersThatTheyKeep) {
  const SimCommandLine line =
      parseOk({"--drive", "node=1,profile=tessar", "--node", "2", "--set", "40BB=0130H"});
  Simulator simulator(line.options);
  std::string error;
  ASSERT_TRUE(applyPresets(line, simulator, &error)) << error;
  uint16_t value = 0;
  ASSERT_EQ(simulator.drive(1)->readRegisters(0x40BB, 1, &value), 0);
  EXPECT_EQ(value, 0x0130);
  EXPECT_EQ(simulator.bank(2).get(0x40BB), 0x0130);

  // A tessar drive refuses presets at 0x4000 and 0x3000, and the error names the node so the user
  // can tell which drive refused.
  for (const char* computed : {"4000=1", "3000=1"}) {
    const SimCommandLine refused = parseOk({"--drive", "node=1,profile=tessar", "--set", computed});
    Simulator other(refused.options);
    EXPECT_FALSE(applyPresets(refused, other, &error));
    EXPECT_NE(error.find("node 1"), std::string::npos) << error;
  }
}

TEST(CommandLineDrives, HelpNamesEveryProfile) {
  const ParsedCommandLine parsed = parse({"--help"});
  EXPECT_EQ(parsed.exitCode, 0);
  for (const DriveProfileId id : kAllDriveProfiles) {
    EXPECT_NE(parsed.message.find(driveProfile(id).name), std::string::npos)
        << driveProfile(id).name;
  }
  for (const char* option : {"--drive", "--state", "--node", "--set", "boot", "erase-fails",
                             "subtype=N", "--make-firmware", "--firmware-type"}) {
    EXPECT_NE(parsed.message.find(option), std::string::npos) << option;
  }
}

// An empty `tag` means an untagged file; tags are padded with spaces to eight characters.
struct FirmwareCase {
  std::vector<std::string> args;  // after --make-firmware FILE
  uint8_t type;
  std::string_view tag;
  size_t imageSize;
};

// Without options the file is tagged with type 0x40 and 60000 bytes. The tessar profile alone asks
// for an untagged file of 61954 bytes, but adding `--firmware-type` turns it tagged again with the
// default size.
TEST(CommandLineFirmware, AsksForATaggedFileOrALegacyOneByTheDriveType) {
  const FirmwareCase cases[] = {
      {{}, 0x40, "WQF01   ", 60000},
      {{"--firmware-profile", "varello-v1", "--firmware-size", "1000"}, 0x38, "WQF00   ", 1000},
      {{"--firmware-type", "51"}, 51, "HVX00   ", 60000},
      {{"--firmware-profile", "tessar"}, 18, "", 61954},
      {{"--firmware-profile", "kzw", "--firmware-size", "14338"}, 0x81, "", 14338},
      {{"--firmware-profile", "tessar", "--firmware-type", "68"}, 68, "GJU00   ", 60000},
  };
  for (const FirmwareCase& c : cases) {
    std::vector<std::string> args{"--make-firmware", "new.qfw"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const SimCommandLine line = parseOk(args);
    // The argument count is the only trace that tells the cases apart.
    ASSERT_TRUE(line.firmware) << args.size();
    EXPECT_EQ(line.firmware->path, "new.qfw");
    EXPECT_EQ(line.firmware->driveType, c.type);
    EXPECT_EQ(line.firmware->tag, c.tag);
    EXPECT_EQ(line.firmware->imageSize, c.imageSize);
  }
  // Firmware stays unset unless `--make-firmware` is given.
  EXPECT_FALSE(parseOk({"--seed", "3"}).firmware);
}

// Refusals cover a size without `--make-firmware` and the option without a file. They also cover
// an untagged tessar file of any size but 61954, tagged sizes outside the accepted range, a type
// above 255 and an unknown profile, each with exit code 2.
TEST(CommandLineFirmware, RefusesFilesTheProgramWouldNotTake) {
  const std::vector<std::vector<std::string>> bad = {
      {"--firmware-size", "1000"},  // without --make-firmware
      {"--make-firmware"},
      {"--make-firmware", "f", "--firmware-profile", "tessar", "--firmware-size", "60000"},
      {"--make-firmware", "f", "--firmware-size", "3"},
      {"--make-firmware", "f", "--firmware-size", "1048569"},
      {"--make-firmware", "f", "--firmware-size", "61946"},  // tagged, 61954 bytes
      {"--make-firmware", "f", "--firmware-type", "256"},
      {"--make-firmware", "f", "--firmware-profile", "nonsense"},
  };
  for (const auto& args : bad) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_FALSE(parsed.commandLine) << args.back();
    EXPECT_EQ(parsed.exitCode, 2) << args.back();
    EXPECT_EQ(parsed.message.rfind("tessar-sim: ", 0), 0u) << parsed.message;
  }
}

}  // namespace
}  // namespace sim
