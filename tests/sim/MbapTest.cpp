/*
 * Checks scanMbap, which looks at the start of a Modbus TCP byte stream and reports a whole frame
 * with its length, a need for more bytes, or bytes that cannot be MBAP. It also checks that
 * mbapFrame builds the header for a reply PDU. PrintTo names each parameter case in failure
 * output.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/Mbap.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Status = MbapScan::Status;

struct ScanCase {
  std::string name;
  Bytes bytes;
  Status status;
  size_t length;
};

void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.name;
}

class MbapScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(MbapScanCases, TellsWhatTheStreamHolds) {
  const MbapScan scan = scanMbap(GetParam().bytes);
  EXPECT_EQ(scan.status, GetParam().status);
  // length is only meaningful for Frame, so it is not compared for the other statuses.
  if (GetParam().status == Status::Frame) {
    EXPECT_EQ(scan.length, GetParam().length);
  }
}

// Transaction 0x1234, protocol 0 and length 6, where the length counts unit 0x01 plus the
// five-byte PDU, so the whole frame is 6 + 6 = 12 bytes.
const Bytes kRead{0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x01};

Bytes withTail(Bytes bytes, const Bytes& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// A nonzero protocol field is refused after just four bytes. A length of 1 leaves no room for a
// function code. 0xFE (254) is the largest length accepted, giving 6 + 254 = 260 bytes, while 0xFF
// is already too long.
INSTANTIATE_TEST_SUITE_P(
    Cases, MbapScanCases,
    ::testing::Values(
        ScanCase{"Nothing", {}, Status::NeedMore, 0},
        ScanCase{"HeaderSoFar", {0x12, 0x34, 0x00, 0x00, 0x00}, Status::NeedMore, 0},
        ScanCase{"PduNotComplete", Bytes(kRead.begin(), kRead.end() - 1), Status::NeedMore, 0},
        ScanCase{"WholeRequest", kRead, Status::Frame, 12},
        ScanCase{"RequestAndTheStartOfTheNext", withTail(kRead, {0x12, 0x35}), Status::Frame, 12},
        ScanCase{"OtherProtocolSeenEarly", {0x12, 0x34, 0x00, 0x01}, Status::Invalid, 0},
        ScanCase{"LengthWithoutFunction", {0, 1, 0, 0, 0x00, 0x01, 0x01}, Status::Invalid, 0},
        ScanCase{"LengthLongerThanAnyPdu", {0, 1, 0, 0, 0x00, 0xFF}, Status::Invalid, 0},
        ScanCase{"HttpRequest", {'G', 'E', 'T', ' ', '/', ' '}, Status::Invalid, 0},
        ScanCase{"LongestPdu", withTail({0, 1, 0, 0, 0x00, 0xFE, 0x01}, Bytes(253, 0)),
                 Status::Frame, 260}),
    [](const auto& info) { return info.param.name; });

TEST(MbapFrame, CarriesTransactionUnitAndLength) {
  const Bytes pdu{0x03, 0x02, 0xAB, 0xCD};
  // The length 5 counts the unit byte plus the four PDU bytes.
  EXPECT_EQ(mbapFrame(0xBEEF, 0x11, pdu),
            (Bytes{0xBE, 0xEF, 0x00, 0x00, 0x00, 0x05, 0x11, 0x03, 0x02, 0xAB, 0xCD}));
}

}  // namespace
}  // namespace sim
