/*
 * Scales a pixel size by the DPI over 96 times 1.15, rounding half up. At 120 DPI, 100 becomes 100
 * × 1.4375 + 0.5, which gives 144. Without a screen, 96 leaves n unchanged.
 */
#include "ui/ScaleForDpi.h"

#include <QGuiApplication>
#include <QScreen>

namespace tessar {

int ScaleForDpi(int n, double dotsPerInch) {
  const float f = static_cast<float>(dotsPerInch) / 96.0f;
  if (f == 1.0f) return n;
  return static_cast<int>(static_cast<float>(n) * (f * 1.15f) + 0.5f);
}

int ScaleForDpi(int n) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return ScaleForDpi(n, screen != nullptr ? screen->logicalDotsPerInch() : 96.0);
}

}  // namespace tessar
