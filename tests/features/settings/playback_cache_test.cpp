/*
 * Follows the playback cache from raw JSON up to the card on screen. The parsing tests feed good
 * and broken maps to the two fromMap readers, and the formatting test pins the size texts. The
 * card's state is then driven by a scripted service whose answers are used up in call order, so
 * each outcome of a refresh or a clear can be staged. The last tests build the real widget, two of
 * them on real files in a temporary folder. Those also change process-wide settings, such as the
 * cache root, the environment and the theme, and set them again before they end.
 */
#include <deque>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTimer>

#include "features/settings/playback_cache_card.h"
#include "features/settings/playback_cache_service.h"
#include "infrastructure/channels/method_channel.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "support/file_fixtures.h"
#include "support/run_task.h"
#include "ui/theme/kolvane_theme.h"

using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Parses as it stands: idle, with every required size present. The optional keys (otherFiles,
// otherBytes, busyReason) are left out, so a test that needs one adds it itself.
Json report(std::int64_t video = 0, std::int64_t temporary = 0) {
  Json m = Json::object();
  m["videoBytes"] = video;
  m["audioBytes"] = 0;
  m["temporaryBytes"] = temporary;
  m["videoBudgetBytes"] = 0;
  m["audioBudgetBytes"] = 0;
  m["busy"] = false;
  return m;
}

// The busy flag goes into the outer map, beside remaining and not inside it. The two can therefore
// disagree, which the clear result test relies on.
Json clearAnswer(std::int64_t deletedBytes, std::int64_t deletedFiles, Json failed, Json remaining, bool busy) {
  Json m = Json::object();
  m["deletedBytes"] = deletedBytes;
  m["deletedFiles"] = deletedFiles;
  m["failedFiles"] = std::move(failed);
  m["remaining"] = std::move(remaining);
  m["busy"] = busy;
  return m;
}

// Turns both outcomes into text so that one comparison covers them. "<read>" means the map was
// accepted and can't be mistaken for an "Invalid ..." message. An exception of another type is not
// caught here and fails the test.
std::string formatErrorOf(const Json &map) {
  try {
    PlaybackCacheInfo::fromMap(map);
  } catch (const PlaybackCacheFormatError &e) {
    return e.what();
  }
  return "<read>";
}

}  // namespace

TEST(PlaybackCacheInfo, EverySizeKeyIsReadStrictlyInTableOrder) {
  for (const char *key : {"videoBytes", "audioBytes", "temporaryBytes", "videoBudgetBytes", "audioBudgetBytes"}) {
    SCOPED_TRACE(key);
    // In turn: missing, negative, a floating-point number, a numeric string and a boolean. 1.0 is
    // refused although its value is whole, so the JSON type counts and not just the value.
    for (const Json &bad : {Json(), Json(-1), Json(1.0), Json("12"), Json(true)}) {
      Json m = report(5, 6);
      if (bad.is_null()) {
        m.erase(key);
      } else {
        m[key] = bad;
      }
      EXPECT_EQ(formatErrorOf(m), std::string("Invalid ") + key) << bad.dump();
    }
  }
  // Optional does not mean unchecked: once one of these keys is present, a negative number is
  // refused as it is for the required sizes.
  for (const char *key : {"otherFiles", "otherBytes"}) {
    Json m = report();
    m[key] = -3;
    EXPECT_EQ(formatErrorOf(m), std::string("Invalid ") + key);
  }
  // The first failing key decides.
  Json both = report();
  both.erase("videoBytes");
  both["otherBytes"] = "x";
  EXPECT_EQ(formatErrorOf(both), "Invalid videoBytes");
}

TEST(PlaybackCacheInfo, OptionalKeysAndTheBusyFlag) {
  Json m = report(2048, 10);
  m.erase("busy");
  const PlaybackCacheInfo plain = PlaybackCacheInfo::fromMap(m);
  EXPECT_EQ(plain.otherFiles, 0);
  EXPECT_EQ(plain.otherBytes, 0);
  EXPECT_FALSE(plain.busy);
  // 2048 of video, 0 of audio and 10 of temporary files.
  EXPECT_EQ(plain.totalBytes(), 2058);
  // Present as null reads as absent; a required key that is null stays invalid.
  Json nulls = m;
  nulls["otherFiles"] = nullptr;
  nulls["otherBytes"] = nullptr;
  const PlaybackCacheInfo none = PlaybackCacheInfo::fromMap(nulls);
  EXPECT_EQ(none.otherFiles, 0);
  EXPECT_EQ(none.otherBytes, 0);
  nulls["temporaryBytes"] = nullptr;
  EXPECT_EQ(formatErrorOf(nulls), "Invalid temporaryBytes");

  // Only a real JSON true means busy. Unlike the sizes, a wrong type here is no error and simply
  // reads as idle.
  for (const Json &notTrue : {Json("true"), Json(1), Json(false)}) {
    m["busy"] = notTrue;
    EXPECT_FALSE(PlaybackCacheInfo::fromMap(m).busy) << notTrue.dump();
  }
  m["busy"] = true;
  m["busyReason"] = "practice";
  EXPECT_TRUE(PlaybackCacheInfo::fromMap(m).busy);
  // The reason may be missing, but when it is present it must be a string.
  m["busyReason"] = 3;
  EXPECT_THROW(PlaybackCacheInfo::fromMap(m), std::invalid_argument);
}

