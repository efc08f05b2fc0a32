#include "comm/PortDiagnosis.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>

namespace tessar {

namespace {

// The walk through /proc stays short even on a machine with many processes: a port list or
// an open that waits on it must not make the window hang. Its time is the work the walk
// itself does (this thread's processor time, system calls included): on a machine busy with
// other work the walk waits its turn like everything else, and still looks at every process
// rather than passing over a port's holder because others were running.
constexpr int kMaxProcesses = 32768;
constexpr long kMaxDescriptors = 200000;
constexpr auto kMaxScanTime = std::chrono::milliseconds(300);

std::chrono::nanoseconds threadTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The pseudo-terminal slaves (/dev/pts/N) have this major number, N as their minor.
constexpr unsigned kPtsMajor = 136;

struct Target {
  std::string canonical;  // the device with every link resolved
  dev_t rdev = 0;
  bool valid = false;
  long ptsIndex = -1;  // N of /dev/pts/N, else -1
};

Target targetOf(const std::string& device) {
  Target target;
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return target;
  target.rdev = info.st_rdev;
  target.valid = true;
  if (char* resolved = ::realpath(device.c_str(), nullptr)) {
    target.canonical = resolved;
    std::free(resolved);
  }
  if (major(info.st_rdev) == kPtsMajor) target.ptsIndex = static_cast<long>(minor(info.st_rdev));
  return target;
}

std::string readLink(const std::string& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

bool isNumber(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

std::string processName(const std::string& procDir) {
  std::ifstream file(procDir + "/comm");
  std::string name;
  std::getline(file, name);
  return name.empty() ? std::string("an unnamed program") : name;
}

// The pseudo-terminal whose master side the descriptor is ("tty-index:" in its fdinfo).
long ptyMasterIndex(const std::string& procDir, const char* fd) {
  std::ifstream file(procDir + "/fdinfo/" + fd);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("tty-index:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10);
  }
  return -1;
}

bool endsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string quotedCommand(const std::string& group) {
  return "    sudo usermod -aG " + group + " $USER";
}

}  // namespace

std::vector<std::vector<PortHolder>> FindPortHolders(const std::vector<std::string>& devices) {
  std::vector<std::vector<PortHolder>> holders(devices.size());
  std::vector<Target> targets;
  bool any = false;
  for (const std::string& device : devices) {
    targets.push_back(targetOf(device));
    any = any || targets.back().valid;
  }
  if (!any) return holders;

  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(::getpid());
  const auto deadline = threadTime() + kMaxScanTime;
  int processes = 0;
  long descriptors = 0;
  while (dirent* entry = ::readdir(proc)) {
    if (!isNumber(entry->d_name) || self == entry->d_name) continue;
    if (++processes > kMaxProcesses || descriptors > kMaxDescriptors || threadTime() > deadline) {
      break;
    }
    const std::string procDir = std::string("/proc/") + entry->d_name;
    DIR* fds = ::opendir((procDir + "/fd").c_str());
    if (fds == nullptr) continue;  // another user's process, or one that just ended
    std::vector<bool> holds(targets.size(), false);
    std::set<long> masters;
    while (dirent* fd = ::readdir(fds)) {
      if (!isNumber(fd->d_name)) continue;
      if (++descriptors > kMaxDescriptors) break;
      const std::string fdPath = procDir + "/fd/" + fd->d_name;
      const std::string link = readLink(fdPath);
      if (link.rfind("/dev/", 0) != 0) continue;  // files, sockets, pipes
      if (endsWith(link, "/ptmx")) {
        masters.insert(ptyMasterIndex(procDir, fd->d_name));
        continue;
      }
      // The name may differ from ours (another mount of /dev, a renamed node): the device
      // number decides when the names do not.
      struct stat info {};
      int statted = 0;  // 1 done, -1 failed
      for (size_t i = 0; i < targets.size(); ++i) {
        if (!targets[i].valid || holds[i]) continue;
        if (link == targets[i].canonical) {
          holds[i] = true;
          continue;
        }
        if (statted == 0) statted = ::stat(fdPath.c_str(), &info) == 0 ? 1 : -1;
        if (statted == 1 && S_ISCHR(info.st_mode) && info.st_rdev == targets[i].rdev)
          holds[i] = true;
      }
    }
    ::closedir(fds);
    for (size_t i = 0; i < targets.size(); ++i) {
      if (!holds[i]) continue;
      if (targets[i].ptsIndex >= 0 && masters.count(targets[i].ptsIndex) != 0) continue;
      holders[i].push_back(
          PortHolder{std::strtol(entry->d_name, nullptr, 10), processName(procDir)});
    }
  }
  ::closedir(proc);
  return holders;
}

std::vector<PortHolder> FindPortHolders(const std::string& device) {
  return FindPortHolders(std::vector<std::string>{device}).front();
}

bool IsUsbModemPort(const std::string& device) {
  if (baseName(device).rfind("ttyACM", 0) == 0) return true;
  char* resolved = ::realpath(device.c_str(), nullptr);
  if (resolved == nullptr) return false;
  const bool acm = baseName(resolved).rfind("ttyACM", 0) == 0;
  std::free(resolved);
  return acm;
}

PortFacts GatherPortFacts(const std::string& device, int error) {
  PortFacts facts;
  facts.device = device;
  facts.error = error;
  if (error == EBUSY || error == 0) facts.holders = FindPortHolders(device);
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return facts;
  if (const group* owner = ::getgrgid(info.st_gid)) {
    facts.group = owner->gr_name;
    const passwd* user = ::getpwuid(::geteuid());
    bool listed = false;
    for (char** member = owner->gr_mem; user != nullptr && *member != nullptr; ++member) {
      listed = listed || std::strcmp(*member, user->pw_name) == 0;
    }
    bool inSession = ::getegid() == info.st_gid;
    gid_t groups[NGROUPS_MAX];
    const int count = ::getgroups(NGROUPS_MAX, groups);
    for (int i = 0; i < count; ++i) {
      inSession = inSession || groups[i] == info.st_gid;
    }
    facts.groupJoinedAfterLogin = listed && !inSession;
  }
  return facts;
}

std::string HolderNames(const std::vector<PortHolder>& holders) {
  std::string text;
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i > 0) text += i + 1 == holders.size() ? " and " : ", ";
    text += holders[i].name + " (pid " + std::to_string(holders[i].pid) + ")";
  }
  return text;
}

std::string PermissionAdvice(const PortFacts& facts) {
  // Serial ports belong to "dialout" on Debian and most others; a distribution that uses
  // another group (uucp) gets that group named. root and tty are no groups to join.
  const std::string group = facts.group.empty() || facts.group == "root" || facts.group == "tty"
                                ? std::string("dialout")
                                : facts.group;
  if (facts.groupJoinedAfterLogin) {
    return "Your user may not open " + facts.device + " in this session: it was added to the " +
           group + " group after you logged in.\nLog out and in again.";
  }
  return "Your user may not open " + facts.device + ". Serial ports are for the members of the " +
         group + " group; add yourself to it with\n" + quotedCommand(group) +
         "\nthen log out and in again.";
}

std::string OpenFailureAdvice(const PortFacts& facts) {
  if (facts.error == EACCES || facts.error == EPERM) return PermissionAdvice(facts);

  bool modemManager = false;
  for (const PortHolder& holder : facts.holders) {
    modemManager = modemManager || holder.name == "ModemManager";
  }
  if (facts.error != EBUSY && facts.holders.empty()) return {};

  std::string text =
      facts.device + " is in use by " +
      (facts.holders.empty() ? std::string("another program") : HolderNames(facts.holders)) + ".";
  if (modemManager || (facts.holders.empty() && IsUsbModemPort(facts.device))) {
    // The USB modem class is what ModemManager looks for: it opens such a port for a few
    // seconds right after it appears, and for good if it takes the drive for a modem.
    text += std::string("\n") +
            (modemManager ? "ModemManager" : "Most likely that is ModemManager: it") +
            " probes USB modem ports right after they are plugged in. Wait a few seconds and try "
            "again; to keep it away from the converter for good, install the rule shipped "
            "with this program and plug the converter in again:\n    sudo cp " +
            kSerialUdevRulesPath + " /etc/udev/rules.d/\n    sudo udevadm control --reload";
  } else {
    text += "\nClose that program, or choose another port.";
  }
  return text;
}

}  // namespace tessar
