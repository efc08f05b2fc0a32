// The About, Check Updates and Remote Support windows: the update check against a web
// server of the test's own on 127.0.0.1, the desktop links and the remote-support client
// through recording stand-ins, and the Help commands of the main window.
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "MainWindowFixture.h"
#include "ProgramVersion.h"
#include "app/AppState.h"
#include "main/TAboutBox.h"
#include "main/TRemoteSupport.h"
#include "main/TUpdateCheck.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedPrompter.h"
#include "support/TempDir.h"

namespace tessar::testing {
namespace {

// The exact text every failed check must show; each failure case compares the whole prompt text
// against it, so a change of wording in the window fails all of them.
constexpr char kUpdateFailed[] =
    "Cannot check for updates! Check Internet connection and try again.";

// Every request of this test goes straight to 127.0.0.1, whatever the environment says.
void NoProxies() {
  // Both lower- and upper-case spellings are cleared, since either may be set in the shell that
  // runs the tests and the system proxy configuration may read them.
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    unsetenv(name);
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
}

// Builds a complete HTTP/1.1 reply with the length taken from the body: "1.5.2" gives
// "Content-Length: 5". "Connection: close" matches the server closing the socket after each
// answer. The failure cases pass "404 Not Found" or "500 Internal Server Error" as the status,
// still with a body.
QByteArray HttpAnswer(const QByteArray& body, const QByteArray& status = "200 OK") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// A web server on 127.0.0.1 that gives every request the same answer; with no answer set it
// takes the request and never answers.
class LocalWebServer {
 public:
  // Port 0 lets the system pick a free port, which url() reads back. EXPECT rather than ASSERT
  // because a constructor cannot return from the test; a failed listen shows up later as failed
  // requests.
  LocalWebServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { acceptAll(); });
  }
  // An empty answer turns the server silent: requests are still recorded but never answered, which
  // gives the "never answers" case.
  void setAnswer(QByteArray answer) { answer_ = std::move(answer); }
  // The path is appended right after the port, so it must begin with "/".
  QString url(const QString& path) const {
    return QString("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  // The request lines received ("GET /path HTTP/1.1").
  const QStringList& requests() const { return requests_; }

 private:
  // One newConnection signal can stand for several queued connections, so the loop takes them
  // until nextPendingConnection returns null.
  void acceptAll() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // The socket is the context object, so the handler goes away with the socket. Data is
      // collected per socket because a request may arrive in several pieces.
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        QByteArray& received = received_[socket];
        received += socket->readAll();
        // The blank line ends the headers. The window only sends GET requests, which have no body,
        // so at this point the request is complete.
        if (!received.contains("\r\n\r\n")) return;
        // Only the request line is kept, e.g. "GET /software/TS_MOD.txt HTTP/1.1"; the tests
        // compare that line and count these entries.
        requests_ << QString::fromLatin1(received.left(received.indexOf("\r\n")));
        received.clear();
        if (answer_.isEmpty()) return;
        // disconnectFromHost waits until the written bytes are sent before closing, so the client
        // gets the whole reply and then sees the end of the stream.
        socket->write(answer_);
        socket->disconnectFromHost();
      });
    }
  }

  QTcpServer server_;
  QByteArray answer_;
  QStringList requests_;
  // Holds the part of a request received so far on each connection until its headers are complete.
  std::map<QTcpSocket*, QByteArray> received_;
};

// A loopback port where nobody listens.
QString ClosedPortUrl() {
  // Listening once on port 0 obtains a free loopback port. Closing it again leaves a port where
  // connections are refused, which gives the "nobody listens" case.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  return QString("http://127.0.0.1:%1/software/TS_MOD.txt").arg(port);
}

