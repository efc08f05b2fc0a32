// The main window's routes to the module windows at node 128: the EtherCAT and Profibus
// commands open their windows modally over the serial line (the Profibus one outside the
// Varello family), the QWV00 board opens through its access code, and a module's programming
// stops the polling and starts it again.
#include <QTimer>

#include "MainWindowFixture.h"
#include "modules/TFormETH.h"
#include "modules/TFormPN.h"
#include "modules/TFormQWV00.h"
#include "modules/TFormZAD.h"

namespace tessar::testing {
namespace {

class ModuleRoutes : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    sim::DriveSetup drive;
    drive.node = 1;
    drive.profile = sim::DriveProfileId::Tessar;
    startBus({drive});
    showMainWindow();
  }
  // Runs `open` and reports whether window W was shown modally, then closes it.
  template <typename W>
  bool opensModally(const std::function<void()>& open) {
    bool seen = false;
    QTimer::singleShot(0, [this, &seen] {
      W& shown = window->windows().get<W>();
      seen = shown.isVisible() && shown.isModal();
      shown.reject();
    });
    open();
    return seen;
  }
};

TEST_F(ModuleRoutes, EachCommandOpensItsWindow) {
  EXPECT_TRUE(opensModally<TFormETH>([this] { action("ActionEthModule")->trigger(); }));
  EXPECT_TRUE(opensModally<TFormZAD>([this] { action("ActionNetModule")->trigger(); }));
  prompter->answerInput(QString("wnb26"));
  EXPECT_TRUE(opensModally<TFormQWV00>([this] { window->customWindow(); }));
  EXPECT_TRUE(prompter->allAnswered());
  // With a Varello table the same command is the drive's own ProfiNET interface.
  state->objects.SelectObjectTable(kTableVarelloV2);
  EXPECT_TRUE(opensModally<TFormPN>([this] { action("ActionNetModule")->trigger(); }));
}

TEST_F(ModuleRoutes, AProgrammingPausesThePollingAndHandsItBack) {
  for (ModuleWindow* module : {static_cast<ModuleWindow*>(&window->windows().get<TFormETH>()),
                               static_cast<ModuleWindow*>(&window->windows().get<TFormZAD>()),
                               static_cast<ModuleWindow*>(&window->windows().get<TFormQWV00>())}) {
    window->pollTimer().start();
    emit module->pollingPaused(true);
    EXPECT_FALSE(window->pollTimer().isActive());
    EXPECT_FALSE(window->pollInFlight());
    emit module->pollingPaused(false);
    EXPECT_TRUE(window->pollTimer().isActive());
    // Polling that was off stays off.
    window->pollTimer().stop();
    emit module->pollingPaused(true);
    emit module->pollingPaused(false);
    EXPECT_FALSE(window->pollTimer().isActive());
  }
}

}  // namespace
}  // namespace tessar::testing
