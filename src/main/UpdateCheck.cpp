#include "main/UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>

namespace tessar {

namespace {

// A version file is a line or two; anything much larger is not one, and is not read into
// memory.
constexpr qint64 kMaxFileBytes = 64 * 1024;
constexpr int kMinTimeoutMs = 100;
constexpr int kMaxTimeoutMs = 60000;
// Beyond this a "version" part is no version number.
constexpr int kMaxPartDigits = 9;

QUrl UrlSetting(const QSettings& settings, const char* key, const char* fallback) {
  const QUrl url(settings.value(key, QString(fallback)).toString().trimmed());
  return url.isValid() && !url.isEmpty() ? url : QUrl(fallback);
}

}  // namespace

UpdateSettings LoadUpdateSettings(const QString& settingsPath) {
  QSettings settings(settingsPath, QSettings::IniFormat);
  settings.beginGroup("Updates");
  UpdateSettings result;
  result.versionFileUrl = UrlSetting(settings, "VersionFileUrl", kDefaultVersionFileUrl);
  result.downloadPageUrl = UrlSetting(settings, "DownloadPageUrl", kDefaultDownloadPageUrl);
  bool ok = false;
  const int timeout = settings.value("TimeoutMs", result.timeoutMs).toInt(&ok);
  if (ok) result.timeoutMs = std::clamp(timeout, kMinTimeoutMs, kMaxTimeoutMs);
  return result;
}

std::optional<std::vector<int>> VersionNumbers(const QString& text) {
  QString version = text.trimmed();
  // "0.1.0 (7d1fb8f)": what follows the first blank says where the build came from.
  const qsizetype blank = version.indexOf(QRegularExpression("\\s"));
  if (blank >= 0) version.truncate(blank);
  if (version.startsWith('V') || version.startsWith('v')) version.remove(0, 1);
  if (version.isEmpty()) return std::nullopt;
  std::vector<int> numbers;
  for (const QString& part : version.split('.')) {
    if (part.isEmpty() || part.size() > kMaxPartDigits) return std::nullopt;
    for (QChar c : part)
      if (c < '0' || c > '9') return std::nullopt;
    numbers.push_back(part.toInt());
  }
  return numbers;
}

bool IsNewerVersion(const QString& latest, const QString& current) {
  const auto newer = VersionNumbers(latest);
  const auto now = VersionNumbers(current);
  if (!newer || !now) return false;
  const size_t parts = std::max(newer->size(), now->size());
  for (size_t i = 0; i < parts; ++i) {
    const int a = i < newer->size() ? (*newer)[i] : 0;
    const int b = i < now->size() ? (*now)[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

QString VersionLine(const QByteArray& file) {
  const qsizetype end = file.indexOf('\n');
  QByteArray line = end >= 0 ? file.left(end) : file;
  if (line.endsWith('\r')) line.chop(1);
  // A file saved by an editor that marks UTF-8.
  if (line.startsWith("\xEF\xBB\xBF")) line.remove(0, 3);
  return QString::fromLatin1(line.left(kVersionLineMax));
}

std::optional<QString> AnnouncedVersion(const QByteArray& file) {
  const QString line = VersionLine(file).trimmed();
  static const QRegularExpression version(QRegularExpression::anchoredPattern(
      QString("[0-9]{1,%1}(\\.[0-9]{1,%1})*").arg(kMaxPartDigits)));
  if (!version.match(line).hasMatch()) return std::nullopt;
  return line;
}

LatestVersionFetch::LatestVersionFetch() : manager_(std::make_unique<QNetworkAccessManager>()) {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, manager_.get(), [this] { finish(std::nullopt); });
}

LatestVersionFetch::~LatestVersionFetch() {
  cancel();
}

void LatestVersionFetch::start(const QUrl& url, int timeoutMs, Done done) {
  cancel();
  done_ = std::move(done);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
    // Failed before it began, but reported from the event loop as every other outcome.
    timer_.start(0);
    return;
  }
  QNetworkRequest request(url);
  request.setTransferTimeout(timeoutMs);
  // Never an answer from a cache: the point is what the server says now.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  reply_ = manager_->get(request);
  QObject::connect(reply_, &QNetworkReply::downloadProgress, manager_.get(),
                   [this](qint64 received, qint64 total) {
                     if (received > kMaxFileBytes || total > kMaxFileBytes) finish(std::nullopt);
                   });
  QObject::connect(reply_, &QNetworkReply::finished, manager_.get(), [this] { replyFinished(); });
  // The transfer time-out restarts with every byte; this one bounds the whole check.
  timer_.start(timeoutMs);
}

void LatestVersionFetch::cancel() {
  timer_.stop();
  done_ = nullptr;
  if (reply_ == nullptr) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  // Aborting emits finished; nobody listens any more.
  reply->disconnect(manager_.get());
  reply->abort();
  reply->deleteLater();
}

void LatestVersionFetch::replyFinished() {
  QNetworkReply* reply = reply_;
  if (reply == nullptr) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    finish(std::nullopt);
    return;
  }
  finish(AnnouncedVersion(reply->read(kMaxFileBytes)));
}

void LatestVersionFetch::finish(std::optional<QString> latest) {
  // The caller may start the next fetch from `done`: this one is over first.
  Done done = std::move(done_);
  cancel();
  if (done) done(std::move(latest));
}

}  // namespace tessar