class HelpWindows : public ::testing::Test {
 protected:
  // Proxies are cleared before any window is made. The ScriptedPrompter is owned by the AppState,
  // and the fixture keeps a raw pointer to it.
  void SetUp() override {
    NoProxies();
    dir = MakeTestDir("tessar-help");
    settingsPath = QString::fromStdString((dir / "tessar-monitor.ini").string());
    auto owned = std::make_unique<ScriptedPrompter>();
    // The pointer is taken before the move gives ownership away. It stays valid as long as state
    // lives.
    prompter = owned.get();
    state = std::make_unique<AppState>(std::move(owned));
  }
  void TearDown() override {
    // The AppState, and the prompter it owns, go before the folder that holds the settings file is
    // removed.
    state.reset();
    std::filesystem::remove_all(dir);
  }

  void setSetting(const QString& key, const QVariant& value) {
    // Each call opens its own QSettings on the test's ini file and writes the value when it is
    // destroyed at the end of the call, so a window reading the same path afterwards sees the new
    // value.
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(key, value);
  }
  // A stand-in for the desktop that records what it was asked to open.
  UrlOpener recordingOpener(bool opens = true) {
    // URLs are recorded in their FullyEncoded form, which is why the mail link expectations
    // contain %20. The return value lets a test act as a desktop that cannot open anything.
    return [this, opens](const QUrl& url) {
      opened.push_back(url.toString(QUrl::FullyEncoded));
      return opens;
    };
  }
  // Returns nullptr when nothing has been prompted, so callers ASSERT_NE before they dereference
  // it.
  const PromptRecord* lastPrompt() const {
    return prompter->records().empty() ? nullptr : &prompter->records().back();
  }

  std::filesystem::path dir;
  QString settingsPath;
  ScriptedPrompter* prompter = nullptr;
  std::unique_ptr<AppState> state;
  std::vector<QString> opened;
};

// Check Updates

class UpdateWindow : public HelpWindows {
 protected:
  // The current version is fixed at 1.5.3, and every case compares against it. Both URLs point at
  // the local server, but the download page only ever reaches the recording opener.
  void SetUp() override {
    HelpWindows::SetUp();
    window = std::make_unique<TUpdateCheck>(*state);
    window->setSettingsPath(settingsPath);
    window->setCurrentVersion("1.5.3");
    window->setUrlOpener(recordingOpener());
    setSetting("Updates/VersionFileUrl", server.url("/software/TS_MOD.txt"));
    setSetting("Updates/DownloadPageUrl", server.url("/software/download.html"));
  }
  void TearDown() override {
    // The window holds a reference to *state, so it is destroyed before the base TearDown resets
    // state.
    window.reset();
    HelpWindows::TearDown();
  }

  // Opens the window and waits until it shows the outcome of its check.
  void openAndWait() {
    // The spy is created before show(), which starts the check, so the checkFinished signal cannot
    // be missed.
    QSignalSpy finished(window.get(), &TUpdateCheck::checkFinished);
    window->show();
    // The window is up, and answers, while the server is still being asked.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->checking());
    // wait() runs the event loop for up to 5 s. The ASSERT ends the test if the check never
    // finishes.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(window->checking());
  }
  QLabel* label(const char* name) { return window->findChild<QLabel*>(name); }
  bool linkShown() { return !label("LabelDownload")->isHidden(); }
  // Red is judged by the WindowText colour of the label's palette.
  bool latestInRed() {
    return label("LabelLatest")->palette().color(QPalette::WindowText) == QColor(Qt::red);
  }

  LocalWebServer server;
  std::unique_ptr<TUpdateCheck> window;
};

