// Exchange rate of the Modbus master over a pseudo-terminal against the simulator paced at
// 115200 baud, next to libmodbus's RTU master on the same line, both as exchanges per second
// and as a share of what the wire allows: (request + reply bytes) × 10 bits / baud plus
// the frame gap after the reply.
//
//   build/release/bench/exchange_bench [seconds per case, default 2]
#include <modbus.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/TSerial.h"
#include "sim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBaud = 115200;
constexpr int kBaudIndex = 7;

struct Outcome {
  long exchanges = 0;
  long failures = 0;
  double seconds = 0;
  double rate() const { return seconds > 0 ? exchanges / seconds : 0; }
};

template <typename Exchange>
Outcome measure(double seconds, Exchange exchange) {
  for (int i = 0; i < 20; ++i)
    exchange();  // warm-up: caches, first wake-ups
  Outcome outcome;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    if (!exchange()) ++outcome.failures;
    ++outcome.exchanges;
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return outcome;
}

// Exchanges per second the wire allows: the bytes alone, and with the pause our master
// makes after every reply (libmodbus makes none, so it can pass the second figure).
double wireOnlyLimit(int words) {
  const int requestBytes = 8;
  const int replyBytes = 5 + 2 * words;
  return 1.0 / ((requestBytes + replyBytes) * 10.0 / kBaud);
}

double wireLimit(int words) {
  return 1.0 / (1.0 / wireOnlyLimit(words) + tessar::FrameGapTable[kBaudIndex] / 1000.0);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;

  sim::SimulatorOptions options;
  options.nodes = {1};
  options.paceBaud = kBaud;
  sim::Simulator simulator(options);
  std::string error;
  if (!simulator.start(&error)) {
    std::fprintf(stderr, "cannot start the simulator: %s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < 125; ++i)
    simulator.bank(1).set(static_cast<uint16_t>(0x1000 + i), i);

  tessar::CommSettings settings = tessar::DefaultCommSettings();
  settings.baudIndex = kBaudIndex;
  tessar::StoreSerialDevicePath(settings, simulator.ptyPath(), nullptr);
  tessar::LinkState link;
  tessar::TSerial serial;
  tessar::ModbusMaster master(link, settings, serial);

  modbus_t* reference = modbus_new_rtu(simulator.ptyPath().c_str(), kBaud, 'N', 8, 1);
  if (reference == nullptr) {
    std::fprintf(stderr, "libmodbus: cannot create the RTU context\n");
    return 1;
  }
  modbus_set_slave(reference, 1);
  modbus_set_response_timeout(reference, 1, 0);

  std::printf("Reads over a pseudo-terminal, simulator paced at %u baud, %.1f s per case\n", kBaud,
              seconds);
  std::printf(
      "limit = (request + reply bytes) x 10 / baud + %d ms frame gap; wire = without the gap\n",
      tessar::FrameGapTable[kBaudIndex]);
  std::printf("%-6s %-10s %12s %10s %10s %10s %9s\n", "words", "master", "exchanges/s", "limit/s",
              "of limit", "of wire", "failures");
  for (int words : {1, 2, 125}) {
    const double limit = wireLimit(words);
    const double wire = wireOnlyLimit(words);

    if (master.OpenLink() != 0) {
      std::fprintf(stderr, "cannot open %s: %s\n", simulator.ptyPath().c_str(),
                   master.openErrorText().c_str());
      return 1;
    }
    const Outcome ours = measure(seconds, [&] { return master.ReadNWords(1, 0x1000, words) == 0; });
    master.CloseLink();

    if (modbus_connect(reference) != 0) {
      std::fprintf(stderr, "libmodbus: cannot open %s: %s\n", simulator.ptyPath().c_str(),
                   modbus_strerror(errno));
      return 1;
    }
    uint16_t values[125];
    const Outcome theirs = measure(
        seconds, [&] { return modbus_read_registers(reference, 0x1000, words, values) == words; });
    modbus_close(reference);

    for (const auto& [name, outcome] : {std::pair{"ours", ours}, std::pair{"libmodbus", theirs}}) {
      std::printf("%-6d %-10s %12.1f %10.1f %9.1f%% %9.1f%% %9ld\n", words, name, outcome.rate(),
                  limit, 100.0 * outcome.rate() / limit, 100.0 * outcome.rate() / wire,
                  outcome.failures);
    }
    std::printf("%-6d %-10s %12.2f\n", words, "ratio",
                theirs.rate() > 0 ? ours.rate() / theirs.rate() : 0);
  }
  modbus_free(reference);
  simulator.stop();
  return 0;
}
