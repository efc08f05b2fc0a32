#include "comm/SafeFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tessar {

namespace {

// Symbolic links followed one after the other at most this many times (as the system does).
constexpr int kMaxLinkHops = 40;
// An existing file kept in memory for writing it back after a failed rewrite in place.
constexpr off_t kMaxBackupSize = 64 * 1024 * 1024;

void setError(std::string* error, const std::string& what, int code) {
  if (error != nullptr) *error = what + ": " + std::strerror(code);
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a save of `path` has to replace: `path` itself, or the end of its chain of
// symbolic links (which need not exist yet). Empty when the chain does not end.
std::string finalTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return {};
    const std::string next(target.data(), static_cast<size_t>(n));
    path = next.front() == '/' ? next : folderOf(path) + "/" + next;
  }
  errno = ELOOP;
  return {};
}

bool writeAll(int fd, const char* bytes, size_t size) {
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

bool readAll(int fd, std::vector<char>& bytes) {
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() + 4096);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return true;
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The folder refuses new files: rewrite the file itself. Its old content is read first so
// that a write that fails midway can put it back.
bool rewriteInPlace(const std::string& target, const char* bytes, size_t size, std::string* error) {
  const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    setError(error, "cannot write " + target, errno);
    return false;
  }
  struct stat info {};
  std::vector<char> old;
  const bool backedUp = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                        info.st_size <= kMaxBackupSize && readAll(fd, old);
  if (!backedUp) {
    setError(error, "cannot read " + target + " before rewriting it", errno ? errno : EFBIG);
    ::close(fd);
    return false;
  }
  bool ok = ::lseek(fd, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) == 0 && writeAll(fd, bytes, size) &&
            ::fsync(fd) == 0;
  if (!ok) {
    const int code = errno;
    if (::lseek(fd, 0, SEEK_SET) == 0 && ::ftruncate(fd, 0) == 0) {
      writeAll(fd, old.data(), old.size());
      ::fsync(fd);
    }
    setError(error, "cannot write " + target, code);
  }
  if (::close(fd) != 0 && ok) {
    setError(error, "cannot write " + target, errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool SafeWriteFile(const std::string& path, const void* data, size_t size, std::string* error) {
  const auto* bytes = static_cast<const char*>(data);
  const std::string target = finalTarget(path);
  if (target.empty()) {
    setError(error, "cannot follow the links of " + path, errno);
    return false;
  }

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    setError(error, target + " is not a plain file", EISDIR);
    return false;
  }
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temporary = target + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    const int code = errno;
    if (exists && (code == EACCES || code == EPERM)) {
      return rewriteInPlace(target, bytes, size, error);
    }
    setError(error, "cannot create a file in " + folderOf(target), code);
    return false;
  }
  // Someone else's file stays theirs where we may say so (as root); otherwise it becomes
  // ours, with its old permission bits.
  if (exists) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed: the file becomes ours.
    }
  }
  bool ok = writeAll(fd, bytes, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int code = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    setError(error, "cannot write " + target, code);
    return false;
  }
  syncFolder(folderOf(target));
  return true;
}

}  // namespace tessar