TEST_F(UpdateWindow, ShowsTheLatestVersionAndOffersOnlyANewerOne) {
  EXPECT_EQ(window->windowTitle(), "Check Updates");
  struct Case {
    QByteArray file;
    QString latest;
    bool newer;
  };
  // 1.6.0 is newer than 1.5.3, and an equal version is not. "1.10.0" checks that the parts compare
  // as numbers: 10 > 5, although the text "1.10" sorts before "1.5". "1.5.2" has no line end. Only
  // the first line counts, with trailing spaces dropped, so "1.7.0   " gives 1.7.0 and the 2.0.0
  // below it is ignored.
  const Case cases[] = {
      {"1.6.0\r\nNew: telemetry report\r\n", "1.6.0", true},
      {"1.5.3\r\n", "1.5.3", false},
      {"1.10.0\n", "1.10.0", true},
      {"1.5.2", "1.5.2", false},
      {"1.7.0   \r\n2.0.0\r\n", "1.7.0", true},
  };
  // One window for all of them: every opening starts again from no link and black text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    server.setAnswer(HttpAnswer(c.file));
    openAndWait();
    EXPECT_EQ(label("LabelCurrent")->text(), "Current Version: 1.5.3");
    EXPECT_EQ(label("LabelLatest")->text(), "Latest Version: " + c.latest);
    EXPECT_EQ(linkShown(), c.newer);
    EXPECT_EQ(latestInRed(), c.newer);
    // Black is checked separately from red, so a colour carried over from an earlier case is
    // caught.
    EXPECT_EQ(label("LabelLatest")->palette().color(QPalette::WindowText) == QColor(Qt::black),
              !c.newer);
    // Hiding between cases makes the next show() start a new check.
    window->hide();
  }
  EXPECT_TRUE(prompter->records().empty());
  // One request per opening proves that every show() fetches the file again.
  ASSERT_EQ(server.requests().size(), static_cast<qsizetype>(std::size(cases)));
  EXPECT_EQ(server.requests().front(), "GET /software/TS_MOD.txt HTTP/1.1");
}

TEST_F(UpdateWindow, DownloadUpdateOnlyOpensTheDownloadPage) {
  server.setAnswer(HttpAnswer("9.0.0\r\n"));
  openAndWait();
  ASSERT_TRUE(linkShown());
  // The signal is emitted directly with "download" as its argument. The opener must still get the
  // configured page URL, not the link text.
  emit label("LabelDownload")->linkActivated("download");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], server.url("/software/download.html"));
  // The version file was the only thing fetched.
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(prompter->records().empty());

  // No browser: the user is told, not left wondering.
  window->setUrlOpener(recordingOpener(false));
  // The scripted prompter is told of the coming message before the click that raises it.
  prompter->expectMessage();
  emit label("LabelDownload")->linkActivated("download");
  ASSERT_NE(lastPrompt(), nullptr);
  EXPECT_EQ(lastPrompt()->caption, "System Message");
  EXPECT_EQ(lastPrompt()->icon, PromptIcon::Error);
  // The message contains the page URL, so the user can open it by hand.
  EXPECT_TRUE(lastPrompt()->text.contains(server.url("/software/download.html")));
}

TEST_F(UpdateWindow, FailedCheckSaysSoAndKeepsTheLatestUnknown) {
  struct Case {
    const char* what;
    QString url;
    QByteArray answer;
  };
  // The first four cases fail at the transport or HTTP level: a refused connection, a 404, a 500
  // whose body holds a valid version, and the 300 ms time-out. The last three return 200 with a
  // first line that is not a version alone: an HTML page, release notes, or a version followed by
  // text.
  const Case cases[] = {
      {"nobody listens", ClosedPortUrl(), {}},
      {"no such file", server.url("/software/TS_MOD.txt"),
       HttpAnswer("<html>Not Found</html>", "404 Not Found")},
      {"server error", server.url("/software/TS_MOD.txt"),
       HttpAnswer("1.6.0\r\n", "500 Internal Server Error")},
      {"never answers", server.url("/software/TS_MOD.txt"), {}},
      // A server that answers every address with a page of its own: 200, and no version.
      {"a web page", server.url("/software/TS_MOD.txt"),
       HttpAnswer("<!DOCTYPE html>\r\n<html><head><title>Tessar Drives</title></head>\r\n"
                  "<body>Page not found</body></html>\r\n")},
      {"another kind of file", server.url("/software/TS_MOD.txt"),
       HttpAnswer("Release notes\r\n1.6.0\r\n")},
      {"a version with a remark", server.url("/software/TS_MOD.txt"),
       HttpAnswer("1.7.0 released with the new tuning pages for every drive\r\n")},
  };
  // A short time-out lets the "never answers" case end well within the 5 s that openAndWait waits.
  setSetting("Updates/TimeoutMs", 300);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSetting("Updates/VersionFileUrl", c.url);
    server.setAnswer(c.answer);
    // Cleared per case, so records()[0] is this case's own prompt.
    prompter->clear();
    prompter->expectMessage();
    openAndWait();
    ASSERT_EQ(prompter->records().size(), 1u);
    EXPECT_EQ(prompter->records()[0].caption, "System Message");
    EXPECT_EQ(prompter->records()[0].text, kUpdateFailed);
    EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
    EXPECT_EQ(label("LabelLatest")->text(), "Latest Version: ???");
    EXPECT_FALSE(linkShown());
    window->hide();
  }
}

