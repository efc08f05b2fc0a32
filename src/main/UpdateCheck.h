// The update check without widgets: which version the maker's web server announces, and
// whether it is newer than this program. The version file is fetched into memory; nothing is
// written to disk, and nothing is downloaded but the few bytes of that file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace tessar {

// Where the version file and the download page are, from the [Updates] group of the
// program's settings file. A site sets its real server there; the defaults name no real host.
struct UpdateSettings {
  QUrl versionFileUrl;
  QUrl downloadPageUrl;
  int timeoutMs = 5000;
};

inline constexpr char kDefaultVersionFileUrl[] =
    "https://updates.tessar-drives.example/software/TS_MOD.txt";
inline constexpr char kDefaultDownloadPageUrl[] =
    "https://updates.tessar-drives.example/software/download.html";
// The version file announces its version on its first line; more is never looked at.
inline constexpr int kVersionLineMax = 39;

UpdateSettings LoadUpdateSettings(const QString& settingsPath);

// The numbers of a version text, "1.10.0" → {1, 10, 0}. Text after a blank is a comment
// ("0.1.0 (7d1fb8f)"); a leading "V" is allowed. Nothing when the text is no version.
std::optional<std::vector<int>> VersionNumbers(const QString& text);
// True when `latest` is a later version than `current`, comparing part by part as numbers,
// a missing part counting as 0. False when either text is no version.
bool IsNewerVersion(const QString& latest, const QString& current);
// The version line of a version file: its first line, without the line end, at most
// kVersionLineMax characters.
QString VersionLine(const QByteArray& file);
// The version a version file announces: its version line, blanks around it dropped, when that
// is a version of digits and dots ("1.6.0"). Nothing for anything else: a web server that
// answers every address with a page of its own announces no version.
std::optional<QString> AnnouncedVersion(const QByteArray& file);

// One fetch of the version file at a time, on the caller's event loop: the caller's window
// keeps answering while the server is asked.
class LatestVersionFetch {
 public:
  // The announced version, or nothing when the file could not be fetched or announces none.
  using Done = std::function<void(std::optional<QString> latest)>;

  LatestVersionFetch();
  ~LatestVersionFetch();
  LatestVersionFetch(const LatestVersionFetch&) = delete;
  LatestVersionFetch& operator=(const LatestVersionFetch&) = delete;

  // Starts fetching `url` (http or https only); `done` is called once, from the event loop,
  // at the latest after `timeoutMs`. A fetch still running is dropped without a call.
  void start(const QUrl& url, int timeoutMs, Done done);
  // Drops the fetch in flight; its `done` is never called.
  void cancel();
  bool running() const { return reply_ != nullptr; }

 private:
  void replyFinished();
  void finish(std::optional<QString> latest);

  std::unique_ptr<QNetworkAccessManager> manager_;
  QNetworkReply* reply_ = nullptr;
  QTimer timer_;
  Done done_;
};

}  // namespace tessar
