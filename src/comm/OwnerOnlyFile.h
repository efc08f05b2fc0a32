// Files that hold access codes or guard values (the program's settings file): readable and
// writable by their owner only. The program creates them that way and says so when it finds
// one that other users can read.
#pragma once

#include <string>

namespace tessar {

// True when `path` exists and its group or other users may read or write it (a symbolic
// link is judged by its target).
bool ReadableByOthers(const std::string& path);

// Creates `path` empty with mode 0600 when it does not exist yet, so that what is written to
// it afterwards is never readable by others, not even for a moment. False (with `error`) when
// it could not be created.
bool CreateOwnerOnly(const std::string& path, std::string* error = nullptr);

// Sets the mode of an existing `path` to 0600. False (with `error`) when that failed.
bool MakeOwnerOnly(const std::string& path, std::string* error = nullptr);

// The warning for a settings file that others can read.
std::string ReadableByOthersText(const std::string& path);

}  // namespace tessar
