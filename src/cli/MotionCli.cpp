/*
 * Drives the motor and the I/O of one drive through direct commands: move, stop, jog and io. Each
 * run parses the node, connects to and identifies the drive, and then acts on it. move and jog may
 * first write Profile_Velocity from --speed before SendDirectCommand starts the motion, and stop
 * sends a stop type. io sets outputs, then polls and prints the I/O, again and again under
 * --watch. Helpers throw Refusal with an exit status and a message; RunMotionCommand catches it
 * once, prints it and returns the status, while CheckMotionCommand asks before move or jog with no
 * link needed.
 */
#include "cli/MotionCli.h"

#include <CLI/CLI.hpp>
#include <QString>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "app/AppState.h"
#include "cli/CliJson.h"
#include "cli/CliValues.h"
#include "cli/Interrupt.h"
#include "main/DriveIdentification.h"
#include "motion/DirectCommands.h"
#include "objects/TypedNumber.h"
#include "service/DriveIo.h"

namespace tessar {

namespace {

// "Steps Forward" -> "steps-forward".
std::string CommandName(const char* text) {
  // Lower-cases and turns spaces into hyphens; help texts and lookups both use it, so a name
  // listed in the help is one that FindType matches.
  std::string name = QString::fromLatin1(text).toLower().toStdString();
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

std::string TypeNames(const std::vector<CommandType>& types) {
  std::string names;
  for (const CommandType& type : types)
    names += (names.empty() ? "" : ", ") + CommandName(type.text);
  return names;
}

// Exact match on the derived name; nullptr when nothing matches, which the callers turn into a
// usage refusal listing the names.
const CommandType* FindType(const std::vector<CommandType>& types, const std::string& name) {
  for (const CommandType& type : types) {
    if (CommandName(type.text) == name) return &type;
  }
  return nullptr;
}

// Carries the exit status with its message from any depth to the single catch in RunMotionCommand.
class Refusal {
 public:
  Refusal(int status, std::string message) : status(status), message(std::move(message)) {}
  int status;
  std::string message;
};

int ParseNode(const std::string& text) {
  // Accepts 1..247; anything else is refused with exit status 2.
  const auto node = ParseDecimal(text, 1, 247);
  if (!node) throw Refusal(kExitUsage, "--node must be a decimal number 1..247");
  return static_cast<int>(*node);
}

// --steps within Direct_Command_Par2 (signed 32 bits); none given stands for 0.
int32_t ParseSteps(const std::string& text, NumberField field) {
  if (text.empty()) return 0;
  // Renamed so that a range message names --steps rather than the register field.
  field.name = "--steps";
  const TypedNumber steps = ParseTypedNumber(text, field);
  if (!steps) throw Refusal(kExitUsage, steps.message);
  return static_cast<int32_t>(*steps);
}

// Steps per revolution as the direct-commands window finds them: the step angle, and on drives
// Motor_SPR when it answers.
int32_t ReadStepsPerRevolution(AppState& app, int node, const DirectDevice& device) {
  const auto angle = ReadDirectObject(app.master, node, device.kind, DirectObject::StepAngle);
  if (!angle) throw Refusal(kExitFailed, "Unable to read data! (Motor_Step_Angle)");
  // The step-angle code is the low 16 bits of the value read.
  int32_t spr = StepsPerRevolutionForCode(static_cast<uint16_t>(*angle & 0xFFFF));
  // On a drive a readable Motor_SPR replaces the angle's value, with 0 meaning 65536; when
  // Motor_SPR does not answer, the angle's value stays and no error is raised.
  if (device.drive()) {
    if (const auto value = ReadDirectObject(app.master, node, device.kind, DirectObject::MotorSpr))
      spr = *value == 0 ? 65536 : *value;
  }
  return spr;
}

DirectDevice Identify(AppState& app, int node) {
  const ConnectOutcome outcome = ConnectDrive(app, node);
  if (!outcome.connected) throw Refusal(kExitFailed, outcome.error);
  // Later requests through app.link go to this node.
  app.link.NodeId = node;
  return DirectDeviceOf(app);
}

void WriteSpeed(AppState& app, int node, const DirectDevice& device, const MotionCliOptions& o,
                std::ostream& out, JsonKeys& keys) {
  // No --speed leaves Profile_Velocity as the drive has it.
  if (o.speed.empty()) return;
  // Steps per revolution are read from the drive only for --rpm; otherwise 1 is passed.
  const int32_t spr = o.rpm ? ReadStepsPerRevolution(app, node, device) : 1;
  NumberField field = DirectFieldOf(DirectObject::ProfileVelocity);
  field.name = "--speed";
  const TypedNumber typed = ParseSpeed(QString::fromStdString(o.speed), o.rpm, spr, field);
  if (!typed) throw Refusal(kExitUsage, typed.message);
  const auto hz = static_cast<int32_t>(*typed);
  if (WriteDirectObject(app.master, node, device.kind, DirectObject::ProfileVelocity, hz) != 0)
    throw Refusal(kExitFailed, "Unable to write data! (Profile_Velocity)");
  out << "Profile_Velocity: " << hz << " Hz";
  keys.set("profile_velocity_hz", hz);
  if (o.rpm) {
    // The RPM shown is worked out again from the whole Hz written, so it may differ slightly from
    // the --speed given.
    out << " (" << SpeedText(hz, true, spr).toStdString() << " RPM)";
    keys.set("steps_per_revolution", spr);
  }
  out << "\n";
}

int RunCommand(AppState& app, const MotionCliOptions& o, bool move, uint16_t code, int32_t steps,
               const char* what, std::ostream& out, JsonKeys& keys) {
  const int node = ParseNode(o.nodeText);
  // Set before the drive is contacted, so the document of a failed run still says what was to be
  // sent.
  keys.set({{"node", node},
            {"command", QString::fromStdString(CommandName(what))},
            {"code", code},
            {"steps", steps}});
  const DirectDevice device = Identify(app, node);
  // Only move and jog write the speed, and they do it before the command starts the motion.
  if (move) WriteSpeed(app, node, device, o, out, keys);
  if (SendDirectCommand(app.master, node, device.kind, move, code, steps) != 0)
    throw Refusal(kExitFailed, "Unable send command!");
  out << what << " sent to node " << node << "\n";
  keys.set("sent", true);
  return kExitOk;
}

// Bit 0 comes first: value 5 with count 4 gives "1 0 1 0".
std::string Bits(uint16_t value, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i == 0 ? "" : " ") + std::string((value >> i & 1) != 0 ? "1" : "0");
  return text;
}

void PrintIo(const DriveIoSnapshot& io, std::ostream& out) {
  const auto bits = [&out](const char* name, const std::optional<uint16_t>& value, int count) {
    out << name << ": " << (value ? Bits(*value, count) : std::string("????")) << "\n";
  };
  bits("B0 Digital Inputs", io.b0Inputs, 8);
  bits("B0 Digital Outputs", io.b0Outputs, 2);
  if (io.b1) {
    bits("B1 Digital Inputs", io.b1Inputs, 8);
    bits("B1 Digital Outputs", io.b1Outputs, 8);
  }
  for (size_t i = 0; i < 2; ++i) {
    out << "Analog Input #" << i << ": ";
    // A K filter of 0 switches the input off, shown as 0 mV whatever was read; a filter that was
    // not read does not count as off.
    const bool off = io.filtersRead && io.kFilter[i] && *io.kFilter[i] == 0;
    if (off) {
      out << "0 mV (off: K filter 0)";
    } else if (io.analogIn[i]) {
      out << AnalogInText(*io.analogIn[i]).toStdString() << " mV";
      if (io.filtersRead && io.kFilter[i]) out << ", K filter " << *io.kFilter[i];
    } else {
      out << "????";
    }
    if (io.typesRead && io.analogType[i])
      out << ", " << AnalogTypeText(*io.analogType[i]).toStdString();
    out << "\n";
  }
  if (io.b1) {
    for (size_t i = 0; i < 2; ++i) {
      out << "Analog Output #" << i << ": "
          << (io.analogOut[i] ? std::to_string(*io.analogOut[i]) : std::string("????")) << "\n";
    }
  }
}

// One poll of the I/O as --json keys: bits bit 0 first, analog values as numbers, null for a
// value that was not read.
QJsonObject IoKeys(const DriveIoSnapshot& io) {
  QJsonObject keys{{"b0_inputs", JsonBits(io.b0Inputs, 8)},
                   {"b0_outputs", JsonBits(io.b0Outputs, 2)}};
  if (io.b1) {
    keys.insert("b1_inputs", JsonBits(io.b1Inputs, 8));
    keys.insert("b1_outputs", JsonBits(io.b1Outputs, 8));
  }
  QJsonArray analogIn;
  for (size_t i = 0; i < 2; ++i) {
    QJsonObject input;
    const bool off = io.filtersRead && io.kFilter[i] && *io.kFilter[i] == 0;
    input.insert("mv", off              ? QJsonValue(0)
                       : io.analogIn[i] ? QJsonValue(static_cast<int16_t>(*io.analogIn[i]))
                                        : QJsonValue());
    // k_filter appears whenever the filters were read, null for a filter that was not, while type
    // appears only when it is known.
    if (io.filtersRead) input.insert("k_filter", JsonNumber(io.kFilter[i]));
    if (io.typesRead && io.analogType[i]) input.insert("type", AnalogTypeText(*io.analogType[i]));
    analogIn.append(input);
  }
  keys.insert("analog_in", analogIn);
  if (io.b1)
    keys.insert("analog_out", QJsonArray{JsonNumber(io.analogOut[0]), JsonNumber(io.analogOut[1])});
  return keys;
}

struct AnalogOutSetting {
  int output;
  int32_t value;
};

// "N=VALUE": the output 0 or 1, and a value its register holds.
AnalogOutSetting ParseAnalogOut(const std::string& item) {
  // Without '=' the substring is the whole item, so the equals check is needed as well: "1" alone
  // is refused, while "1=2000" gives output 1 with 2000 checked against AnalogOutField(1).
  const size_t equals = item.find('=');
  const auto output = ParseDecimal(item.substr(0, equals), 0, 1);
  if (!output || equals == std::string::npos)
    throw Refusal(kExitUsage, "--analog-out takes N=VALUE (N: 0 or 1), got \"" + item + "\"");
  const int n = static_cast<int>(*output);
  const TypedNumber value = ParseTypedNumber(item.substr(equals + 1), AnalogOutField(n));
  if (!value) throw Refusal(kExitUsage, value.message);
  return {n, static_cast<int32_t>(*value)};
}

int RunIo(AppState& app, const MotionCliOptions& o, std::ostream& out, JsonKeys& keys) {
  const int node = ParseNode(o.nodeText);
  keys.set("node", node);
  // Every value is checked before anything is written.
  std::vector<AnalogOutSetting> analogOuts;
  for (const std::string& item : o.analogOuts)
    analogOuts.push_back(ParseAnalogOut(item));
  // The device it returns is not needed here; the call connects and sets the node.
  Identify(app, node);
  const DriveIoFacts facts = DriveIoFactsOf(app);
  // Checked after connecting, since whether B1 exists comes from the identified drive.
  if (!analogOuts.empty() && !facts.hasB1())
    throw Refusal(kExitUsage, "this drive has no analog outputs");
  for (const std::string& item : o.setOutputs) {
    const size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
    int reg = kB0OutputsRegister;
    std::optional<int64_t> bit;
    // "B1_O3" picks bit 3 of the B1 outputs; "O1" or a plain "1" picks bit 1 of B0, which has only
    // bits 0 and 1. The value must be exactly "0" or "1".
    if (name.rfind("B1_O", 0) == 0) {
      reg = kB1OutputsRegister;
      bit = ParseDecimal(name.substr(4), 0, 7);
    } else {
      bit = ParseDecimal(name.rfind('O', 0) == 0 ? name.substr(1) : name, 0, 1);
    }
    if (!bit || (value != "0" && value != "1")) {
      throw Refusal(
          kExitUsage,
          "--set-output takes N=0|1 (N: 0, 1, O0, O1 or B1_O0..B1_O7), got \"" + item + "\"");
    }
    if (reg == kB1OutputsRegister && !facts.hasB1())
      throw Refusal(kExitUsage, "this drive has no B1 outputs");
    // Each item is parsed and applied before the next; a failed read leaves that output unchanged,
    // as the message says.
    switch (SetIoBit(app.master, node, reg, static_cast<int>(*bit), value == "1")) {
      case IoToggleResult::Done:
        break;
      case IoToggleResult::ReadFailed:
        throw Refusal(kExitFailed, "Unable to read data! Output " + name + " was not changed.");
      case IoToggleResult::WriteFailed:
        throw Refusal(kExitFailed, "Unable to write data! (output " + name + ")");
    }
  }
  // Analog outputs are written after all digital ones.
  for (const AnalogOutSetting& setting : analogOuts) {
    if (WriteAnalogOut(app.master, node, setting.output, setting.value) != 0) {
      throw Refusal(kExitFailed, "Unable to write data! (analog output " +
                                     std::to_string(setting.output) + "=" +
                                     std::to_string(setting.value) + ")");
    }
  }
  // --watch runs until Ctrl-C or SIGTERM, which end it between two polls: a done job.
  StopOnInterrupt interrupt;
  // Without --watch one poll is made; --count 0 means no limit, and --count 3 stops after polls n
  // = 0, 1, 2, once n + 1 reaches 3.
  for (int n = 0; !interrupt.requested(); ++n) {
    if (n > 0) out << "\n";
    const DriveIoSnapshot io = ReadDriveIo(app.master, facts);
    PrintIo(io, out);
    out << std::flush;
    // The document holds the last poll.
    const QJsonObject ioKeys = IoKeys(io);
    for (auto key = ioKeys.begin(); key != ioKeys.end(); ++key)
      keys.set(key.key(), key.value());
    keys.set("polls", n + 1);
    if (!o.watch || (o.count > 0 && n + 1 >= o.count)) break;
    const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.intervalMs);
    // Sleeps in slices of at most 20 ms so that a signal soon ends the wait; --interval is held to
    // 100..60000 ms.
    while (!interrupt.requested() && std::chrono::steady_clock::now() < next)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(o.intervalMs, 20)));
  }
  // Also reached when a signal arrives during the single poll made without --watch.
  if (interrupt.requested()) throw Refusal(kExitInterrupted, "interrupted: the watch ended");
  return kExitOk;
}

}  // namespace

