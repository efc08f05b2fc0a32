/*
 * Starts settings from ZeroCommSettings(), builds the master over link, settings and serial, and
 * takes ownership of the prompter.
 */
#include "app/AppState.h"

namespace tessar {

AppState::AppState(std::unique_ptr<Prompter> prompter)
    : settings(ZeroCommSettings()),
      master(link, settings, serial),
      prompter_(std::move(prompter)) {}

}  // namespace tessar
