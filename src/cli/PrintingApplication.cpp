/*
 * Creates the GUI application that PDF output needs, on the offscreen platform unless
 * QT_QPA_PLATFORM names another, and only when none exists.
 */
#include "cli/PrintingApplication.h"

namespace tessar {

std::unique_ptr<QGuiApplication> MakePrintingApplication() {
  if (QCoreApplication::instance() != nullptr) return nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tessar-cli";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace tessar
