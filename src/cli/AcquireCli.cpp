/*
 * Records drive samples from the command line, as the "acquire" command. runAcquireCommand checks
 * the node and the hi-speed rules, then RunAcquire opens a Recording (a data file, or CSV when the
 * path ends in .csv), starts a FeedbackAcquisition engine and drains its samples into the
 * recording every 5 ms. The loop ends when the time is up, a read error occurs or an interrupt is
 * requested; the engine is then stopped, drained once more and the file closed. The exit code and
 * the JSON summary report what happened.
 */
#include "cli/AcquireCli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <thread>

#include "app/AppState.h"
#include "cli/CliValues.h"
#include "cli/Interrupt.h"
#include "scope/CappingSeries.h"
#include "scope/FeedbackAcquisition.h"
#include "scope/FeedbackSeries.h"
#include "scope/ScopeFiles.h"

namespace tessar {

namespace {

using Clock = std::chrono::steady_clock;

// Case-insensitive: "RUN.CSV" counts; a path shorter than four characters never does.
bool endsWithCsv(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".csv";
}

// Where the samples go: the data file of the window, or CSV.
class Recording {
 public:
  // capping picks the series count, the data-file magic and the CSV column titles together; the
  // CSV header is written at open.
  bool open(const std::string& path, bool capping) {
    csv_ = endsWithCsv(path);
    series_ = capping ? scope::kCappingSeriesCount : scope::kSeriesCount;
    if (!csv_) return data_.open(path, capping ? scope::kCapDataMagic : scope::kFdbDataMagic);
    text_.open(path, std::ios::binary | std::ios::trunc);
    if (!text_) return false;
    std::vector<std::string> titles;
    const std::span<const scope::LineSetup> lines =
        capping ? std::span<const scope::LineSetup>(scope::kCappingLines)
                : std::span<const scope::LineSetup>(scope::kFeedbackLines);
    for (const scope::LineSetup& line : lines)
      titles.push_back(line.title);
    text_ << scope::CsvHeader(titles);
    return true;
  }
  // A CSV row takes only the first series_ values; the data file gets one point per series,
  // carrying the series index and the time as a double.
  void add(int32_t time, const scope::SampleValues& sample) {
    if (csv_) {
      std::vector<std::optional<double>> values(sample.values.begin(),
                                                sample.values.begin() + series_);
      text_ << scope::CsvRow(time, values);
      return;
    }
    for (uint32_t s = 0; s < static_cast<uint32_t>(series_); ++s)
      data_.append({s, static_cast<double>(time), sample.values[s]});
  }
  // The CSV stream is flushed and its state checked before closing so a failed write shows up in
  // the result.
  bool close() {
    if (!csv_) return data_.close();
    text_.flush();
    const bool ok = static_cast<bool>(text_);
    text_.close();
    return ok;
  }

