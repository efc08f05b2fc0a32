// Makes every window of the program, once, hidden, in the order the program has always
// made them.
#pragma once

#include <functional>

class QWidget;

namespace tessar {

class AppState;
class WindowRegistry;

// `owner` is the main window; `nodeBox` gives the node in its node-id box.
void MakeProgramWindows(WindowRegistry& windows, AppState& state, QWidget* owner,
                        std::function<int()> nodeBox);

}  // namespace tessar
