#pragma once
// The root of everything the app shows. It prepares and loads the library before
// the home page appears, shows a progress page meanwhile and an error page with a
// retry button when either step fails, and puts every page (and every dialog and
// panel) inside the app-drawn window frame. Every page, dialog and panel lies
// inside it, so each reaches both repositories through KolvaneApp::of.
#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>
#include <QCoroTask>

class BinaryMessenger;
class DesktopWindowFrame;
class LocalPackRepository;
class LocalTakeRepository;
class PageNavigator;
class QStackedWidget;
class KolvaneApp;

inline const QString kLibraryLoadError = QStringLiteral("本地练习库读取失败，原文件保持不变。请检查备份后重试。");
inline const QString kReloadLabel = QStringLiteral("重新读取");

using AppStep = std::function<QCoro::Task<void>()>;
// Makes the home page, once, while the library loads behind the progress page; it
// is shown once a load has succeeded. The app is its context.
using HomePageFactory = std::function<QWidget *(KolvaneApp *app)>;

struct KolvaneAppConfig {
  BinaryMessenger *messenger = nullptr;
  // The pack repository, kept by the caller for the whole run; the app puts a
  // PackRepositoryScope over it above every page.
  LocalPackRepository *repository = nullptr;
  // Makes the take repository, once, when the app starts. It lives for the whole
  // run: the factory parents or keeps it; the app never deletes it.
  std::function<LocalTakeRepository *()> makeTakes;
  // Run before every load: opens the library root without creating it and
  // finishes any interrupted restore. A failure skips the load.
  AppStep prepare;
  // Reads the pack index.
  AppStep load;
  // The page shown after a successful load; an empty page when absent.
  HomePageFactory home;
  // Run when the window is asked to close, before it does: stops the library's work
  // in flight so that nothing half-written stays behind.
  AppStep beforeExit;
};

class KolvaneApp : public QWidget {
  Q_OBJECT
 public:
  explicit KolvaneApp(KolvaneAppConfig config, QWidget *parent = nullptr);

  bool isLoading() const { return loading_; }
  std::optional<QString> error() const { return error_; }
  LocalPackRepository *repository() const { return config_.repository; }
  LocalTakeRepository *takes() const { return takes_; }
  DesktopWindowFrame *frame() const { return frame_; }
  PageNavigator *navigator() const { return navigator_; }
  // The page the navigator starts with: progress, error or home.
  QWidget *homeSlot() const;
  QWidget *homePage() const { return homePage_; }

  // One attempt: prepare, then load; the retry button runs it too.
  QCoro::Task<void> loadRepository();

  // True once the window may close (beforeExit has finished, or there is none).
  bool mayClose() const { return exitReady_; }

  // The app that holds the widget, if any. The repository scopes of the screens
  // are children of the app, so they are found from any page, dialog or panel.
  static KolvaneApp *of(const QWidget *widget);

 signals:
  void stateChanged();

 protected:
  // A close waits for beforeExit: the first close is refused, the app shows that it is
  // busy, and closes the window again once the step has finished.
  void closeEvent(QCloseEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void rebuild();
  // The home page is made while the load runs, once the app is on screen.
  void makeHomePageSoon();
  void makeHomePage();
  QCoro::Task<void> finishBeforeExit();

  KolvaneAppConfig config_;
  LocalTakeRepository *takes_ = nullptr;
  bool loading_ = true;
  std::optional<QString> error_;
  DesktopWindowFrame *frame_ = nullptr;
  PageNavigator *navigator_ = nullptr;
  QStackedWidget *slot_ = nullptr;
  QWidget *progressPage_ = nullptr;
  QWidget *errorPage_ = nullptr;
  QPointer<QWidget> homePage_;
  bool exitReady_ = false;
  bool exiting_ = false;
  bool homeWhenShown_ = false;
};
