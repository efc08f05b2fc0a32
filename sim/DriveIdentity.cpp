/*
 * Builds a drive's identity registers as fixed cells, each claimed for the identity owner. Type,
 * subtype, product code and firmware come from the setup where it gives them and from the profile
 * otherwise. The register that carries the firmware version depends on the profile.
 */
#include "sim/DriveIdentity.h"

namespace sim {

namespace {

constexpr const char* kOwner = "identity";

}  // namespace

// Type goes in the high byte and subtype in the low byte, so type 52 with subtype 3 gives 0x3403.
// A product code exists only when the profile has one, even if the setup names one.
DriveIdentity::DriveIdentity(const DriveSetup& setup, const DriveProfile& profile)
    : profile_(profile),
      typeWord_(static_cast<uint16_t>(setup.type.value_or(profile.type) << 8 |
                                      setup.subtype.value_or(profile.subtype))),
      productCode_(profile.productCode
                       ? std::optional(setup.productCode.value_or(*profile.productCode))
                       : std::nullopt),
      firmware_(setup.firmware.value_or(profile.firmware)) {
  // The N682 check comes first, so an N682 profile with a product code still uses 0x3109.
  if (profile.n682) {
    firmwareRegister_ = 0x3109;
  } else if (profile.productCode) {
    firmwareRegister_ = 0x40BB;
  } else {
    firmwareRegister_ = 0x3000;  // only its high byte, the version, means something
  }
}

void DriveIdentity::build(RegisterMap& map) {
  using Kind = RegisterMap::Kind;
  // Each fixed register is claimed before it is added, and the same owner name is used for all of
  // them.
  const auto fixed = [&map](int reg, uint16_t value) {
    map.claim(reg, 1, kOwner);
    map.add(reg, Kind::Fixed, value);
  };
  fixed(kTypeRegister, typeWord_);
  if (productCode_) fixed(kProductCodeRegister, *productCode_);
  fixed(firmwareRegister_, firmware_);
  map.claim(0x40A2, 2, kOwner);
  map.addFixed32(0x40A2, profile_.serialNumber);
  // Only the low byte of the variant is stored, and a variant of 0 adds no register.
  if (profile_.variant != 0) fixed(0x40BD, static_cast<uint8_t>(profile_.variant));
  if (profile_.hasOptionWord) {
    map.claim(0xAAAA, 2, kOwner);
    map.addFixed32(0xAAAA, profile_.optionWord);
  }
  fixed(kChecksumRegister, profile_.checksum);
  // A boot version of 0 leaves 0x4099 out of the application map.
  if (profile_.bootVersion != 0) fixed(0x4099, profile_.bootVersion);
}

}  // namespace sim
