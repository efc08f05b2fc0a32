// Replacing the content of a file that the program owns (settings, configuration files) so
// that a failed or interrupted save leaves the old content whole.
#pragma once

#include <cstddef>
#include <string>

namespace tessar {

// Writes `size` bytes as the new content of `path`.
//
// The bytes go to a temporary file beside the file, which is then renamed over it. A path
// that is a symbolic link is written at the link's target, so the link stays a link. An
// existing file keeps its permission bits (and, where the system lets us, its owner and
// group); a new one gets the usual 0666 less the umask. When the folder does not let us
// create the temporary file but the file itself is writable, the file is rewritten in place;
// should that fail midway, its old content is written back.
//
// False when the content could not be saved; `error` (optional) then says why.
bool SafeWriteFile(const std::string& path, const void* data, size_t size,
                   std::string* error = nullptr);

inline bool SafeWriteFile(const std::string& path, const std::string& bytes,
                          std::string* error = nullptr) {
  return SafeWriteFile(path, bytes.data(), bytes.size(), error);
}

}  // namespace tessar