TEST(PlaybackCacheClearResult, ReadsCountsAndTakesBusyFromTheOuterMap) {
  Json remaining = report(100);
  remaining["busy"] = true;
  remaining["busyReason"] = 7;  // replaced by the outer map's (absent) value
  // Reading the inner map as it stands would throw on the reason 7, so getting a result at all
  // shows that the outer values went in first.
  const PlaybackCacheClearResult r =
      PlaybackCacheClearResult::fromMap(clearAnswer(4096, 2, Json::array({"a.mp4"}), remaining, false));
  EXPECT_EQ(r.deletedBytes, 4096);
  EXPECT_EQ(r.deletedFiles, 2);
  EXPECT_EQ(r.failedCount, 1);
  EXPECT_EQ(r.remaining.videoBytes, 100);
  EXPECT_FALSE(r.remaining.busy);

  // The reverse case: the inner report says idle and the outer flag makes it busy.
  Json outerBusy = clearAnswer(0, 0, Json::array(), report(), true);
  EXPECT_TRUE(PlaybackCacheClearResult::fromMap(outerBusy).remaining.busy);
  outerBusy["busyReason"] = false;
  EXPECT_THROW(PlaybackCacheClearResult::fromMap(outerBusy), std::invalid_argument);

  const Json good = clearAnswer(0, 0, Json::array(), report(), false);
  // A list of pairs, not a map, because deletedBytes comes twice: once negative and once as null,
  // which the loop turns into a missing key.
  for (const auto &[key, value] : std::initializer_list<std::pair<const char *, Json>>{
           {"deletedBytes", Json(-1)}, {"deletedFiles", Json(0.5)}, {"failedFiles", Json::object()},
           {"remaining", Json::array()}, {"deletedBytes", Json()}}) {
    Json bad = good;
    if (value.is_null()) {
      bad.erase(key);
    } else {
      bad[key] = value;
    }
    try {
      PlaybackCacheClearResult::fromMap(bad);
      // Reached only when fromMap accepted the bad map; without this line such a case would pass
      // silently.
      ADD_FAILURE() << key << " " << value.dump();
    } catch (const PlaybackCacheFormatError &e) {
      // One fixed message whichever key is wrong, where PlaybackCacheInfo names the key.
      EXPECT_STREQ(e.what(), "Invalid cache clear result");
    }
  }
}

TEST(FormatPlaybackCacheBytes, UnitsAndDecimals) {
  // The unit is chosen before rounding, so 1048575, one byte short of a MiB, gives "1024.0 KiB".
  // KiB keep their decimal even when whole, while whole MiB drop it: 3145728 is "3 MiB" and
  // 3670016 is "3.5 MiB".
  const std::pair<std::int64_t, const char *> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},      {1024, "1.0 KiB"}, {1536, "1.5 KiB"},      {1048575, "1024.0 KiB"},
      {1048576, "1 MiB"},  {1572864, "1.5 MiB"},  {3145728, "3 MiB"}, {3670016, "3.5 MiB"},
  };
  for (const auto &[bytes, text] : cases) EXPECT_EQ(formatPlaybackCacheBytes(bytes), QString::fromUtf8(text)) << bytes;
}

namespace {

// A card on a scripted cache: each call takes the next answer (a map or a failure).
struct CardRig {
  // Functions rather than ready maps, so that an answer can throw inside the call as a failing
  // platform would. A test must queue one for each call it causes, because front() on an empty
  // deque is undefined.
  std::deque<std::function<Json()>> answers;
  QStringList methods;
  // Replies to the confirm dialog, oldest first. With none queued the dialog counts as declined.
  std::deque<bool> confirms;
  // Shorthand for owner.get(); it owns nothing.
  PlaybackCacheCardState *state = nullptr;
  std::unique_ptr<PlaybackCacheCardState> owner;

