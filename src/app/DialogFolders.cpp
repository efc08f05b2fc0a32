/*
 * Converts a dialog's folder to and from a fixed-size settings byte field, in the file-system
 * encoding.
 */
#include "app/DialogFolders.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "comm/CommSettings.h"

namespace tessar {

QString FolderOf(const char* field, size_t size) {
  return QFile::decodeName(QByteArray::fromStdString(UsableFolder(field, size)));
}

void RememberFolder(char* field, size_t size, const QString& filePath) {
  const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
  // At least one zero byte must follow the folder; zeroing the whole field also clears the tail of
  // a longer old folder.
  if (folder.isEmpty() || static_cast<size_t>(folder.size()) >= size) return;
  std::memset(field, 0, size);
  std::memcpy(field, folder.constData(), static_cast<size_t>(folder.size()));
}

}  // namespace tessar