TEST_F(UpdateWindow, ClosedWhileCheckingSaysNothingLater) {
  // Hiding the window must end the check. Waiting 400 ms, twice the time-out, gives a pending
  // time-out the chance to fire and prompt.
  setSetting("Updates/TimeoutMs", 200);
  window->show();
  ASSERT_TRUE(window->checking());
  window->hide();
  EXPECT_FALSE(window->checking());
  // Well past the time-out: no message about a check nobody waits for.
  QTest::qWait(400);
  EXPECT_TRUE(prompter->records().empty());
}

// About

TEST_F(HelpWindows, AboutShowsTheProgramAndItsRelease) {
  // The About box shares the fixture's state, and so its prompter.
  TAboutBox about(*state);
  about.setUrlOpener(recordingOpener());
  about.show();
  EXPECT_EQ(about.windowTitle(), "About..");
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>())
    texts << label->text();
  EXPECT_TRUE(texts.contains("Tessar Drives"));
  EXPECT_TRUE(texts.contains("Modbus Monitor"));
  // kProgramVersionText comes from ProgramVersion.h, so the label follows the program's version.
  EXPECT_TRUE(texts.contains(QString("Release: ") + kProgramVersionText));
  EXPECT_FALSE(about.findChild<QLabel*>("ImageLogo")->pixmap().isNull());

  auto* web = about.findChild<QLabel*>("LabelWebSite");
  // The label holds a rich-text link. The opener must get exactly the URL the signal carries.
  ASSERT_TRUE(web->text().contains("href"));
  emit web->linkActivated("https://www.tessar-drives.example/");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://www.tessar-drives.example/");

  // An opener that fails must lead to an error prompt.
  about.setUrlOpener(recordingOpener(false));
  prompter->expectMessage();
  emit web->linkActivated("https://www.tessar-drives.example/");
  ASSERT_NE(lastPrompt(), nullptr);
  EXPECT_EQ(lastPrompt()->icon, PromptIcon::Error);
}