  // The first answer is queued before the refresh that uses it, and that refresh has finished when
  // the constructor returns, so a test starts from a settled report. The lambdas hold this, so a
  // rig must stay where it was built.
  explicit CardRig(std::function<Json()> first) {
    answers.push_back(std::move(first));
    owner = std::make_unique<PlaybackCacheCardState>(
        PlaybackCacheService([this](QString method) -> QCoro::Task<Json> {
          methods << method;
          std::function<Json()> next = answers.front();
          // Removed before it runs, so an answer that throws is used up as well.
          answers.pop_front();
          co_return next();
        }),
        [this]() -> QCoro::Task<bool> {
          const bool answer = !confirms.empty() && confirms.front();
          if (!confirms.empty()) confirms.pop_front();
          co_return answer;
        });
    state = owner.get();
    runTask(state->refresh());
  }
  // With confirm false the answer stays in the queue, since the service is not called.
  void clear(std::function<Json()> answer, bool confirm = true) {
    answers.push_back(std::move(answer));
    confirms.push_back(confirm);
    runTask(state->clear());
  }
};

}  // namespace

TEST(PlaybackCacheCard, ClearingIsOfferedOnlyForAnIdleCacheThatHoldsSomething) {
  struct Case {
    Json map;
    bool canClear;
  };
  Json busy = report(4096);
  busy["busy"] = true;
  // Either kind of file is enough to offer clearing, even 12 temporary bytes. The last row holds
  // 4096 bytes and is refused only because the cache is busy.
  const Case cases[] = {{report(0, 0), false}, {report(4096, 0), true}, {report(0, 12), true}, {busy, false}};
  for (const Case &c : cases) {
    CardRig rig([m = c.map] { return m; });
    EXPECT_TRUE(rig.state->canRefresh());
    EXPECT_EQ(rig.state->canClear(), c.canClear) << c.map.dump();
  }
  // A report that can't be read leaves an error and no info, and without info there is nothing to
  // clear.
  CardRig broken([] {
    Json m = report();
    m["videoBytes"] = -1;
    return m;
  });
  EXPECT_EQ(broken.state->error(), kCacheReadFailed);
  EXPECT_FALSE(broken.state->info());
  EXPECT_FALSE(broken.state->canClear());
}

TEST(PlaybackCacheCard, ReportLines) {
  Json m = report(3145728, 1536);
  m["otherFiles"] = 2;
  m["otherBytes"] = 1024;
  m["busy"] = true;
  CardRig rig([m] { return m; });
  // The flag in each pair is true for the two notes that follow the sizes. The total is 3145728 +
  // 1536 = 3147264 bytes, slightly over 3 MiB, so it prints as "3.0 MiB" while the exact video
  // size prints as "3 MiB".
  const QList<std::pair<QString, bool>> lines = rig.state->reportLines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0].first, QStringLiteral("兼容视频 3 MiB"));
  EXPECT_EQ(lines[1].first, QStringLiteral("临时文件 1.5 KiB"));
  EXPECT_EQ(lines[2].first, QStringLiteral("合计 3.0 MiB"));
  EXPECT_EQ(lines[3], std::make_pair(QStringLiteral("保留 2 项其他文件（1.0 KiB），未纳入清理。"), true));
  EXPECT_EQ(lines[4], std::make_pair(QStringLiteral("缓存正在使用或准备中，请先退出练习页再刷新。"), true));
  CardRig plain([] { return report(10); });
  EXPECT_EQ(plain.state->reportLines().size(), 3) << "no 保留 line without other files";
}

