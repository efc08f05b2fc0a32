// The program's link opened on a simulated drive's pseudo-terminal at a given baud rate, as
// the benchmarks that time whole transfers against the paced simulator need it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "app/AppState.h"
#include "comm/CommSettings.h"
#include "sim/Simulator.h"

namespace tessar::bench {

// The simulator of `options`, paced at `baud` with 8N1 characters and started; nothing, with
// the reason printed, when it does not start.
inline std::unique_ptr<sim::Simulator> StartPacedSimulator(sim::SimulatorOptions options,
                                                           uint32_t baud) {
  options.paceBaud = baud;
  options.bitsPerChar = 10;  // 8N1
  auto simulator = std::make_unique<sim::Simulator>(options);
  std::string error;
  if (!simulator->start(&error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return nullptr;
  }
  return simulator;
}

// 0 when the link is open; otherwise the benchmark's exit status (2: a rate the program does
// not offer, 1: the link would not open), with the reason printed.
inline int OpenPacedLink(AppState& app, const std::string& ptyPath, uint32_t baud,
                         bool singleAttempt = false) {
  app.settings = DefaultCommSettings();
  const auto rate = std::find(std::begin(BaudTable), std::end(BaudTable), baud);
  if (rate == std::end(BaudTable)) {
    std::fprintf(stderr, "unsupported baud rate %u\n", baud);
    return 2;
  }
  app.settings.baudIndex = static_cast<int32_t>(rate - std::begin(BaudTable));
  std::string error;
  StoreSerialDevicePath(app.settings, ptyPath, &error);
  app.link.SingleAttempt = singleAttempt;
  if (app.master.OpenLink() != 0) {
    std::fprintf(stderr, "link: %s\n", app.master.openErrorText().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tessar::bench