TEST_F(HelpWindows, AboutPicturesAppearOnThe32ndClickUntilClosed) {
  TAboutBox about(*state);
  QLabel* logo = about.findChild<QLabel*>("ImageLogo");
  QLabel* first = about.findChild<QLabel*>("Image2");
  QLabel* second = about.findChild<QLabel*>("Image3");
  EXPECT_EQ(first->toolTip(), "Nail Inside!!!");
  EXPECT_EQ(second->toolTip(), "Nail Inside!!!");
  // Left clicks at the logo's centre, as QTest::mouseClick sends them by default.
  const auto clicks = [logo](int n) {
    for (int i = 0; i < n; ++i)
      QTest::mouseClick(logo, Qt::LeftButton);
  };
  // shown() needs both pictures visible and hidden() needs both hidden, so a single picture
  // appearing alone fails both checks.
  const auto shown = [&] { return !first->isHidden() && !second->isHidden(); };
  const auto hidden = [&] { return first->isHidden() && second->isHidden(); };

  about.show();
  // 31 clicks leave both pictures hidden, the 32nd shows them, and further clicks keep them shown.
  clicks(31);
  EXPECT_TRUE(hidden());
  clicks(1);
  EXPECT_TRUE(shown());
  clicks(5);
  EXPECT_TRUE(shown());
  // Closing hides the pictures and restarts the count.
  about.close();
  EXPECT_TRUE(hidden());

  // Every opening counts from zero: 20 before and 12 after a reopening are not 32.
  about.show();
  clicks(20);
  about.close();
  about.show();
  // After reopening, 12 clicks and then 19 make 31, still hidden. One more makes 32 and shows
  // them.
  clicks(12);
  EXPECT_TRUE(hidden());
  clicks(19);
  EXPECT_TRUE(hidden());
  clicks(1);
  EXPECT_TRUE(shown());
  // The right button is no click on the logo.
  about.close();
  about.show();
  for (int i = 0; i < 40; ++i)
    QTest::mouseClick(logo, Qt::RightButton);
  EXPECT_TRUE(hidden());
}

// Remote Support

class SupportWindow : public HelpWindows {
 protected:
  void SetUp() override {
    HelpWindows::SetUp();
    window = std::make_unique<TRemoteSupport>(*state);
    window->setSettingsPath(settingsPath);
    window->setUrlOpener(recordingOpener());
    window->setProgramStarter([this](const QString& program, const QStringList& arguments) {
      started.push_back(program);
      startArguments = arguments;
      return startWorks;
    });
  }
  void TearDown() override {
    window.reset();
    HelpWindows::TearDown();
  }
  QPushButton* button(const char* name) { return window->findChild<QPushButton*>(name); }
  // Writes a two-line shell script and sets its permissions. With ExeOwner it can be run as a
  // program; without it, it cannot.
  QString makeFile(const char* name, QFile::Permissions permissions) {
    const QString path = QString::fromStdString((dir / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    EXPECT_TRUE(file.setPermissions(permissions));
    return path;
  }

  std::unique_ptr<TRemoteSupport> window;
  std::vector<QString> started;
  // Starts as a non-empty list, so the later isEmpty check proves the starter really got an empty
  // argument list.
  QStringList startArguments{"not called"};
  bool startWorks = true;
};

TEST_F(SupportWindow, MailAndCallGoToTheSupportContacts) {
  window->show();
  EXPECT_EQ(window->windowTitle(), "Remote Support");
  EXPECT_EQ(window->findChild<QLabel*>("LabelOstrakon")->text(),
            "When asked by KORA technician start Ostrakon application and tell your ID and "
            "password.");
  EXPECT_EQ(button("ButtonSendMail")->text(), "Send Mail");
  EXPECT_EQ(button("ButtonStartOstrakon")->text(), "Start Ostrakon");
  EXPECT_EQ(button("ButtonCallSkype")->text(), "Call by Skype");
  EXPECT_EQ(window->findChild<QLabel*>("EditMail")->text(), "support@tessar-drives.example");

  // Both buttons go through the URL opener. The mail link carries a percent-encoded subject and
  // body because the opener records FullyEncoded URLs.
  button("ButtonSendMail")->click();
  button("ButtonCallSkype")->click();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0],
            "mailto:support@tessar-drives.example"
            "?subject=Remote%20Support%20Request&body=I%20need%20remote%20support.");
  EXPECT_EQ(opened[1], "skype:tessar.support?call");
  EXPECT_TRUE(window->isVisible());

