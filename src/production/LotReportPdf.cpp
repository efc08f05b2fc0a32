/*
 * Writes the lot report text as an A4 PDF through a QSaveFile, so the target file is replaced only
 * once the whole document is written and committed. A failure at open or at commit returns false,
 * with the file's error text when `error` is given.
 */
#include "production/LotReportPdf.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

namespace tessar::production {

bool SaveLotReportPdf(const QString& path, const std::string& report, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(QString::fromLatin1(kLotPrintTitle));
    writer.setCreator(QStringLiteral("tessar-monitor"));
    QTextDocument document;
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setBold(true);
    document.setDefaultFont(font);
    document.setPlainText(QString::fromStdString(report));
    document.print(&writer);
  }
  if (!file.commit()) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace tessar::production
