/*
 * Drives the settings page and the pages reached from it by clicking the real buttons of a home
 * screen. SettingsRig wires home, settings and guide together over a fake platform messenger and a
 * cache service that fails, so no real host or cache is involved. A test opens settings from home,
 * then checks the page on top of the navigator, the overlay or the clipboard. Pages are pushed
 * during the click, while the guide and loaded data arrive later and have to be waited for.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "core/run_detached.h"
#include "features/library_backup/library_backup_screen.h"
#include "features/media_library/import_video_screen.h"
#include "features/media_library/library_screen_fixture.h"
#include "features/media_library/media_library_screen.h"
#include "features/media_library/pack_repository_scope.h"
#include "features/settings/settings_screen.h"
#include "features/settings/third_party_licenses.h"
#include "features/settings/usage_guide_sheet.h"
#include "infrastructure/storage/local_file_bridge.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_notice.h"

using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// The messenger's handler must return a task. This wraps a finished result in one, and the
// by-value parameter keeps the result alive in the coroutine.
QCoro::Task<MethodResult> answerWith(MethodResult result) { co_return result; }

// The home page with the settings and the guide wired as the app wires them, on a host
// whose "appInfo" answer the test sets.
struct SettingsRig : fixtures::LibraryRig {
  BinaryMessenger messenger;
  // Looked up at each call, so a test may replace it after the rig is built, as long as it does so
  // before opening settings.
  std::function<MethodResult()> appInfo = [] {
    return MethodResult::success(QVariantMap{{"version", "1.0.0"}, {"build", "22"}, {"platform", "Linux"},
                                             {"osVersion", "Debian GNU/Linux 12"}});
  };
  MediaLibraryScreen *home = nullptr;

  SettingsRig() {
    // SettingsDeps below is given no repository; this scope on the host is how the pages get to
    // packs.
    new PackRepositoryScope(&packs, &host);
    messenger.setHandler(LocalFileBridge::channelName(), [this](MethodCall call) {
      if (call.method == QLatin1String("appInfo")) return answerWith(appInfo());
      return answerWith(MethodResult::notImplemented());
    });
    // Loaded before the home screen is built, so the first page already starts from a finished
    // library.
    runTask(packs.load());
    MediaLibraryDeps deps;
    deps.packs = &packs;
    deps.takes = &takes;
    deps.picker = picker;
    deps.pages.settings = [this] {
      SettingsDeps settings;
      settings.messenger = &messenger;
      settings.cache = PlaybackCacheService([](QString) -> QCoro::Task<Json> {
        throw std::runtime_error("no cache here");
        // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
        // task and surfaces where the card awaits it, instead of leaving the call itself.
        co_return Json();
      });
      return new SettingsScreen(std::move(settings));
    };
    deps.pages.usageGuide = [](QWidget *context, std::function<void()> onImport) {
      // The guide's task goes on while the sheet is open, so it runs detached and the click
      // handler returns at once.
      runDetached(UsageGuideSheet::show(context, std::move(onImport)), QStringLiteral("guide"));
    };
    home = new MediaLibraryScreen(std::move(deps));
    navigator->push(home);
    host.show();
  }

  // Gives null when the click did not bring a SettingsScreen to the top.
  SettingsScreen *openSettings() {
    home->findChild<QToolButton *>(QStringLiteral("library-settings"))->click();
    return qobject_cast<SettingsScreen *>(navigator->top());
  }
  // Null while no guide is open, which the tests use to wait for it to appear.
  QPushButton *guideButton() const { return overlayChild<QPushButton>(QStringLiteral("guide-done")); }
};

// Uses a fresh rig for each answer, because the card asks the host on its own once the page is
// open. The text returned is either the app info or the failure message.
QString appInfoTextFor(std::function<MethodResult()> answer) {
  SettingsRig rig;
  rig.appInfo = std::move(answer);
  SettingsScreen *settings = rig.openSettings();
  AppInfoCard *card = settings->appInfoCard();
  EXPECT_TRUE(waitUntil([&] { return !card->state()->isLoading(); }));
  // The copy button shows exactly when there is info to copy. isVisibleTo() looks only as far up
  // as the card, so the rest of the window has no say in it.
  EXPECT_EQ(card->copyButton()->isVisibleTo(card), card->state()->infoText().has_value());
  return card->state()->text();
}

}  // namespace

TEST(AppInfoCard, TextFromTheHostsMap) {
  EXPECT_EQ(appInfoTextFor([] {
              return MethodResult::success(QVariantMap{{"version", "1.0.0"}, {"build", "22"}, {"platform", "Linux"},
                                                       {"osVersion", "Debian GNU/Linux 12"}});
            }),
            QStringLiteral("Kolvane 1.0.0 (22)\nLinux Debian GNU/Linux 12"));
  // Missing values read as empty text while the fixed parts stay: two spaces before the brackets
  // and a single space on the second line.
  EXPECT_EQ(appInfoTextFor([] { return MethodResult::success(QVariantMap{}); }), QStringLiteral("Kolvane  ()\n "));
  // A success without a value counts as an empty map and not as a failure.
  EXPECT_EQ(appInfoTextFor([] { return MethodResult::success(); }), QStringLiteral("Kolvane  ()\n "));
  EXPECT_EQ(appInfoTextFor([] { return MethodResult::error("x", "y"); }), kAppInfoFailed);
  EXPECT_EQ(appInfoTextFor([] { return MethodResult::notImplemented(); }), kAppInfoFailed);
}

TEST(AppInfoCard, CopiesBothLinesExactlyAsShown) {
  SettingsRig rig;
  AppInfoCard *card = rig.openSettings()->appInfoCard();
  // Loading ends after the page opens, and until then there is no text to copy.
  ASSERT_TRUE(waitUntil([&] { return card->state()->infoText().has_value(); }));
  card->copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Kolvane 1.0.0 (22)\nLinux Debian GNU/Linux 12"));
  KoNotice *notice = KoNotice::current(KoOverlayHost::layerFor(card));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), kAppInfoCopied);
}

TEST(UsageGuide, FromHomeItLeadsToImportAfterClosingFromSettingsItOnlyCloses) {
  SettingsRig rig;
  // Home, top bar.
  rig.home->findChild<QPushButton *>(QStringLiteral("library-guide"))->click();
  // The sheet comes from a detached task, so its button has to be waited for after the click.
  ASSERT_TRUE(waitUntil([&] { return rig.guideButton() != nullptr; }));
  EXPECT_EQ(rig.guideButton()->text(), QStringLiteral("选择练习视频"));
  rig.guideButton()->click();
  ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImportVideoScreen *>(rig.navigator->top()) != nullptr; }));
  EXPECT_FALSE(rig.overlayOpen()) << "the guide closes before the import page opens";
  rig.navigator->pop();

  // The home page's empty state offers the same guide; its close button leads nowhere.
  QPushButton *emptyGuide = rig.home->findChild<QPushButton *>(QStringLiteral("library-empty-guide"));
  ASSERT_TRUE(emptyGuide->isVisibleTo(rig.home));
  emptyGuide->click();
  ASSERT_TRUE(waitUntil([&] { return rig.guideButton() != nullptr; }));
  EXPECT_EQ(rig.guideButton()->text(), QStringLiteral("选择练习视频"));
  QToolButton *close = rig.overlayChild<QToolButton>(QStringLiteral("guide-close"));
  EXPECT_EQ(close->toolTip(), QStringLiteral("关闭指南"));
  close->click();
  // Checking the top page before the sheet has closed would prove nothing, since an import page
  // would open only after that.
  ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); }));
  EXPECT_EQ(rig.navigator->top(), rig.home);

  // Settings.
  SettingsScreen *settings = rig.openSettings();
  ASSERT_NE(settings, nullptr);
  settings->guideEntry()->click();
  ASSERT_TRUE(waitUntil([&] { return rig.guideButton() != nullptr; }));
  // The same button carries another text here, because the guide opened from settings has no
  // import step to lead to.
  EXPECT_EQ(rig.guideButton()->text(), QStringLiteral("知道了，去练习"));
  // The advanced part starts closed.
  QWidget *advanced = rig.overlayChild<QWidget>(QStringLiteral("guide-advanced"));
  ASSERT_NE(advanced, nullptr);
  // isHidden() reads the widget's own flag, so it tells a folded part from one whose parent is
  // merely not shown.
  EXPECT_TRUE(advanced->isHidden());
  rig.guideButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); }));
  EXPECT_EQ(rig.navigator->top(), settings);
}

TEST(SettingsScreen, BackReturnsHomeAndTheBackupPageGetsTheSameRepository) {
  SettingsRig rig;
  SettingsScreen *settings = rig.openSettings();
  ASSERT_NE(settings, nullptr);
  settings->copyEmailButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), kolvaneFeedbackEmail());
  EXPECT_FALSE(kolvaneFeedbackEmail().isEmpty());

  settings->backupEntry()->click();
  auto *backup = qobject_cast<LibraryBackupScreen *>(rig.navigator->top());
  ASSERT_NE(backup, nullptr);
  // The backup page gets its service some time after opening, and the export button is checked
  // only then.
  ASSERT_TRUE(waitUntil([&] { return backup->state()->hasService(); }));
  EXPECT_TRUE(backup->exportButton()->isEnabled());
  // The repository still works on the rig's own folder, so the backup page is not looking at
  // another library.
  EXPECT_EQ(runTask(rig.packs.storageDirectory(false)), rig.root);
  backup->appBar()->backButton()->click();
  EXPECT_EQ(rig.navigator->top(), settings);

  settings->licensesButton()->click();
  EXPECT_EQ(rig.navigator->top()->objectName(), QStringLiteral("license-page"));
  // Counts the entries on the page, so adding or removing a component means changing this number.
  EXPECT_EQ(rig.navigator->top()->findChildren<QWidget *>(QStringLiteral("license-entry")).size(), 10);
  rig.navigator->pop();

  settings->appBar()->backButton()->click();
  EXPECT_EQ(rig.navigator->top(), rig.home);
}

// The guide's column is as short as its content wherever the panel is taller: the lead
// paragraph keeps its own height and the gap after it stays as drawn.
TEST(UsageGuide, SpareHeightLiesBelowTheContentNotInItsGaps) {
  SettingsRig rig;
  // The first two sizes differ only in height, which adds spare room at the same text width. The
  // third is narrower, so the texts may wrap into more lines.
  for (const QSize size : {QSize(1000, 800), QSize(1000, 1400), QSize(760, 1400)}) {
    SCOPED_TRACE(size.height());
    rig.host.resize(size);
    // One rig serves all rounds. Only the first opens settings from home; closing the guide leaves
    // settings on top for the next.
    SettingsScreen *settings = rig.navigator->top() == rig.home ? rig.openSettings()
                                                                : qobject_cast<SettingsScreen *>(rig.navigator->top());
    ASSERT_NE(settings, nullptr);
    settings->guideEntry()->click();
    ASSERT_TRUE(waitUntil([&] { return rig.guideButton() != nullptr; }));
    // Lets posted layout events run, so that the geometry read below is final.
    QCoreApplication::processEvents();
    auto *lead = rig.overlayChild<QLabel>(QStringLiteral("guide-lead"));
    ASSERT_NE(lead, nullptr);
    QWidget *column = lead->parentWidget();
    const QList<QWidget *> sections = column->findChildren<QWidget *>(QStringLiteral("guide-section"));
    ASSERT_FALSE(sections.isEmpty());
    // A stretched label would be taller than its text needs at this width.
    EXPECT_EQ(lead->height(), lead->heightForWidth(lead->width()));
    // QRect::bottom() is y + height - 1, hence the extra 1. With the lead at y 0 and 40 high,
    // bottom is 39 and a section at 60 gives 60 - 39 - 1 = 20.
    EXPECT_EQ(sections.first()->y() - lead->geometry().bottom() - 1, 20);
    for (QWidget *section : sections) {
      EXPECT_EQ(section->height(), section->heightForWidth(section->width())) << section->accessibleName().toStdString();
    }
    // Closed and waited for in each round; otherwise the next wait would find the old guide's
    // button and measure the old layout.
    rig.guideButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !rig.overlayOpen(); }));
  }
}

// The licence page speaks Chinese like the rest of the app; only the components' own
// names stay as their makers write them.
TEST(LicencePage, TitleAndTextsAreChinese) {
  SettingsRig rig;
  SettingsScreen *settings = rig.openSettings();
  ASSERT_NE(settings, nullptr);
  settings->licensesButton()->click();
  QWidget *page = rig.navigator->top();
  ASSERT_EQ(page->objectName(), QStringLiteral("license-page"));
  // Labels that consist of just one of these names are excused from the Chinese check.
  QStringList names{QStringLiteral("Kolvane")};
  for (const ThirdPartyComponent &c : thirdPartyComponents()) names << c.name;
  // Matches a single Chinese character. One is enough for a label to pass, so a sentence may still
  // contain a Latin name.
  const QRegularExpression han(QStringLiteral("\\p{Han}"));
  // Tags are removed first, so that a label with nothing but markup counts as empty and is
  // skipped.
  const QRegularExpression markup(QStringLiteral("<[^>]*>"));
  bool titleSeen = false;
  for (QLabel *label : page->findChildren<QLabel *>()) {
    const QString text = QString(label->text()).remove(markup);
    if (text.isEmpty() || names.contains(text)) continue;
    titleSeen |= text == QStringLiteral("第三方软件许可");
    EXPECT_TRUE(text.contains(han)) << text.toStdString();
  }
  // The loop alone would also pass on a page without labels or with another title.
  EXPECT_TRUE(titleSeen);
}