  // A site's own contacts, shown and used from the next opening.
  window->hide();
  // The setting is changed while the window is hidden; the next show() reads it again.
  setSetting("RemoteSupport/Mail", "service@plant.example");
  window->show();
  EXPECT_EQ(window->findChild<QLabel*>("EditMail")->text(), "service@plant.example");
  button("ButtonSendMail")->click();
  EXPECT_EQ(opened.back(),
            "mailto:service@plant.example"
            "?subject=Remote%20Support%20Request&body=I%20need%20remote%20support.");
  EXPECT_TRUE(prompter->records().empty());
}

TEST_F(SupportWindow, NoMailProgramOrCallIsReported) {
  window->setUrlOpener(recordingOpener(false));
  window->show();
  // Two messages are expected, one for each failing button.
  prompter->expectMessage().expectMessage();
  button("ButtonSendMail")->click();
  button("ButtonCallSkype")->click();
  ASSERT_EQ(prompter->records().size(), 2u);
  for (const PromptRecord& record : prompter->records()) {
    EXPECT_EQ(record.caption, "System Message");
    EXPECT_EQ(record.icon, PromptIcon::Error);
    // The user can still reach support by hand.
    EXPECT_TRUE(record.text.contains("support@tessar-drives.example")) << record.text.toStdString();
  }
  EXPECT_TRUE(window->isVisible());
}

TEST_F(SupportWindow, StartOstrakonStartsTheClientOrSaysWhyNot) {
  // Without a setting the client is looked for beside this program, where there is none.
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("KORA_Ostrakon");
  EXPECT_EQ(LoadRemoteSupportSettings(settingsPath).program, beside);
  window->show();
  prompter->expectMessage();
  button("ButtonStartOstrakon")->click();
  ASSERT_EQ(prompter->records().size(), 1u);
  EXPECT_EQ(prompter->records()[0].caption, "System Message");
  EXPECT_EQ(prompter->records()[0].icon, PromptIcon::Error);
  EXPECT_EQ(prompter->records()[0].text, "The remote support program was not found: " + beside);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(window->isVisible());
  window->hide();

  const QString client =
      makeFile("KORA_Ostrakon", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString notAProgram = makeFile("notes.txt", QFile::ReadOwner | QFile::WriteOwner);
  struct Case {
    const char* what;
    QString program;
    bool startWorks;
    QString message;  // empty: none, the window closes
    bool triedToStart;
  };
  // A missing file, a file that cannot be run and a folder are all refused before the starter is
  // called. An executable whose starter returns false is tried and reported. The last case starts,
  // gives no message and closes the window.
  const Case cases[] = {
      {"missing", client + ".old", true,
       "The remote support program was not found: " + client + ".old", false},
      {"not a program", notAProgram, true,
       "The remote support program cannot be started: " + notAProgram, false},
      {"a folder", QString::fromStdString(dir.string()), true,
       "The remote support program cannot be started: " + QString::fromStdString(dir.string()),
       false},
      {"does not start", client, false, "The remote support program cannot be started: " + client,
       true},
      {"starts", client, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSetting("RemoteSupport/Program", c.program);
    startWorks = c.startWorks;
    started.clear();
    prompter->clear();
    // A message is only announced for cases that expect one.
    if (!c.message.isEmpty()) prompter->expectMessage();
    window->show();
    button("ButtonStartOstrakon")->click();
    if (c.message.isEmpty()) {
      EXPECT_TRUE(prompter->records().empty());
      EXPECT_FALSE(window->isVisible());
    } else {
      ASSERT_EQ(prompter->records().size(), 1u);
      EXPECT_EQ(prompter->records()[0].text, c.message);
      EXPECT_TRUE(window->isVisible());
    }
    // The started count shows whether the checks came before the starter call: 0 for the refused
    // files, 1 for the client.
    ASSERT_EQ(started.size(), c.triedToStart ? 1u : 0u);
    if (c.triedToStart) {
      EXPECT_EQ(started[0], client);
      EXPECT_TRUE(startArguments.isEmpty());
    }
    window->hide();
  }
}

// The Help commands of the main window

class HelpMenu : public MainWindowFixture {
 protected:
  // Runs `open`, which shows `dialog` modally; once it is up and `ready`, runs `inside` and
  // closes it.
  void whileOpen(QDialog& dialog, const std::function<void()>& open,
                 const std::function<bool()>& ready, const std::function<void()>& inside) {
    // done keeps inside() from running twice, since the timer keeps firing while the dialog
    // closes.
    bool done = false;
    QTimer watch;
    watch.setInterval(10);
    QElapsedTimer elapsed;
    elapsed.start();
    // open() blocks in the dialog's modal event loop; this 10 ms timer still fires inside that
    // loop, so it is what reaches the dialog.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (done || !dialog.isVisible()) return;
      // Waits for ready() for up to 5 s, then runs inside() anyway, so its checks report the state
      // the dialog is in.
      if (!ready() && elapsed.elapsed() < 5000) return;
      done = true;
      EXPECT_TRUE(dialog.isModal());
      inside();
      // reject() ends the modal loop, so open() returns.
      dialog.reject();
    });
    watch.start();
    open();
    // False when the dialog never became visible while open() ran.
    EXPECT_TRUE(done);
  }
};