bool MotionCliOptions::parsed() const {
  return (move != nullptr && move->parsed()) || (stop != nullptr && stop->parsed()) ||
         (jog != nullptr && jog->parsed()) || (io != nullptr && io->parsed());
}

void AddMotionCommands(CLI::App& app, MotionCliOptions& o) {
  o.move = app.add_subcommand("move", "start a move with the direct commands");
  // move requires --type; stop's default, with-ramp, is applied in RunMotionCommand.
  o.move->add_option("--type", o.type, "movement type: " + TypeNames(kMoveTypes))->required();
  o.move->add_option("--steps", o.steps, "steps or target position (signed)");
  o.stop = app.add_subcommand("stop", "stop the motor with the direct commands");
  // move and stop share o.type and o.steps; only one of them runs.
  o.stop->add_option("--type", o.type, "stop type (default with-ramp): " + TypeNames(kStopTypes));
  o.stop->add_option("--steps", o.steps, "steps of a with-steps stop");
  o.jog = app.add_subcommand("jog", "run the motor freely at a speed until stop");
  o.jog->add_option("DIRECTION", o.direction, "forward or backward")
      ->required()
      ->check(CLI::IsMember({"forward", "backward"}));
  for (CLI::App* command : {o.move, o.jog}) {
    command->add_option("--speed", o.speed, "Profile_Velocity first: Hz, or RPM with --rpm");
    command->add_flag("--rpm", o.rpm, "--speed is in revolutions per minute");
    command->add_flag("--yes", o.yes, "move without asking (needed when not on a terminal)");
  }
  // Required only for jog, once the loop above has added the option.
  o.jog->get_option("--speed")->required();
  o.io = app.add_subcommand("io", "print the drive's inputs, outputs and analog values");
  o.io->add_flag("--watch", o.watch, "print them again at every poll until interrupted");
  o.io->add_option("--interval", o.intervalMs, "--watch: ms between polls")
      ->check(CLI::Range(100, 60000))
      ->capture_default_str();
  o.io->add_option("--count", o.count, "--watch: stop after this many polls")
      ->check(CLI::Range(0, 1000000));
  o.io->add_option("--set-output", o.setOutputs, "set or clear an output first: N=0|1");
  o.io->add_option("--analog-out", o.analogOuts, "set an analog output first: N=VALUE");
  for (CLI::App* command : {o.move, o.stop, o.jog, o.io}) {
    command->add_option("--node", o.nodeText, "Modbus address of the drive (decimal)")
        ->capture_default_str();
  }
}

