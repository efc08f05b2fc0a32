// The state of one run of the program: the communication settings, the link record, the
// drive identity, the serial port, the Modbus master, the object model, the watch list, the
// prompter and the delays. Created in main() and handed by reference to every window; a test
// builds its own.
#pragma once

#include <memory>

#include "app/Delays.h"
#include "app/DriveIdentity.h"
#include "app/WatchList.h"
#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "comm/TSerial.h"
#include "objects/ObjectModel.h"
#include "ui/Prompter.h"

namespace tessar {

class AppState {
 public:
  explicit AppState(std::unique_ptr<Prompter> prompter);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Prompter& prompter() { return *prompter_; }

  CommSettings settings;
  LinkState link;
  TSerial serial;
  ModbusMaster master;
  DriveIdentity identity;
  ObjectModel objects;
  WatchList watchList;
  Delays delays;

 private:
  std::unique_ptr<Prompter> prompter_;
};

}  // namespace tessar