TEST_F(HelpMenu, HelpCommandsOpenTheirWindows) {
  // This fixture is not HelpWindows, so proxies are cleared here.
  NoProxies();
  LocalWebServer server;
  server.setAnswer(HttpAnswer("99.0.0\r\n"));
  {
    // The block makes QSettings write the file before startBus starts the program that reads it.
    QSettings settings(QString::fromStdString(ProgramSettingsPath()), QSettings::IniFormat);
    settings.setValue("Updates/VersionFileUrl", server.url("/software/TS_MOD.txt"));
  }
  startBus({sim::DriveSetup{}});
  showMainWindow();

  auto* help = window->findChild<QMenu*>("MenuHelp");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->title(), "&Help");
  QStringList entries;
  for (QAction* entry : help->actions())
    entries << entry->text();
  EXPECT_EQ(entries, QStringList({"&About..", "Check Updates", "Remote Support"}));

  TAboutBox& about = window->windows().get<TAboutBox>();
  // Clicking the main window's picture opens the About box, just as the menu command does.
  QLabel* picture = control<QLabel>("ImageAbout");
  ASSERT_FALSE(picture->pixmap().isNull());
  bool aboutShown = false;
  whileOpen(
      about, [&] { QTest::mouseClick(picture, Qt::LeftButton); }, [] { return true; },
      [&] { aboutShown = true; });
  EXPECT_TRUE(aboutShown);
  aboutShown = false;
  whileOpen(
      about, [&] { action("ActionAbout")->trigger(); }, [] { return true; },
      [&] { aboutShown = true; });
  EXPECT_TRUE(aboutShown);

  TUpdateCheck& updates = window->windows().get<TUpdateCheck>();
  QString latest;
  // ready() waits until the check is over, so the label read in inside() shows its outcome. 99.0.0
  // is newer than any current version, so the download link is visible.
  whileOpen(
      updates, [&] { action("ActionCheckUpdates")->trigger(); },
      [&] { return !updates.checking(); },
      [&] {
        latest = updates.findChild<QLabel*>("LabelLatest")->text();
        EXPECT_FALSE(updates.findChild<QLabel*>("LabelDownload")->isHidden());
      });
  EXPECT_EQ(latest, "Latest Version: 99.0.0");
  // The menu command fetched the version file exactly once.
  EXPECT_EQ(server.requests().size(), 1);

  TRemoteSupport& support = window->windows().get<TRemoteSupport>();
  bool supportShown = false;
  whileOpen(
      support, [&] { action("ActionRemoteSupport")->trigger(); }, [] { return true; },
      [&] { supportShown = true; });
  EXPECT_TRUE(supportShown);
  // None of the three windows prompted anything.
  EXPECT_TRUE(prompter->records().empty());
}

}  // namespace
}  // namespace tessar::testing
