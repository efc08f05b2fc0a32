// tessar-cli --json against a simulated Varello drive: one document on standard output with
// its keys, numbers typed as numbers, and errors carrying the exit status.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "SimulatedBus.h"
#include "cli/TessarCli.h"
#include "sim/BootLoader.h"
#include "sim/Simulator.h"

namespace tessar::testing {
namespace {

// Holds one in-process run: its exit status, standard output parsed as a JSON object, and standard
// error as text.
struct JsonRun {
  int status;
  QJsonObject document;
  std::string err;
};

// The devices on the bus besides the Varello drive at node 1.
constexpr int kLabeller = 20;
// These nodes are above 3, so the "scan --to 3" below finds only node 1.
constexpr int kCapper = 21;
constexpr int kQx419 = 22;

class JsonOutput : public SimulatedBus {
 protected:
  void SetUp() override {
    // The base set-up runs first. start then receives every device in one options set.
    SimulatedBus::SetUp();
    sim::DriveSetup labeller = varello();
    labeller.node = kLabeller;
    labeller.labelling = 96;
    sim::DriveSetup capper = varello();
    capper.node = kCapper;
    capper.capping = true;
    sim::SimulatorOptions options;
    // The three drives share the Varello setup and differ only in node and in the labelling or
    // capping set here.
    options.drives = {varello(), labeller, capper};
    options.qx419Nodes = {kQx419};
    options.modules = {sim::ModuleSetup{}};
    // If the start fails, SetUp stops here, before the environment is changed.
    ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
    // The program's settings file (set-node reads its guard bytes) is the test's own.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    // TearDown restores the variable, or unsets it if it was unset before, so later tests see the
    // environment as it was.
    if (oldConfig)
      setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    SimulatedBus::TearDown();
  }
  // Empty means the variable was unset before SetUp, which is not the same as an empty value.
  std::optional<std::string> oldConfig;