int CheckMotionCommand(const MotionCliOptions& o, bool terminal, std::ostream& err) {
  const bool moving =
      (o.move != nullptr && o.move->parsed()) || (o.jog != nullptr && o.jog->parsed());
  // stop and io never ask.
  if (!moving || o.yes) return kExitOk;
  if (!terminal) {
    err << "tessar-cli: refusing to move the motor without --yes: nobody is watching "
           "(the output is not a terminal)\n";
    return kExitUsage;
  }
  err << "Move the motor of the drive at node " << o.nodeText << "? [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  // Only "y", "Y" or "yes" exactly go on; anything else, end of input included, refuses with 1.
  if (answer == "y" || answer == "Y" || answer == "yes") return kExitOk;
  err << "tessar-cli: not moved\n";
  return kExitFailed;
}

int RunMotionCommand(AppState& app, const MotionCliOptions& o, std::ostream& out, std::ostream& err,
                     QJsonObject* result) {
  JsonKeys keys(result);
  try {
    // io is tried first, then jog, then move; stop is what remains.
    if (o.io->parsed()) return RunIo(app, o, out, keys);
    if (o.jog->parsed()) {
      const bool forward = o.direction == "forward";
      // A jog is a move command with code 0 forward or 1 backward and no steps.
      return RunCommand(app, o, true, forward ? 0 : 1, 0,
                        forward ? "Free Forward" : "Free Backward", out, keys);
    }
    if (o.move->parsed()) {
      const CommandType* type = FindType(kMoveTypes, o.type);
      if (type == nullptr)
        throw Refusal(kExitUsage,
                      "unknown movement type \"" + o.type + "\": " + TypeNames(kMoveTypes));
      return RunCommand(app, o, true, type->code, ParseSteps(o.steps, MoveStepsField()), type->text,
                        out, keys);
    }
    // No --type means with-ramp.
    const CommandType* type = FindType(kStopTypes, o.type.empty() ? "with-ramp" : o.type);
    if (type == nullptr)
      throw Refusal(kExitUsage, "unknown stop type \"" + o.type + "\": " + TypeNames(kStopTypes));
    // A stop that takes no steps goes out whatever --steps says.
    const int32_t steps = StopTakesSteps(type->code) ? ParseSteps(o.steps, StopStepsField()) : 0;
    return RunCommand(app, o, false, type->code, steps, type->text, out, keys);
  } catch (const Refusal& refusal) {
    err << "tessar-cli: " << refusal.message << "\n";
    return refusal.status;
  }
}

std::unique_ptr<CliCommand> AddMotionGroup(CLI::App& app) {
  return AddLinkedGroup<MotionCliOptions>(app, AddMotionCommands, CheckMotionCommand,
                                          RunMotionCommand);
}

}  // namespace tessar