 private:
  bool csv_ = false;
  int series_ = scope::kSeriesCount;
  scope::DataFileWriter data_;
  std::ofstream text_;
};

}  // namespace

int RunAcquire(AppState& app, const AcquireOptions& options, std::ostream& out, std::ostream& err,
               QJsonObject* summary) {
  Recording recording;
  if (!recording.open(options.out, options.capping)) {
    err << "tessar-cli: cannot create " << options.out << "\n";
    return 1;
  }
  scope::FeedbackAcquisition engine(
      app.master, app.settings, app.link,
      options.capping ? scope::kCappingTiming : scope::AcquisitionTiming{},
      options.capping ? scope::kCappingLayout : scope::kFeedbackLayout);
  uint64_t samples = 0;
  int32_t lastTime = 0;
  // Counts each sample and keeps its time in ms for the status line and summary.
  const auto take = [&](int32_t time, const scope::SampleValues& sample) {
    recording.add(time, sample);
    ++samples;
    lastTime = time;
  };
  // lastTime is in ms: 12345 prints as 12.345 s. With "\r" a live line overwrites itself; "\n"
  // ends the last one.
  const auto status = [&](const char* end) {
    char line[128];
    if (options.capping) {
      // The records carry no counter: what arrived is all there is to say.
      std::snprintf(line, sizeof line, "%llu records  %.3f s%s",
                    static_cast<unsigned long long>(samples), lastTime / 1000.0, end);
    } else {
      std::snprintf(line, sizeof line, "%llu samples  %.3f s  %lld lost%s",
                    static_cast<unsigned long long>(samples), lastTime / 1000.0,
                    static_cast<long long>(engine.lost()), end);
    }
    out << line << std::flush;
  };

  StopOnInterrupt interrupt;
  engine.start(options.node, options.hiSpeed);
  const auto started = Clock::now();
  // The fractional seconds become a clock duration: --seconds 0.01 gives 10 ms.
  const auto until = started + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(options.seconds));
  // Starting at the start time makes the first live status print at once; it then advances in 200
  // ms steps.
  auto nextStatus = started;
  while (Clock::now() < until && !engine.readError() && !interrupt.requested()) {
    engine.drain(take);
    if (options.live && Clock::now() >= nextStatus) {
      status("\r");
      nextStatus += std::chrono::milliseconds(200);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The flags are taken before stop; a read error outranks an interrupt, so the two never both
  // count.
  const bool failed = engine.readError();
  const bool interrupted = !failed && interrupt.requested();
  const bool wasFast = engine.switchedToHighSpeed();
  // The mode write and, after a fast recording, the way back to 115200 baud.
  engine.stop(options.node);
  // A last drain picks up samples that arrived before the engine stopped.
  engine.drain(take);
  const bool written = recording.close();
  status("\n");
  if (summary != nullptr) {
    *summary = {{"file", QString::fromStdString(options.out)},
                {"samples", static_cast<qint64>(samples)},
                {"seconds", lastTime / 1000.0},
                {"hi_speed", wasFast},
                {"capping", options.capping}};
    // The capping records carry no counter: nothing says what was missed.
    if (!options.capping) summary->insert("lost", static_cast<qint64>(engine.lost()));
  }
  // Read error, then file write failure, then interrupt decide the exit, in that order.
  if (failed) {
    err << "tessar-cli: unable to read data from drive; what was recorded is kept in "
        << options.out << "\n";
    return 1;
  }
  if (!written) {
    err << "tessar-cli: writing " << options.out << " failed\n";
    return 1;
  }
  if (interrupted) {
    return InterruptedExit(err, std::string("the drive was told to stop sampling") +
                                    (wasFast ? " and is back on 115200 baud" : "") +
                                    "; what was recorded is kept in " + options.out);
  }
  return 0;
}

namespace {

struct AcquireCommand : SingleCommand {
  AcquireOptions options;
  std::string nodeText = "1";
};

int runAcquireCommand(AcquireCommand& command, CliContext& context) {
  // The node must be decimal and within 1..127.
  const auto node = ParseDecimal(command.nodeText, 1, 127);
  if (!node) throw CliFailure{kExitUsage, "--node must be a decimal number 1..127"};
  // The drive's fast mode starts from, and comes back to, 115200 baud on a serial line.
  if (command.options.hiSpeed && command.options.capping)
    throw CliFailure{kExitUsage, "--hi-speed is for the feedback loop, not --capping"};
  // Hi-speed needs a serial channel (no TCP) set to 115200 baud.
  if (command.options.hiSpeed && (!context.channel.tcp.empty() || context.channel.baud != 115200))
    throw CliFailure{kExitUsage, "--hi-speed needs a serial port at --baud 115200"};
  command.options.node = static_cast<int>(*node);
  // The live status line is printed only when output goes to a terminal.
  command.options.live = context.terminal;
  return RunAcquire(context.link(), command.options, context.out, context.err, &context.result);
}

}  // namespace

std::unique_ptr<CliCommand> AddAcquireCommand(CLI::App& app) {
  auto group = MakeSingleCommand<AcquireCommand>(
      app, "acquire",
      "record the drive's feedback loop samples, as the feedback tuning window does",
      runAcquireCommand);
  AcquireCommand& command = group->options;
  // The time must be from 0.01 s to 1e6 s.
  command.command->add_option("--seconds", command.options.seconds, "how long to record")
      ->required()
      ->check(CLI::Range(0.01, 1e6));
  command.command
      ->add_option("--out", command.options.out,
                   "the data file (.fdbsm, .capsm with --capping), or CSV (.csv)")
      ->required();
  command.command->add_flag("--capping", command.options.capping,
                            "record the capping cycle, as the capping tuning window does");
  AddNodeOption(*command.command, command.nodeText);
  command.command->add_flag(
      "--hi-speed", command.options.hiSpeed,
      "put a drive that can do it on 460800 baud while recording (--baud 115200)");
  return group;
}

}  // namespace tessar
