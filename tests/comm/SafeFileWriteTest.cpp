// Saving a file over the old one: through a link, over someone else's file, in a folder that
// takes no new files, and when the disk gives out half-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "comm/SafeFileWrite.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

namespace fs = std::filesystem;

class SafeFileWrite : public ::testing::Test {
 protected:
  void SetUp() override { dir = testing::MakeTestDir("tessar-safewrite"); }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(dir);
  }

  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }
  static mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  size_t entries(const fs::path& folder) const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }

  // Runs `body` in a child process as an ordinary user (as "nobody" when the tests run as
  // root, who would pass every permission check) and gives its exit status.
  int runAsUser(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::geteuid() == 0 &&
          (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
        ::_exit(100);
      }
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }
  // A folder that takes no new files, holding `name` writable by the user of runAsUser().
  fs::path lockedFolderWith(const std::string& name, const std::string& bytes, mode_t mode) {
    const fs::path folder = dir / "locked";
    fs::create_directories(folder);
    write(folder / name, bytes);
    ::chmod((folder / name).c_str(), mode);
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown((folder / name).c_str(), 65534, 65534), 0);
      ::chmod(dir.c_str(), 0755);  // the child must reach the folder
    }
    ::chmod(folder.c_str(), 0555);
    return folder / name;
  }

  fs::path dir;
};

TEST_F(SafeFileWrite, NewFileAndReplacedFileLeaveNothingBeside) {
  const mode_t oldMask = ::umask(022);
  ASSERT_TRUE(SafeWriteFile((dir / "a.cfg").string(), std::string("first")));
  EXPECT_EQ(modeOf(dir / "a.cfg"), 0644u);
  ASSERT_TRUE(SafeWriteFile((dir / "a.cfg").string(), std::string("second")));
  ::umask(oldMask);
  EXPECT_EQ(read(dir / "a.cfg"), "second");
  EXPECT_EQ(entries(dir), 1u);

  std::string error;
  EXPECT_FALSE(SafeWriteFile((dir / "no" / "b.cfg").string(), std::string("x"), &error));
  EXPECT_FALSE(error.empty());
  fs::create_directories(dir / "folder.cfg");
  EXPECT_FALSE(SafeWriteFile((dir / "folder.cfg").string(), std::string("x")));
}

TEST_F(SafeFileWrite, ALinkStaysALinkAndItsTargetGetsTheBytes) {
  fs::create_directories(dir / "real");
  write(dir / "real" / "settings.cfg", "old");
  // A relative link, reached through a second link.
  fs::create_symlink("real/settings.cfg", dir / "link.cfg");
  fs::create_symlink(dir / "link.cfg", dir / "outer.cfg");

  ASSERT_TRUE(SafeWriteFile((dir / "outer.cfg").string(), std::string("new")));
  EXPECT_TRUE(fs::is_symlink(dir / "outer.cfg"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
  EXPECT_EQ(fs::read_symlink(dir / "link.cfg"), "real/settings.cfg");
  EXPECT_EQ(read(dir / "real" / "settings.cfg"), "new");
  EXPECT_EQ(entries(dir / "real"), 1u);

  // A link whose file is not there yet: the file is made where the link points.
  fs::create_symlink("real/later.cfg", dir / "dangling.cfg");
  ASSERT_TRUE(SafeWriteFile((dir / "dangling.cfg").string(), std::string("made")));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.cfg"));
  EXPECT_EQ(read(dir / "real" / "later.cfg"), "made");

  // A loop of links is refused.
  fs::create_symlink("loop2", dir / "loop1");
  fs::create_symlink("loop1", dir / "loop2");
  EXPECT_FALSE(SafeWriteFile((dir / "loop1").string(), std::string("x")));
}

TEST_F(SafeFileWrite, ThePermissionBitsOfTheOldFileStay) {
  for (const mode_t mode : {0640u, 0600u, 0664u, 0444u}) {
    const fs::path path = dir / "kept.cfg";
    write(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_TRUE(SafeWriteFile(path.string(), std::string("new")));
    EXPECT_EQ(modeOf(path), mode) << std::oct << mode;
    EXPECT_EQ(read(path), "new");
    fs::remove(path);
  }
}

TEST_F(SafeFileWrite, AFolderThatTakesNoNewFilesGetsTheFileRewrittenInPlace) {
  const fs::path path = lockedFolderWith("drive.cfg", "an old and longer content", 0640);
  const std::string target = path.string();
  EXPECT_EQ(runAsUser([&] { return SafeWriteFile(target, std::string("short")) ? 0 : 1; }), 0);
  EXPECT_EQ(read(path), "short");
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(entries(dir / "locked"), 1u);

  // A file that may not be written either: refused, untouched.
  ::chmod(path.c_str(), 0440);
  EXPECT_EQ(runAsUser([&] { return SafeWriteFile(target, std::string("other")) ? 0 : 1; }), 1);
  EXPECT_EQ(read(path), "short");
}

TEST_F(SafeFileWrite, ARewriteInPlaceThatFailsPutsTheOldContentBack) {
  const fs::path path = lockedFolderWith("drive.cfg", "old content", 0644);
  const std::string target = path.string();
  // Files may grow to 100 bytes only: the new content cannot be written whole.
  const int status = runAsUser([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    return SafeWriteFile(target, std::string(1000, 'x')) ? 0 : 1;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read(path), "old content");
}

TEST_F(SafeFileWrite, AReplaceThatFailsMidwayLeavesTheOldFile) {
  const fs::path path = dir / "big.cfg";
  write(path, "old content");
  ::chmod(path.c_str(), 0640);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = SafeWriteFile(path.string(), std::string(1000, 'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(read(path), "old content");
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(entries(dir), 1u);
}

}  // namespace
}  // namespace tessar
