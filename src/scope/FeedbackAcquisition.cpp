#include "scope/FeedbackAcquisition.h"

#include <algorithm>
#include <cstring>

#include "comm/CommSettings.h"
#include "comm/LinkState.h"
#include "comm/ModbusMaster.h"
#include "scope/ReadSchedule.h"

namespace tessar::scope {

namespace {

// Sets SingleAttempt for one exchange and puts back what it was.
class OneAttempt {
 public:
  explicit OneAttempt(LinkState& link) : link_(link), old_(link.SingleAttempt.exchange(true)) {}
  ~OneAttempt() { link_.SingleAttempt = old_; }
  OneAttempt(const OneAttempt&) = delete;
  OneAttempt& operator=(const OneAttempt&) = delete;

 private:
  LinkState& link_;
  bool old_;
};

}  // namespace

FeedbackAcquisition::FeedbackAcquisition(ModbusMaster& master, CommSettings& settings,
                                         LinkState& link, AcquisitionTiming timing,
                                         const SampleLayout& layout)
    : master_(master), settings_(settings), link_(link), timing_(timing), layout_(layout) {}

FeedbackAcquisition::~FeedbackAcquisition() {
  running_ = false;
  {
    std::lock_guard lock(wakeMutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void FeedbackAcquisition::start(int node, bool highSpeed) {
  // A worker of an earlier acquisition that was never stopped goes first.
  running_ = false;
  {
    std::lock_guard lock(wakeMutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();

  ring_.reset();
  clock_.restart();
  clock_.resetLost();
  lost_ = 0;
  readError_ = false;
  firmware_ = 0;
  switched_ = false;
  blocks_ = 0;
  records_ = 0;
  linkErrors_ = 0;
  left_ = false;
  node_ = node;
  highSpeed_ = highSpeed && layout_.modeRegister;
  switchDone_ = false;
  startDelay_ = timing_.startDelayTicks;
  {
    std::lock_guard lock(wakeMutex_);
    quit_ = false;
  }
  running_ = true;
  worker_ = std::thread([this] { run(); });
}

void FeedbackAcquisition::stop(int modeNode) {
  running_ = false;
  {
    std::lock_guard lock(wakeMutex_);
    quit_ = true;
  }
  wake_.notify_all();
  const bool hadWorker = worker_.joinable();
  if (hadWorker) worker_.join();
  if (!hadWorker) return;
  if (!left_ && layout_.modeRegister) leaveHighSpeed(modeNode);
  readError_ = false;
}

void FeedbackAcquisition::leaveHighSpeed(int modeNode) {
  // Back to the normal mode; a drive that does not answer (it is at another speed, or gone)
  // is not asked twice.
  uint8_t data[kBlockBytes];
  std::memcpy(data, block_.data(), kBlockBytes);
  data[0] = 0x00;
  data[1] = 0x00;
  {
    OneAttempt once(link_);
    master_.WriteNWords(modeNode, kBlockRegister, kBlockWords, data);
  }
  if (settings_.channel == static_cast<uint8_t>(Channel::ModbusRtu) &&
      settings_.baudIndex == kBaudIndexHigh) {
    master_.CloseLink();
    settings_.baudIndex = kBaudIndexNormal;
    master_.OpenLink();
  }
}

size_t FeedbackAcquisition::drain(
    const std::function<void(int32_t time, const SampleValues& values)>& take) {
  size_t count = 0;
  RingEntry entry;
  while (ring_.pop(entry)) {
    take(entry.time, layout_.decode(entry.record.data()));
    ++count;
  }
  return count;
}

void FeedbackAcquisition::run() {
  using Clock = std::chrono::steady_clock;
  priority_ = RaiseWorkerPriority();
  const auto period = std::chrono::milliseconds(layout_.recordPeriodMs);
  // On the serial line the reads aim at as few records as the line's speed allows (it changes
  // with the high-speed switch); over TCP nothing says how long a read takes.
  const auto recordsPerRead = [&] {
    if (settings_.channel != static_cast<uint8_t>(Channel::ModbusRtu)) return kRecordsPerBlock - 1;
    const int64_t bits = 10 * (8 + 5 + 2 * static_cast<int64_t>(layout_.words));
    const auto onWire = std::chrono::microseconds(bits * 1'000'000 / SettingsBaudRate(settings_));
    return ReadSchedule::RecordsPerRead(
        onWire + std::chrono::milliseconds(SettingsFrameGapMs(settings_)), period,
        kRecordsPerBlock);
  };
  auto next = Clock::now() + timing_.firstTick;
  std::unique_lock lock(wakeMutex_);
  for (;;) {
    if (wake_.wait_until(lock, next, [this] { return quit_; })) return;
    lock.unlock();
    const auto started = Clock::now();
    const bool waiting = startDelay_ > 0;
    const int records = tick();
    lock.lock();
    if (waiting || records < 0) {
      // The start delay counts periods; a failed read leaves nothing to schedule but the end.
      next += timing_.period;
    } else if (timing_.catchUp) {
      next = std::max(next + timing_.period, started + timing_.period);
    } else {
      next = ReadSchedule(period, kRecordsPerBlock, recordsPerRead())
                 .next(started, records, blocks_.load() == 1);
    }
    // A read whose time has passed goes at once: nothing is skipped.
  }
}

int FeedbackAcquisition::tick() {
  if (!running_) return -1;
  if (startDelay_ > 0) {
    --startDelay_;
    return 0;
  }
  const int records = fetch();
  if (records < 0) {
    running_ = false;
    readError_ = true;
    if (layout_.modeRegister) leaveHighSpeed(node_);
    left_ = true;
  }
  return records;
}

bool FeedbackAcquisition::read(int reg, int words, ReadResult& result) {
  // The master retries on the serial line only; so does this.
  const int attempts = settings_.channel == static_cast<uint8_t>(Channel::ModbusRtu) ? 3 : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    int failed = 0;
    {
      OneAttempt once(link_);
      failed = master_.ReadNWords(node_, reg, words, result);
    }
    if (failed == 0) return true;
    linkErrors_.fetch_add(1);
    if (result.noReply) return false;
  }
  return false;
}

bool FeedbackAcquisition::switchSpeed() {
  ReadResult result;
  if (!read(kFirmwareRegister, 1, result)) return false;
  firmware_ = static_cast<uint32_t>(result.value);
  if (static_cast<uint32_t>(result.value) < kHighSpeedFirmware) {
    switchDone_ = true;
    return true;
  }
  uint8_t data[kBlockBytes];
  std::memcpy(data, block_.data(), kBlockBytes);
  data[0] = 0x02;
  data[1] = 0x00;
  {
    OneAttempt once(link_);
    master_.WriteNWords(0, kBlockRegister, kBlockWords, data);
  }
  // The broadcast must be out on the line before the link closes and changes its rate: a
  // worker that runs at once (real-time) would otherwise cut it off. 125 characters at
  // 115200 baud take 11 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(15));
  master_.CloseLink();
  settings_.baudIndex = kBaudIndexHigh;
  master_.OpenLink();
  // The drive changes its UART's rate once it has taken the broadcast: give it time, and
  // give its first answer at the new rate the master's retries even when it stays silent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  switchDone_ = true;
  switched_ = true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    OneAttempt once(link_);
    if (master_.ReadNWords(node_, kFirmwareRegister, 1, result) == 0) {
      firmware_ = static_cast<uint32_t>(result.value);
      return true;
    }
    linkErrors_.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int FeedbackAcquisition::fetch() {
  if (!switchDone_ && highSpeed_ && settings_.channel == static_cast<uint8_t>(Channel::ModbusRtu)) {
    if (!switchSpeed()) return -1;
  }
  ReadResult result;
  if (!read(kBlockRegister, layout_.words, result)) return -1;
  const size_t bytes = static_cast<size_t>(layout_.words) * 2;
  std::memcpy(block_.data(), result.bytes.data(), bytes);
  blocks_.fetch_add(1);
  const int n = RecordsInBlock(block_.data(), layout_);
  for (int i = 0; i < n; ++i) {
    RingEntry entry;
    std::memcpy(entry.record.data(), block_.data() + static_cast<size_t>(i) * layout_.recordBytes,
                layout_.recordBytes);
    if (layout_.counted) {
      uint16_t counter = 0;
      std::memcpy(&counter, entry.record.data() + 26, 2);
      // A record the drive handed over before (its counter has not moved) is not a sample.
      if (clock_.seen(counter)) continue;
      entry.time = clock_.take(counter);
      lost_ = clock_.lost();
    } else {
      // Without a counter every record is one period after the one before it.
      entry.time =
          static_cast<int32_t>(records_.load() * static_cast<uint64_t>(layout_.recordPeriodMs));
    }
    records_.fetch_add(1);
    // A full ring holds the worker here until the window catches up, never longer than the
    // acquisition lasts.
    if (!ring_.push(entry, [this] { return running_.load(); })) return n;
  }
  return n;
}

}  // namespace tessar::scope
