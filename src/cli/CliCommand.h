// What a command group of tessar-cli is made of. Each group lives in a file of its own and
// has one function that adds its subcommands to the command line and returns the group:
//
//   std::unique_ptr<CliCommand> AddSdoCommands(CLI::App& app);
//
// TessarCli.cpp lists those functions, parses the command line, and runs the group whose
// subcommand was given, with a CliContext that holds the channel options, opens the link
// when the group asks for it, and prints the --json document or the error.
#pragma once

#include <QJsonObject>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>

#include "comm/CommSettings.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tessar {

class AppState;

// The exit status of every command.
inline constexpr int kExitOk = 0;         // done
inline constexpr int kExitFailed = 1;     // the drive or the link failed
inline constexpr int kExitUsage = 2;      // bad arguments: nothing went on the line
inline constexpr int kExitDifferent = 3;  // differences found (config diff)
// 130, interrupted (Ctrl-C or SIGTERM): kExitInterrupted in cli/Interrupt.h.

// Ends a command with an exit status and the reason, printed as "tessar-cli: <message>".
struct CliFailure {
  int status;
  std::string message;
};

// The options of the serial line or the Modbus TCP connection, common to every command.
struct ChannelOptions {
  std::string port;
  uint32_t baud = 57600;
  std::string format = "8N1";
  bool echo = false;
  std::string tcp;
  int timeoutMs = 1000;
  int charTimeoutMs = 100;
  bool single = false;
  std::string logFile;
};

class CliContext {
 public:
  CliContext(const ChannelOptions& channel, const CLI::App& root, std::ostream& out,
             std::ostream& err, bool json, bool terminal);
  ~CliContext();
  CliContext(const CliContext&) = delete;
  CliContext& operator=(const CliContext&) = delete;

  // The settings record the channel options describe; CliFailure when they are wrong.
  CommSettings channelSettings() const;
  // The link the channel options describe, opened on the first call; CliFailure when it
  // cannot be opened.
  AppState& link();

  const ChannelOptions& channel;
  // The whole command line, to see which options were given.
  const CLI::App& root;
  // Text output: the terminal or the pipe; with --json the text a command prints is not shown.
  std::ostream& out;
  std::ostream& err;
  const bool json;
  // Standard output is a terminal (progress is redrawn in place).
  const bool terminal;
  // With --json: the command's result, printed as one document when it ends.
  QJsonObject result;

 private:
  class Session;
  std::unique_ptr<Session> session_;
};

class CliCommand {
 public:
  virtual ~CliCommand() = default;
  // One of the group's subcommands is on the command line.
  virtual bool parsed() const = 0;
  // Runs it: the exit status, or CliFailure.
  virtual int run(CliContext& context) = 0;
};

// The options of a group of one subcommand derive from this.
struct SingleCommand {
  CLI::App* command = nullptr;
  bool parsed() const;
};

// Adds the subcommand `name` to `app`.
CLI::App* AddSubcommand(CLI::App& app, const std::string& name, const std::string& help);

// --node, the drive's Modbus address as the user typed it (read with ParseDecimal), its
// default shown in the help.
CLI::Option* AddNodeOption(CLI::App& command, std::string& nodeText);

// A group whose state is the options struct that its Add function filled and whose run is a
// function of them: the shape of most groups.
template <typename Options, typename Run>
class CliGroup : public CliCommand {
 public:
  explicit CliGroup(Run run) : run_(std::move(run)) {}
  Options options;
  bool parsed() const override { return options.parsed(); }
  int run(CliContext& context) override { return run_(options, context); }

 private:
  Run run_;
};

template <typename Options, typename Run>
std::unique_ptr<CliGroup<Options, Run>> MakeCliGroup(Run run) {
  return std::make_unique<CliGroup<Options, Run>>(std::move(run));
}

// A group of one subcommand, whose options derive from SingleCommand; the caller adds the
// subcommand's own options to group->options.command.
template <typename Options, typename Run>
std::unique_ptr<CliGroup<Options, Run>> MakeSingleCommand(CLI::App& app, const std::string& name,
                                                          const std::string& help, Run run) {
  auto group = MakeCliGroup<Options>(std::move(run));
  group->options.command = AddSubcommand(app, name, help);
  return group;
}

// A group made of an Add function that fills its options, a Check of what needs no drive
// (0, or the exit status after a message) and a Run on the open link:
//   return AddLinkedGroup<RawCliOptions>(app, AddRawCommand, CheckRawCommand, RunRawCommand);
// Check takes (options, err) or (options, terminal, err); nullptr when there is none. Run takes
// (app, options, out, err, result) and puts the keys of its --json document in *result.
template <typename Options, typename Add, typename Check, typename Run>
std::unique_ptr<CliCommand> AddLinkedGroup(CLI::App& app, Add add, Check check, Run run) {
  auto group = MakeCliGroup<Options>([check, run](Options& options, CliContext& context) {
    int checked = kExitOk;
    if constexpr (std::is_invocable_v<Check, Options&, bool, std::ostream&>)
      checked = check(options, context.terminal, context.err);
    else if constexpr (std::is_invocable_v<Check, Options&, std::ostream&>)
      checked = check(options, context.err);
    if (checked != kExitOk) return checked;
    return run(context.link(), options, context.out, context.err, &context.result);
  });
  add(app, group->options);
  return group;
}

}  // namespace tessar
