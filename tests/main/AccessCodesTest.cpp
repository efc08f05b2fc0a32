// Access codes: kept as salted hashes, checked as typed.
#include <gtest/gtest.h>

#include "main/AccessCodes.h"
#include "support/TempDir.h"

namespace tessar {
namespace {

TEST(AccessCodes, HashesCheckTheCodeOnly) {
  const QString hash = HashAccessCode("SECRET1");
  EXPECT_TRUE(hash.startsWith("pbkdf2-sha256$10000$"));
  EXPECT_FALSE(hash.contains("SECRET1"));
  EXPECT_TRUE(AccessCodeMatches(hash, "SECRET1"));
  EXPECT_FALSE(AccessCodeMatches(hash, "SECRET2"));
  EXPECT_FALSE(AccessCodeMatches(hash, "secret1"));  // callers pass upper case
  EXPECT_FALSE(AccessCodeMatches(hash, ""));
  // Two hashes of one code differ by their salt.
  EXPECT_NE(HashAccessCode("SECRET1"), hash);

  for (const char* broken : {"", "pbkdf2-sha256$10000$00", "md5$1$00$00",
                             "pbkdf2-sha256$0$0011$"
                             "00",
                             "pbkdf2-sha256$x$0011$00"}) {
    EXPECT_FALSE(AccessCodeMatches(broken, "SECRET1")) << broken;
  }
}

TEST(AccessCodes, DefaultsUntilASiteSetsItsOwn) {
  const auto dir = testing::MakeTestDir("tessar-codes");
  const QString path = QString::fromStdString((dir / "tessar-monitor.ini").string());
  AccessCodes codes(path);
  EXPECT_TRUE(codes.matches(AccessCode::Qx419, "KT315"));
  EXPECT_TRUE(codes.matches(AccessCode::BootEraseModule, "DNQLXVAMPHEROS"));
  EXPECT_FALSE(codes.matches(AccessCode::BootErase, "DNQLXVAMPHEROS"));
  EXPECT_TRUE(codes.matches(AccessCode::Capping, "582"));

  ASSERT_TRUE(codes.store(AccessCode::Qx419, "NEW1"));
  EXPECT_TRUE(codes.matches(AccessCode::Qx419, "NEW1"));
  EXPECT_FALSE(codes.matches(AccessCode::Qx419, "KT315"));
  EXPECT_TRUE(codes.matches(AccessCode::Qwv00, "WNB26"));  // the others keep their defaults
  // Typed codes are compared in upper case, so a code is stored that way.
  ASSERT_TRUE(codes.store(AccessCode::Qwv00, "site9"));
  EXPECT_TRUE(codes.matches(AccessCode::Qwv00, "SITE9"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessar
