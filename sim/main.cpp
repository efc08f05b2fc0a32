// tessar-sim: simulated drives for the service tool, on a pseudo-terminal and/or Modbus TCP.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "sim/CommandLine.h"
#include "sim/Simulator.h"

int main(int argc, char** argv) {
  const sim::ParsedCommandLine parsed = sim::parseCommandLine(argc, argv);
  if (!parsed.commandLine) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message << std::endl;
    return parsed.exitCode;
  }
  const sim::SimCommandLine& commandLine = *parsed.commandLine;

  // Block the stop signals before the serving thread exists, so that only sigwait() below
  // receives them and the simulator is stopped cleanly (and its link removed).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Whoever reads our announcement may go away; that must not kill us with the link left.
  signal(SIGPIPE, SIG_IGN);

  sim::Simulator simulator(commandLine.options);
  sim::applyPresets(commandLine, simulator);
  sim::applyFaultPlans(commandLine, simulator.faults());
  std::string error;
  if (!simulator.start(&error)) {
    std::cerr << "tessar-sim: " << error << std::endl;
    return 1;
  }

  const sim::SimulatorOptions& options = commandLine.options;
  if (options.rtu) {
    std::cout << "RTU slave on " << simulator.ptyPath();
    if (!options.ptyLink.empty()) std::cout << " (linked at " << options.ptyLink << ")";
    std::cout << std::endl;
  }
  if (options.tcp) {
    const bool ipv6 = options.tcpHost.find(':') != std::string::npos;
    std::cout << "TCP server on " << (ipv6 ? "[" + options.tcpHost + "]" : options.tcpHost) << ":"
              << simulator.tcpPort() << std::endl;
  }
  std::cout << "Nodes: ";
  for (size_t i = 0; i < options.nodes.size(); ++i) {
    std::cout << (i > 0 ? "," : "") << options.nodes[i];
  }
  std::cout << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  simulator.stop();
  return 0;
}
