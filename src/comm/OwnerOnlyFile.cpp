/*
 * Keeps the settings file readable and writable by its owner only: a new file is created empty
 * with mode 0600 before anything is written to it, an existing one can be narrowed to 0600, and a
 * file open to group or others is detected and given its warning text.
 */
#include "comm/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tessar {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

void SetError(std::string* error, const std::string& what) {
  if (error != nullptr) *error = what + ": " + std::strerror(errno);
}

}  // namespace

bool ReadableByOthers(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  // Any group or other bit counts, even execute alone, so 0601 reports true; a file that cannot be
  // stat'ed reports false.
  return (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

bool CreateOwnerOnly(const std::string& path, std::string* error) {
  std::error_code ignored;
  const auto folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
  // O_EXCL makes an existing file fail with EEXIST instead of being opened, so its contents and
  // mode stay as they were.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  // An existing file counts as success even when others can read it.
  if (errno == EEXIST) return true;
  SetError(error, "Cannot create " + path);
  return false;
}

bool MakeOwnerOnly(const std::string& path, std::string* error) {
  if (::chmod(path.c_str(), kOwnerOnly) == 0) return true;
  SetError(error, "Cannot change the permissions of " + path);
  return false;
}

std::string ReadableByOthersText(const std::string& path) {
  return "The settings file " + path +
         " holds access codes and guard values, and other users of this computer can read "
         "it. Only its owner should be able to (chmod 600 " + path + ").";
}

}  // namespace tessar
