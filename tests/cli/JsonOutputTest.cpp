// tessar-cli --json against a simulated Varello drive: one document on standard output with
// its keys, numbers typed as numbers, and errors carrying the exit status.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "SimulatedBus.h"
#include "cli/TessarCli.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"

namespace tessar::testing {
namespace {

struct JsonRun {
  int status;
  QJsonObject document;
  std::string err;
};

class JsonOutput : public SimulatedBus {
 protected:
  void SetUp() override {
    SimulatedBus::SetUp();
    ASSERT_NO_FATAL_FAILURE(start({varello()}));
  }

  // Runs with --json; the whole of standard output must be one JSON object.
  JsonRun run(std::vector<std::string> args) {
    args.insert(args.begin(),
                {"--json", "--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    const int status = RunTessarCli(args, out, err);
    QJsonParseError parse;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &parse);
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << out.str();
    EXPECT_TRUE(document.isObject()) << out.str();
    return {status, document.object(), err.str()};
  }
};

// Every key of `keys` is there and of its type.
void expectKeys(const QJsonObject& document,
                const std::vector<std::pair<const char*, QJsonValue::Type>>& keys) {
  for (const auto& [key, type] : keys) {
    ASSERT_TRUE(document.contains(key)) << key << " in " << QJsonDocument(document).toJson().data();
    EXPECT_EQ(document.value(key).type(), type) << key;
  }
}

TEST_F(JsonOutput, RegistersAsNumbers) {
  JsonRun r = run({"write", "--node", "1", "--reg", "1017", "--words", "2", "0x12345"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("value").toInteger(), 0x12345);

  r = run({"read", "--node", "1", "--reg", "1017", "--words", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("node").toInt(), 1);
  EXPECT_EQ(r.document.value("register").toInt(), 0x1017);
  EXPECT_EQ(r.document.value("words").toInt(), 2);
  EXPECT_EQ(r.document.value("value").toInteger(), 0x12345);

  r = run({"read", "--node", "1", "--reg", "1017", "--words", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray values = r.document.value("values").toArray();
  ASSERT_EQ(values.size(), 3);
  EXPECT_EQ(values[0].toInt(), 0x0001);
  EXPECT_EQ(values[1].toInt(), 0x2345);
}

TEST_F(JsonOutput, ErrorsCarryTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* error;
  };
  const Case cases[] = {
      {{"read", "--node", "9", "--reg", "4000"}, 1, "no valid reply from node 9 (register 4000H)"},
      {{"read", "--node", "1", "--reg", "nope"}, 2, "bad register \"nope\" (hexadecimal, 0..FFFF)"},
      {{"read", "--node", "1"}, 2, "--reg is required"},
      {{"identify", "--node", "4"}, 1, "Unable to establish a connection with the drive!"},
  };
  for (const Case& c : cases) {
    const JsonRun r = run(c.args);
    EXPECT_EQ(r.status, c.exit) << c.error;
    EXPECT_EQ(r.document.value("exit").toInt(-1), c.exit) << c.error;
    EXPECT_EQ(r.document.value("error").toString().toStdString(), c.error);
    // The message still goes to standard error for a person watching.
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

TEST_F(JsonOutput, IdentifyScanAndSdo) {
  JsonRun r = run({"identify", "--node", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectKeys(r.document, {{"node", QJsonValue::Double},
                          {"drive_type", QJsonValue::String},
                          {"type_code", QJsonValue::Double},
                          {"firmware", QJsonValue::String},
                          {"serial_number", QJsonValue::String},
                          {"temperature_c", QJsonValue::Double},
                          {"voltage_v", QJsonValue::Double},
                          {"object_table", QJsonValue::Double},
                          {"object_table_name", QJsonValue::String}});
  EXPECT_GT(r.document.value("voltage_v").toDouble(), 0);
  EXPECT_FALSE(r.document.contains("error"));

  r = run({"scan", "--to", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray devices = r.document.value("devices").toArray();
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices[0].toObject().value("node").toInt(), 1);
  EXPECT_EQ(devices[0].toObject().value("baud").toInt(), 115200);
  EXPECT_FALSE(devices[0].toObject().value("boot").toBool());
  EXPECT_EQ(r.document.value("probes").toInt(), 3);

  r = run({"sdo", "read", "6060:00", "--node", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectKeys(r.document, {{"index", QJsonValue::Double},
                          {"subindex", QJsonValue::Double},
                          {"value", QJsonValue::Double}});
  EXPECT_EQ(r.document.value("index").toInt(), 0x6060);
}

TEST_F(JsonOutput, ConfigDiffListsTheDifferencesWithExitThree) {
  const std::string saved = path("drive.cfg");
  JsonRun r = run({"config", "get", saved});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"read", "--node", "1", "--reg", "1017", "--words", "2"});
  const qint64 before = r.document.value("value").toInteger();
  ASSERT_EQ(run({"write", "--node", "1", "--reg", "1017", "--words", "2", "3000"}).status, 0);

  r = run({"config", "diff", saved});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_FALSE(r.document.contains("error"));
  const QJsonArray differences = r.document.value("differences").toArray();
  ASSERT_EQ(differences.size(), 1);
  const QJsonObject d = differences[0].toObject();
  EXPECT_EQ(d.value("register").toInt(), 0x1017);
  EXPECT_EQ(d.value("name").toString(), "Profile_Velocity");
  EXPECT_EQ(d.value("file").toInteger(), before);
  EXPECT_EQ(d.value("drive").toInteger(), 3000);
}

TEST_F(JsonOutput, AcquireFlashAndReportResults) {
  JsonRun r = run({"acquire", "--seconds", "0.8", "--out", path("run.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  expectKeys(r.document, {{"samples", QJsonValue::Double},
                          {"seconds", QJsonValue::Double},
                          {"lost", QJsonValue::Double},
                          {"hi_speed", QJsonValue::Bool},
                          {"file", QJsonValue::String}});
  EXPECT_GT(r.document.value("samples").toInt(), 0);

  const auto bytes = sim::makeFirmwareFile(1000, "WQF01   ", 4);
  const std::string firmware = path("WQF01_00_Fw_C456_V02r11.qfw");
  std::ofstream(firmware, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  r = run({"flash", firmware});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("outcome").toString(), "updated");
  EXPECT_EQ(r.document.value("bytes").toInt(), 998);
  EXPECT_EQ(r.document.value("checksum").toInt(), bytes[998] | bytes[999] << 8);
  EXPECT_EQ(r.document.value("drive_checksum").toInt(), bytes[998] | bytes[999] << 8);
  EXPECT_FALSE(r.document.value("boot_loader").toBool());

  r = run({"report", path("drive.txt"), "--operator", "Bench 4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("report").toString().toStdString(), path("drive.txt"));
  EXPECT_TRUE(std::filesystem::exists(path("drive.txt")));

  // A command without keys of its own gives its lines.
  r = run({"config", "store"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("output").toArray().first().toString(),
            "Drive Parameters stored in non volatile RAM!");
}

}  // namespace
}  // namespace tessar::testing
