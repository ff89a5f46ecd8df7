/*
 * Drives the app's start-up with replaceable steps and checks which page the home slot shows after
 * each outcome: progress, error or home. The steps run in the order prepare, load, home; a failure
 * in either of the first two leads to the error page, whose button starts again from prepare. Most
 * tests use counting fakes, while the last one puts a real repository behind the steps and repairs
 * its index between two attempts. Start-up is asynchronous, so the tests pump events before they
 * look at a page.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTimer>

#include "app/kolvane_app.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/pack_repository_scope.h"
#include "support/run_task.h"
#include "ui/widgets/desktop_window_frame.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_spinner.h"
#include "ui/widgets/page_navigator.h"

namespace {

// The steps of one start-up, each counting its runs and failing on request.
struct Steps {
  int prepares = 0;
  int loads = 0;
  int homes = 0;
  bool prepareFails = false;
  bool loadFails = false;
  int delayMs = 0;

  // The callbacks capture `this`, so a Steps object must outlive the app built from its config;
  // the tests declare it first for that reason. They read the flags on each run, which lets a test
  // change prepareFails or loadFails between two attempts of the same app.
  KolvaneAppConfig config(LocalPackRepository *packs = nullptr, LocalTakeRepository *takes = nullptr) {
    KolvaneAppConfig c;
    c.repository = packs;
    c.makeTakes = [takes] { return takes; };
    c.prepare = [this]() -> QCoro::Task<void> {
      ++prepares;
      if (delayMs > 0) {
        // The timer lives in the coroutine's frame and so survives the suspension. With a delay of
        // 0 the step never waits.
        QTimer timer;
        timer.start(delayMs);
        co_await timer;
      }
      if (prepareFails) throw StateError(QStringLiteral("恢复失败"));
    };
    c.load = [this]() -> QCoro::Task<void> {
      ++loads;
      // This is a different exception type from the StateError above, and both have to end on the
      // same error page.
      if (loadFails) throw std::runtime_error("unreadable packs_index.json");
      // Nothing else in this lambda is a coroutine keyword; without co_return it would be a plain
      // function that returns no task.
      co_return;
    };
    c.home = [this](KolvaneApp *) {
      ++homes;
      auto *page = new QLabel(QStringLiteral("home"));
      page->setObjectName(QStringLiteral("test-home"));
      return page;
    };
    return c;
  }
};

// The cast is unchecked and relies on the home slot being a QStackedWidget.
QWidget *shownPage(KolvaneApp &app) { return static_cast<QStackedWidget *>(app.homeSlot())->currentWidget(); }

// A failed ASSERT returns from this helper only; the calling test carries on and fails at its
// later checks as well.
void clickReload(KolvaneApp &app) {
  auto *button = app.findChild<QPushButton *>(QStringLiteral("app-reload"));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text(), QStringLiteral("重新读取"));
  button->click();
}

void expectErrorPage(KolvaneApp &app) {
  EXPECT_FALSE(app.isLoading());
  ASSERT_EQ(shownPage(app)->objectName(), QStringLiteral("app-error-page"));
  auto *text = app.findChild<QLabel *>(QStringLiteral("app-error-text"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text(), QStringLiteral("本地练习库读取失败，原文件保持不变。请检查备份后重试。"));
}

}  // namespace

TEST(KolvaneApp, FailedPreparationSkipsTheLoadAndRetryRunsBothAgain) {
  Steps steps;
  steps.prepareFails = true;
  KolvaneApp app(steps.config());
  app.resize(900, 600);
  app.show();
  fixtures::pumpEvents(10);
  expectErrorPage(app);
  EXPECT_EQ(steps.prepares, 1);
  EXPECT_EQ(steps.loads, 0) << "a failed preparation does not read the index";

  steps.prepareFails = false;
  clickReload(app);
  fixtures::pumpEvents(10);
  // The counts tell the attempts apart: prepare ran in both, while load ran just in the second
  // because the first stopped before it.
  EXPECT_EQ(steps.prepares, 2);
  EXPECT_EQ(steps.loads, 1);
  EXPECT_EQ(shownPage(app)->objectName(), QStringLiteral("test-home"));
  EXPECT_EQ(steps.homes, 1);
  EXPECT_FALSE(app.error().has_value());
}

TEST(KolvaneApp, FailedLoadShowsErrorUntilAFixedIndexLoads) {
  Steps steps;
  steps.loadFails = true;
  KolvaneApp app(steps.config());
  app.show();
  fixtures::pumpEvents(10);
  expectErrorPage(app);
  clickReload(app);  // still broken
  fixtures::pumpEvents(10);
  expectErrorPage(app);
  // Two attempts make two of each: a retry prepares again even though the earlier preparation had
  // succeeded.
  EXPECT_EQ(steps.prepares, 2);
  EXPECT_EQ(steps.loads, 2);

  steps.loadFails = false;
  clickReload(app);
  fixtures::pumpEvents(10);
  EXPECT_EQ(shownPage(app)->objectName(), QStringLiteral("test-home"));
  EXPECT_EQ(steps.loads, 3);
}

TEST(KolvaneApp, ProgressPageWhileLoadingUnderTheTitleBar) {
  Steps steps;
  steps.delayMs = 80;
  KolvaneApp app(steps.config());
  app.resize(900, 600);
  app.show();
  // Pumping for 10 stays well short of the 80 ms delay, so the app is caught while still
  // preparing; the 150 further down goes past it.
  fixtures::pumpEvents(10);
  EXPECT_TRUE(app.isLoading());
  EXPECT_EQ(shownPage(app)->objectName(), QStringLiteral("app-progress-page"));
  auto *spinner = shownPage(app)->findChild<KoSpinner *>();
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isAnimating());
  // The bar sits on top; pages begin below it.
  QWidget *bar = app.frame()->bar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->mapTo(&app, QPoint(0, 0)).y(), 0);
  EXPECT_EQ(app.navigator()->mapTo(&app, QPoint(0, 0)).y(), DesktopWindowFrame::kBarHeight);

  fixtures::pumpEvents(150);
  EXPECT_FALSE(app.isLoading());
  EXPECT_EQ(shownPage(app)->objectName(), QStringLiteral("test-home"));
  // The spinner is still used after the switch to the home page, so the progress page has to stay
  // alive there with its animation stopped.
  EXPECT_FALSE(spinner->isAnimating());
}

TEST(KolvaneApp, PagesAndDialogsReachBothRepositoriesBelowTheBar) {
  Steps steps;
  QTemporaryDir root;
  LocalPackRepository packs(nullptr, root.path());
  auto *packRepo = &packs;
  // The take store is not part of this test; only its identity is checked.
  int takes = 0;
  // The pointer addresses a plain int: it may be passed on and compared, but neither the test nor
  // the app may dereference it.
  auto *takeRepo = reinterpret_cast<LocalTakeRepository *>(&takes);
  KolvaneApp app(steps.config(packRepo, takeRepo));
  app.resize(900, 600);
  app.show();
  fixtures::pumpEvents(10);

  auto *pushed = new QWidget;
  app.navigator()->push(pushed);
  ASSERT_EQ(KolvaneApp::of(pushed), &app);
  EXPECT_EQ(&PackRepositoryScope::of(pushed), packRepo);
  EXPECT_EQ(KolvaneApp::of(pushed)->repository(), packRepo);
  EXPECT_EQ(KolvaneApp::of(pushed)->takes(), takeRepo);
  EXPECT_EQ(KolvaneApp::of(app.homePage()), &app);

  QWidget *dialogContent = nullptr;
  // The content builder has to run before showKoModal() returns, because dialogContent is checked
  // with no events pumped in between. The task is kept so that its result can be read after the
  // dismissal.
  auto task = showKoModal(pushed, [&](KoModalRoute *) {
    dialogContent = new QWidget;
    dialogContent->setMinimumSize(200, 100);
    return dialogContent;
  });
  ASSERT_NE(dialogContent, nullptr);
  ASSERT_EQ(KolvaneApp::of(dialogContent), &app);
  EXPECT_EQ(&PackRepositoryScope::of(dialogContent), packRepo);
  EXPECT_EQ(KolvaneApp::of(dialogContent)->takes(), takeRepo);
  KoModalRoute *route = KoModalRoute::of(dialogContent);
  ASSERT_NE(route, nullptr);
  EXPECT_GE(route->mapTo(&app, QPoint(0, 0)).y(), DesktopWindowFrame::kBarHeight) << "dialogs open below the bar";

  // A widget that belongs to no app gets a null pointer from of().
  QWidget outside;
  EXPECT_EQ(KolvaneApp::of(&outside), nullptr);
  route->dismiss();
  // Dismissing the route without a result finishes the task with an empty value.
  EXPECT_FALSE(fixtures::runTask(std::move(task)).has_value());
}

TEST(KolvaneApp, UnreadableIndexShowsTheErrorAndAFixedFileLoadsWithoutRestart) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());  // no legacy library to move in
  QTemporaryDir root;
  const QString index = QDir(root.path()).filePath(QStringLiteral("packs_index.json"));
  {
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[{\"id\": \"pack_1\", ");  // cut off mid-write
  }
  LocalPackRepository packs(nullptr, root.path());
  Steps steps;
  KolvaneAppConfig config = steps.config(&packs);
  // The real steps replace the fakes here. The resolved path is dropped, since prepare only
  // reports success or failure; `packs` is captured by reference and is declared before the app,
  // so it outlives it.
  config.prepare = [&packs]() -> QCoro::Task<void> {
    QCoro::Task<QString> resolve = packs.storageDirectory(false);
    co_await resolve;
  };
  config.load = [&packs] { return packs.load(); };
  KolvaneApp app(config);
  app.show();
  for (int i = 0; i < 100 && app.isLoading(); ++i) fixtures::pumpEvents(10);
  expectErrorPage(app);
  EXPECT_TRUE(packs.loadFailed());
  {
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The failed load must neither truncate nor rewrite the file, so the user can still recover
    // from it.
    EXPECT_EQ(f.readAll(), QByteArray("[{\"id\": \"pack_1\", ")) << "the stored index stays unchanged";
  }
  {
    QFile f(index);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An empty array is a valid index. The same repository object reads it, so its failed state
    // has to be cleared by the successful load.
    f.write("[]");
  }
  clickReload(app);
  for (int i = 0; i < 100 && app.isLoading(); ++i) fixtures::pumpEvents(10);
  EXPECT_EQ(shownPage(app)->objectName(), QStringLiteral("test-home"));
  EXPECT_TRUE(packs.isLoaded());
  EXPECT_FALSE(packs.loadFailed());
}
