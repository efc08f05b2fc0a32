// A program's state on a simulated bus, as the tests run it: a scripted prompter, the
// simulator's pseudo-terminal at 115200 baud with short time-outs, the program's waits scaled
// to nothing, and the link open. Call it inside ASSERT_NO_FATAL_FAILURE.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppState.h"
#include "support/ScriptedPrompter.h"

namespace tessar::testing {

inline void OpenProgramOn(const std::string& port, std::unique_ptr<AppState>& state,
                          ScriptedPrompter*& prompter) {
  auto owned = std::make_unique<ScriptedPrompter>();
  prompter = owned.get();
  state = std::make_unique<AppState>(std::move(owned));
  SetDefaultCommSettings(state->settings);
  state->settings.baudIndex = 7;  // 115200
  state->link.FirstByteTimeoutMs = 200;
  state->link.InterByteTimeoutMs = 50;
  state->delays.setScale(0);
  std::string error;
  ASSERT_TRUE(StoreSerialDevicePath(state->settings, port, &error)) << error;
  ASSERT_EQ(state->master.OpenLink(), 0) << state->master.openErrorText();
}

}  // namespace tessar::testing
