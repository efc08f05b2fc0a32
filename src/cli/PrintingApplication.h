// The PDF a command writes needs fonts, and with them a GUI application, never a screen.
#pragma once

#include <QGuiApplication>
#include <memory>

namespace tessar {

// A GUI application on the offscreen platform (unless another is set), when the process has
// no application yet; nothing otherwise. Keep it while the PDF is written.
std::unique_ptr<QGuiApplication> MakePrintingApplication();

}  // namespace tessar
