// The folders that the settings remember for the file dialogs (configuration files,
// firmware images): where a dialog starts, and how a chosen file's folder is kept.
#pragma once

#include <QString>
#include <cstddef>

namespace tessar {

// Stores the folder of `filePath` in a settings folder field of `size` bytes; a folder that
// does not fit leaves the field as it was.
void RememberFolder(char* field, size_t size, const QString& filePath);
// The folder a dialog starts in: the remembered one, or the home folder while that one is
// away (the settings keep it for when it is back).
QString FolderOf(const char* field, size_t size);

}  // namespace tessar
