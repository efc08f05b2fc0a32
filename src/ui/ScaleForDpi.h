// Pixel sizes of list columns and tab stops, scaled for the screen's resolution.
#pragma once

namespace tessar {

// n at `dotsPerInch`: unchanged at 96 DPI, otherwise n × (DPI / 96 × 1.15), rounded.
int ScaleForDpi(int n, double dotsPerInch);
// n at the primary screen's logical DPI.
int ScaleForDpi(int n);

}  // namespace tessar