TEST(PlaybackCacheCard, ClearOutcomes) {
  struct Case {
    const char *name;
    std::function<Json()> answer;
    // Each row sets exactly one of notice and error, so the checks below also prove that the other
    // one stays empty.
    std::optional<QString> notice;
    std::optional<QString> error;
    // After a refusal the card must still hold a report, now marked busy, which switches clearing
    // off. The cache_busy exception brings no report of its own, yet has to end in the same state.
    bool keepsBusyReport;
  };
  const Case cases[] = {
      {"deleted", [] { return clearAnswer(2097152, 3, Json::array(), report(), false); },
       QStringLiteral("已清理 2 MiB，需要时会重新生成。"), std::nullopt, false},
      {"nothing there", [] { return clearAnswer(0, 0, Json::array(), report(), false); }, kCacheAlreadyEmpty, std::nullopt,
       false},
      {"partial", [] { return clearAnswer(1024, 1, Json::array({"x.mp4", "working-1"}), report(5000), false); },
       QStringLiteral("已清理 1.0 KiB，仍有 2 个文件未能清理，请稍后重试。"), std::nullopt, false},
      // Refused because the cache is in use: never reported as an empty cache.
      {"busy", [] { return clearAnswer(0, 0, Json::array(), report(4096), true); }, kCacheBusyNotice, std::nullopt, true},
      {"cache_busy error", []() -> Json { throw PlatformException(QStringLiteral("cache_busy"), QStringLiteral("busy")); },
       kCacheBusyNotice, std::nullopt, true},
      {"other error", []() -> Json { throw PlatformException(QStringLiteral("io"), QStringLiteral("x")); }, std::nullopt,
       kCacheClearFailed, false},
      {"unreadable answer", [] { return Json::object(); }, std::nullopt, kCacheClearFailed, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CardRig rig([] { return report(4096); });
    ASSERT_TRUE(rig.state->canClear());
    rig.clear(c.answer);
    EXPECT_EQ(rig.state->notice(), c.notice);
    EXPECT_EQ(rig.state->error(), c.error);
    EXPECT_FALSE(rig.state->isClearing());
    if (c.keepsBusyReport) {
      ASSERT_TRUE(rig.state->info());
      EXPECT_TRUE(rig.state->info()->busy);
      EXPECT_FALSE(rig.state->canClear());
    }
    // A failed clear may have removed part of the files, so the earlier sizes must not stay on the
    // card.
    if (c.error) {
      EXPECT_FALSE(rig.state->info());
    }
  }

  CardRig declined([] { return report(4096); });
  declined.clear([] { return clearAnswer(4096, 1, Json::array(), report(), false); }, false);
  // The single call is the refresh made by the rig's constructor.
  EXPECT_EQ(declined.methods, QStringList{QStringLiteral("cacheInfo")}) << "a declined dialog clears nothing";
  EXPECT_FALSE(declined.state->notice());
  EXPECT_TRUE(declined.state->canClear());
}

TEST(PlaybackCacheCard, BothButtonsAreOffWhileAReportIsRead) {
  bool answered = false;
  PlaybackCacheCard card(PlaybackCacheService([&answered](QString) -> QCoro::Task<Json> {
    // The answer needs a turn of the event loop, so the card is certain to be still loading when
    // the constructor returns and the first checks run.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(1);
    co_await tick;
    answered = true;
    co_return report(4096);
  }));
  EXPECT_TRUE(card.state()->isLoading());
  EXPECT_FALSE(card.refreshButton()->isEnabled());
  EXPECT_FALSE(card.clearButton()->isEnabled());
  EXPECT_TRUE(card.shownTexts().contains(QStringLiteral("正在读取…")));
  // answered turns true just before the report is handed over, so the wait also needs the card to
  // have finished loading.
  ASSERT_TRUE(waitUntil([&] { return answered && !card.state()->isLoading(); }));
  EXPECT_TRUE(card.refreshButton()->isEnabled());
  EXPECT_TRUE(card.clearButton()->isEnabled());
  EXPECT_FALSE(card.shownTexts().contains(QStringLiteral("正在读取…")));
}

TEST(PlaybackCacheCard, TheRealCacheIsMeasuredAndEmptied) {
  QTemporaryDir dir;
  // The root is static and shared by the whole process. It has to be set before directory() is
  // asked and before the card starts measuring.
  FfmpegCompatibleVideo::setCacheRoot(dir.path());
  const QString folder = runTask(FfmpegCompatibleVideo::directory());
  // Three kinds of file: a name of 64 characters plus .mp4 counts as compatible video, a file
  // under working-1 as temporary, and notes.txt as neither. 3 << 20 is 3145728 bytes, exactly 3
  // MiB.
  fixtures::writeRaw(folder + QStringLiteral("/") + QString(64, QLatin1Char('a')) + QStringLiteral(".mp4"), QByteArray(3 << 20, 'v'));
  fixtures::writeRaw(folder + QStringLiteral("/working-1/video.mp4"), QByteArray(1536, 't'));
  fixtures::writeRaw(folder + QStringLiteral("/notes.txt"), "kept");

  PlaybackCacheCard card;
  ASSERT_TRUE(waitUntil([&] { return card.state()->info().has_value(); }));
  EXPECT_EQ(card.shownTexts().mid(0, 3), (QStringList{QStringLiteral("兼容视频 3 MiB"), QStringLiteral("临时文件 1.5 KiB"),
                                                      QStringLiteral("合计 3.0 MiB")}));
  EXPECT_TRUE(card.clearButton()->isEnabled());
  EXPECT_TRUE(card.refreshButton()->isEnabled());

  // Clears through a service of its own, which works on the same static root and asks for no
  // confirmation.
  const PlaybackCacheClearResult cleared = runTask(PlaybackCacheService().clear());
  EXPECT_EQ(cleared.deletedFiles, 2);
  // notes.txt is still there, so the total leaves other files out.
  EXPECT_EQ(cleared.remaining.totalBytes(), 0);
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/notes.txt")));
  FfmpegCompatibleVideo::setCacheRoot(QString());
}

// The camera's recordings waiting to be saved lie beside the cache: the card counts them
// as kept files, and its clear never deletes them.
TEST(PlaybackCacheCard, RecordingsWaitingToBeSavedAreShownAndNeverCleared) {
  QTemporaryDir dir;
  FfmpegCompatibleVideo::setCacheRoot(dir.filePath(QStringLiteral("cache")));
  const QByteArray savedCacheHome = qgetenv("XDG_CACHE_HOME");
  // Must come before followRecordingsFolder() is called, so that the recording lands in the
  // temporary folder and not in the user's own cache.
  qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("home-cache")).toUtf8());
  const QString folder = runTask(FfmpegCompatibleVideo::directory());
  fixtures::writeRaw(folder + QStringLiteral("/") + QString(64, QLatin1Char('b')) + QStringLiteral(".mp4"), QByteArray(2048, 'v'));
  const QString recording = followRecordingsFolder() + QStringLiteral("/recording_1.mp4");
  fixtures::writeRaw(recording, QByteArray(3 << 20, 'r'));

  PlaybackCacheCard card;
  ASSERT_TRUE(waitUntil([&] { return card.state()->info().has_value(); }));
  EXPECT_TRUE(card.shownTexts().contains(QStringLiteral("保留 1 项其他文件（3 MiB），未纳入清理。")))
      << card.shownTexts().join(" | ").toStdString();
  const PlaybackCacheClearResult cleared = runTask(PlaybackCacheService().clear());
  // Only the 64-character video is deleted; the recording comes back in the remaining report as
  // one other file with its full 3145728 bytes.
  EXPECT_EQ(cleared.deletedFiles, 1);
  EXPECT_EQ(cleared.remaining.otherFiles, 1);
  EXPECT_EQ(cleared.remaining.otherBytes, 3 << 20);
  EXPECT_TRUE(QFile::exists(recording));
  qputenv("XDG_CACHE_HOME", savedCacheHome);
  FfmpegCompatibleVideo::setCacheRoot(QString());
}