  // Runs with --json; the whole of standard output must be one JSON object.
  JsonRun run(std::vector<std::string> args) {
    // The JSON flag and the connection options go ahead of the command's own arguments, with 200
    // ms allowed per reply.
    args.insert(args.begin(),
                {"--json", "--port", simulator->ptyPath(), "--baud", "115200", "--timeout", "200"});
    std::ostringstream out, err;
    // RunTessarCli runs in this process. String streams capture standard output and standard error
    // separately.
    const int status = RunTessarCli(args, out, err);
    QJsonParseError parse;
    // The whole output is parsed, so any text besides one JSON document is a parse error.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(out.str()), &parse);
    EXPECT_EQ(parse.error, QJsonParseError::NoError) << out.str();
    EXPECT_TRUE(document.isObject()) << out.str();
    // On a parse failure document.object() is empty, so the later key checks fail as well.
    return {status, document.object(), err.str()};
  }
};

// Every key of `keys` is there and of its type.
void expectKeys(const QJsonObject& document,
                const std::vector<std::pair<const char*, QJsonValue::Type>>& keys) {
  // A missing key stops this helper through ASSERT_TRUE, but the calling test continues.
  for (const auto& [key, type] : keys) {
    ASSERT_TRUE(document.contains(key)) << key << " in " << QJsonDocument(document).toJson().data();
    EXPECT_EQ(document.value(key).type(), type) << key;
  }
}

TEST_F(JsonOutput, RegistersAsNumbers) {
  // "1017" is read as hex, giving register 0x1017. The "0x" prefix makes 0x12345 hex, and the
  // document echoes the value written.
  JsonRun r = run({"write", "--node", "1", "--reg", "1017", "--words", "2", "0x12345"});
  ASSERT_EQ(r.status, 0) << r.err;
  // toInteger reads the value as a 64-bit integer, so two-word values are not cut short.
  EXPECT_EQ(r.document.value("value").toInteger(), 0x12345);

  r = run({"read", "--node", "1", "--reg", "1017", "--words", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("node").toInt(), 1);
  EXPECT_EQ(r.document.value("register").toInt(), 0x1017);
  EXPECT_EQ(r.document.value("words").toInt(), 2);
  EXPECT_EQ(r.document.value("value").toInteger(), 0x12345);

  // With three words the document carries a "values" array instead of "value". For 0x12345 the
  // first two words are 0x0001 then 0x2345.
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
  // Exit 1 means no reply or no connection. Exit 2 means a bad or missing argument. Nodes 9 and 4
  // have no device.
  const Case cases[] = {
      {{"read", "--node", "9", "--reg", "4000"}, 1, "no valid reply from node 9 (register 4000H)"},
      {{"read", "--node", "1", "--reg", "nope"}, 2, "bad register \"nope\" (hexadecimal, 0..FFFF)"},
      {{"read", "--node", "1"}, 2, "--reg is required"},
      {{"identify", "--node", "4"}, 1, "Unable to establish a connection with the drive!"},
  };
  for (const Case& c : cases) {
    const JsonRun r = run(c.args);
    EXPECT_EQ(r.status, c.exit) << c.error;
    // The -1 default makes a missing "exit" key fail instead of reading as 0.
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

  // Nodes 1 to 3 are probed and only node 1 answers.
  r = run({"scan", "--to", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonArray devices = r.document.value("devices").toArray();
  ASSERT_EQ(devices.size(), 1);
  EXPECT_EQ(devices[0].toObject().value("node").toInt(), 1);
  EXPECT_EQ(devices[0].toObject().value("baud").toInt(), 115200);
  EXPECT_FALSE(devices[0].toObject().value("boot").toBool());
  // "probes" counts every node tried, whether or not a device was found.
  EXPECT_EQ(r.document.value("probes").toInt(), 3);

  r = run({"sdo", "read", "6060:00", "--node", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectKeys(r.document, {{"index", QJsonValue::Double},
                          {"subindex", QJsonValue::Double},
                          {"value", QJsonValue::Double}});
  // "6060:00" gives the index in hex, and the document holds it as the number 0x6060.
  EXPECT_EQ(r.document.value("index").toInt(), 0x6060);
}

TEST_F(JsonOutput, ConfigDiffListsTheDifferencesWithExitThree) {
  const std::string saved = path("drive.cfg");
  JsonRun r = run({"config", "get", saved});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"read", "--node", "1", "--reg", "1017", "--words", "2"});
  // The value before the change is kept to compare with the difference's "file" side.
  const qint64 before = r.document.value("value").toInteger();
  ASSERT_EQ(run({"write", "--node", "1", "--reg", "1017", "--words", "2", "3000"}).status, 0);

  r = run({"config", "diff", saved});
  // Exit 3 marks differences found, not an error, so no "error" key is present.
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_FALSE(r.document.contains("error"));
  const QJsonArray differences = r.document.value("differences").toArray();
  // Only register 0x1017 was written, so it is the single difference.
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
  // Of the 1000-byte image, 998 bytes are programmed. The last two bytes hold the checksum, low
  // byte first, and the drive's own checksum must match it.
  EXPECT_EQ(r.document.value("bytes").toInt(), 998);
  EXPECT_EQ(r.document.value("checksum").toInt(), bytes[998] | bytes[999] << 8);
  EXPECT_EQ(r.document.value("drive_checksum").toInt(), bytes[998] | bytes[999] << 8);
  EXPECT_FALSE(r.document.value("boot_loader").toBool());

  r = run({"report", path("drive.txt"), "--operator", "Bench 4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("report").toString().toStdString(), path("drive.txt"));
  EXPECT_TRUE(std::filesystem::exists(path("drive.txt")));
}

// The keys of every other command: present and of their type, errors with the exit status in
// the document. In order: what a get saves, the put after it sends.
TEST_F(JsonOutput, EveryCommandHasKeysOfItsOwn) {
  using T = QJsonValue::Type;
  // These short names keep the case table below readable.
  constexpr T D = T::Double, S = T::String, B = T::Bool, A = T::Array, O = T::Object;
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::vector<std::pair<const char*, QJsonValue::Type>> keys;
  };
  // A "get" writes each of these files, and the "put" after it in the table sends that file.
  const std::string labels = path("labels.cfg"), qx = path("a.Cfg419"), cfg = path("drive.cfg");
  const std::string labeller = std::to_string(kLabeller), capper = std::to_string(kCapper),
                    qx419 = std::to_string(kQx419);
  const Case cases[] = {
      {{"raw", "--node", "1", "--fc", "3", "--reg", "1017"},
       0,
       {{"node", D},
        {"function", D},
        {"register", D},
        {"words", D},
        {"request", A},
        {"reply", A},
        {"value", D}}},
      {{"raw", "--node", "9", "--fc", "3", "--reg", "1017"}, 1, {{"request", A}, {"reply", A}}},
      {{"labelling", "get", labels, "--node", labeller},
       0,
       {{"node", D}, {"file", S}, {"objects", D}}},
      {{"labelling", "put", labels, "--store", "--node", labeller},
       0,
       {{"objects", D}, {"warnings", A}, {"stored", B}}},
      {{"labelling", "restore-defaults", "--yes", "--node", labeller}, 0, {{"restored", B}}},
      {{"labelling", "get", labels, "--node", "1"}, 1, {{"node", D}}},
      {{"qx419", "get", qx, "--node", qx419}, 0, {{"node", D}, {"file", S}, {"parameters", D}}},
      {{"qx419", "put", qx, "--node", qx419}, 0, {{"parameters", D}}},
      {{"qx419", "status", "--node", qx419}, 0, {{"status", O}, {"ext_oscillator", B}}},
      {{"profinet", "show"},
       0,
       {{"firmware", S},
        {"product_code", D},
        {"ip", S},
        {"mac", S},
        {"status", D},
        {"update_time_ms", D}}},
      {{"profinet", "set-ip", "10.0.0.7", "--yes"}, 0, {{"ip", S}, {"stored", B}}},
      {{"i2c", "22"}, 0, {{"code", D}, {"command", S}, {"register", D}, {"registers", A}}},
      {{"i2c", "2E"}, 0, {{"reading", S}, {"register", D}, {"value", D}, {"shown", A}}},
      {{"i2c", "22", "--node", "9"}, 1, {{"code", D}}},
      {{"move", "--type", "steps-forward", "--steps", "400", "--speed", "60", "--yes"},
       0,
       {{"node", D},
        {"command", S},
        {"code", D},
        {"steps", D},
        {"profile_velocity_hz", D},
        {"sent", B}}},
      {{"jog", "forward", "--speed", "500", "--yes"}, 0, {{"command", S}, {"sent", B}}},
      {{"stop"}, 0, {{"command", S}, {"code", D}, {"sent", B}}},
      {{"stop", "--type", "sideways"}, 2, {}},
      {{"io"}, 0, {{"b0_inputs", A}, {"b0_outputs", A}, {"analog_in", A}, {"polls", D}}},
      {{"config", "get", cfg},
       0,
       {{"node", D},
        {"file", S},
        {"table", D},
        {"objects", D},
        {"failed", D},
        {"failed_objects", A}}},
      {{"config", "put", cfg, "--verify"},
       0,
       {{"objects", D}, {"failed", D}, {"differences", A}, {"verified", B}}},
      {{"config", "store"}, 0, {{"node", D}, {"stored", B}}},
      {{"config", "restore"}, 0, {{"restored", B}}},
      {{"capping", "start", "--node", capper}, 0, {{"node", D}, {"cycle", D}}},
      {{"capping", "status", "--node", capper},
       0,
       {{"Start_Stop_Cycle", D}, {"Cap_Degrees", D}, {"Capper_Cycle_Phase", D}}},
      {{"module", "identify"}, 0, {{"kind", S}, {"completed", B}, {"fw_vers", S}, {"fw_ck", D}}},
      {{"module", "alias", "12", "--yes"}, 0, {{"alias", D}, {"stored", B}}},
      {{"module", "alias", "70000", "--yes"}, 2, {}},
      {{"set-baud", "1234"}, 2, {{"node", D}, {"baud", D}, {"stored", B}}},
      {{"set-node", "5"}, 1, {{"node", D}, {"new_node", D}, {"stored", B}}},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args)
      command += arg + " ";
    SCOPED_TRACE(command);
    const JsonRun r = run(c.args);
    EXPECT_EQ(r.status, c.exit) << r.err;
    expectKeys(r.document, c.keys);
    // No command puts an "output" key in its document, whether it succeeded or not.
    EXPECT_FALSE(r.document.contains("output"));
    if (c.exit == 0) {
      EXPECT_FALSE(r.document.contains("error"));
      // toBool(true) lets an absent flag pass, but a flag that is present must be true.
      for (const char* done : {"stored", "restored", "sent", "completed"})
        EXPECT_TRUE(r.document.value(done).toBool(true)) << done;
    } else {
      EXPECT_EQ(r.document.value("exit").toInt(-1), c.exit);
      EXPECT_EQ(r.document.value("error").type(), QJsonValue::String);
      EXPECT_NE(r.err.find(r.document.value("error").toString().toStdString()), std::string::npos);
      // On failure, "stored" must be absent or false.
      EXPECT_FALSE(r.document.value("stored").toBool(false));
    }
  }
}

// The numbers are the drive's: what the registers hold, the bits of the outputs, the cycle.
TEST_F(JsonOutput, NumbersAreTheDrivesValues) {
  // Without a prefix the value is decimal.
  ASSERT_EQ(run({"write", "--node", "1", "--reg", "1017", "--words", "2", "123456"}).status, 0);
  JsonRun r = run({"raw", "--node", "1", "--fc", "3", "--reg", "1017"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.document.value("value").toInt(), 123456);
  EXPECT_EQ(r.document.value("function").toInt(), 3);
  EXPECT_EQ(r.document.value("register").toInt(), 0x1017);
  // The reply frame: node, function, byte count, four data bytes, CRC.
  const QJsonArray reply = r.document.value("reply").toArray();
  // 1 + 1 + 1 + 4 + 2 bytes: node, function, count, data and CRC.
  ASSERT_EQ(reply.size(), 9);
  EXPECT_EQ(reply[0].toInt(), 1);
  EXPECT_EQ(reply[1].toInt(), 3);
  EXPECT_EQ(reply[2].toInt(), 4);

  r = run({"io", "--set-output", "O1=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Setting O1 shows up as the second output bit: [0, 1].
  EXPECT_EQ(r.document.value("b0_outputs").toArray(), (QJsonArray{0, 1}));
  EXPECT_EQ(r.document.value("b0_inputs").toArray().size(), 8);

  r = run({"i2c", "4f", "FF"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The lower-case "4f" is accepted and reported as the code 0x4F.
  EXPECT_EQ(r.document.value("code").toInt(), 0x4F);
  EXPECT_EQ(r.document.value("register").toInt(), 0x304E);
  EXPECT_EQ(r.document.value("registers").toArray(), (QJsonArray{0x3C4F}));

  const std::string capper = std::to_string(kCapper);
  ASSERT_EQ(run({"capping", "start", "--node", capper}).status, 0);
  r = run({"capping", "status", "--node", capper});
  EXPECT_EQ(r.document.value("Start_Stop_Cycle").toInt(), 1);
  // A float as the text shows it, not widened with the float's rounding error.
  EXPECT_EQ(r.document.value("Kt").toDouble(), 0.4);
  // The -1 default makes a missing "cycle" key fail.
  ASSERT_EQ(run({"capping", "stop", "--node", capper}).document.value("cycle").toInt(-1), 0);

  r = run({"qx419", "status", "--node", std::to_string(kQx419)});
  ASSERT_EQ(r.status, 0) << r.err;
  const QJsonObject status = r.document.value("status").toObject();
  // The status value comes straight from the model's register 2004.
  EXPECT_EQ(status.value("dcbusV").toInt(), simulator->qx419(kQx419)->reg(2004));
}

}  // namespace
}  // namespace tessar::testing
