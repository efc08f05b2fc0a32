// The lot report as a PDF file: the text of the lot certification in a bold fixed font, on A4
// pages. Needs a GUI application (for the fonts), never a screen.
#pragma once

#include <QString>
#include <string>

namespace tessar::production {

inline constexpr char kLotPrintTitle[] = "Stampa Certificazione Lotti";

bool SaveLotReportPdf(const QString& path, const std::string& report, QString* error = nullptr);

}  // namespace tessar::production