// In a narrow window the two buttons wrap onto their own lines, each whole and inside
// the card, instead of being squeezed and cut.
TEST(PlaybackCacheCard, ItsButtonsWrapInANarrowCard) {
  // The app's style sheet gives the buttons their real paddings.
  QApplication *app = qApp;
  // Palette and style sheet belong to the whole application. Without putting them back, later
  // tests would measure widgets with this theme's paddings.
  const QPalette oldPalette = app->palette();
  const QString oldSheet = app->styleSheet();
  applyKolvaneTheme(app, kolvaneLightTheme());
  for (const int width : {200, 600}) {
    SCOPED_TRACE(width);
    PlaybackCacheCard card(PlaybackCacheService([](QString) -> QCoro::Task<Json> { co_return report(4096); }));
    ASSERT_TRUE(waitUntil([&] { return !card.state()->isLoading(); }));
    // heightForWidth() is -1 when the layout has no such rule, and the size hint then has to do.
    // The height must suit the width, or wrapped buttons would fall outside the card.
    card.resize(width, card.heightForWidth(width) > 0 ? card.heightForWidth(width) : card.sizeHint().height());
    card.show();
    // The layouts run from posted events: wait until the buttons have their places.
    ASSERT_TRUE(waitUntil([&] { return card.clearButton()->width() >= card.clearButton()->sizeHint().width(); }));
    card.layout()->activate();
    for (QPushButton *button : {card.refreshButton(), card.clearButton()}) {
      EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
      // Mapped into the card's coordinates, because a button's own position is relative to its
      // direct parent.
      const QRect inCard(button->mapTo(&card, QPoint(0, 0)), button->size());
      EXPECT_TRUE(card.rect().contains(inCard)) << button->text().toStdString();
    }
    const bool stacked = card.clearButton()->mapTo(&card, QPoint(0, 0)).y() >
                         card.refreshButton()->mapTo(&card, QPoint(0, 0)).y();
    // Stacked at 200, side by side at 600; 300 merely separates the two test widths.
    EXPECT_EQ(stacked, width < 300);
  }
  app->setStyleSheet(oldSheet);
  app->setPalette(oldPalette);
}
