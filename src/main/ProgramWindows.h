// Makes every window of the program, once, hidden, in the order the program has always
// made them.
#pragma once

#include <functional>

class QWidget;

namespace tessar {

class AppState;
class WindowRegistry;
struct ReportHeader;

// `owner` is the main window; `nodeBox` gives the node in its node-id box, `driveInfo` the
// texts of its "Drive Info" box.
void MakeProgramWindows(WindowRegistry& windows, AppState& state, QWidget* owner,
                        std::function<int()> nodeBox, std::function<ReportHeader()> driveInfo);

}  // namespace tessar
