/*
 * Checks the library page's text and layout helpers against tables of input and expected output,
 * and the missing-video test against real files. Loops use EXPECT and stream the row's input or
 * name, so one bad row neither hides the others nor goes unnamed. Qt's default locale is the one
 * thing tests share; the first changes and restores it.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>
#include <QLocale>

#include "features/media_library/library_format.h"
#include "core/records/dance_pack.h"
#include "features/media_library/pack_grid_geometry.h"

namespace {

DancePack pack(std::int64_t positionMs, std::optional<QString> slot, double speed, QString video = QStringLiteral("/x.mp4")) {
  DancePack::Fields f;
  f.id = QStringLiteral("pack_1");
  f.title = QStringLiteral("t");
  f.videoPath = video;
  f.lastPositionMs = positionMs;
  f.lastSlotId = slot;
  f.lastSpeed = speed;
  return DancePack(std::move(f));
}

}  // namespace

TEST(LibraryFormat, BytesAndPlayPositions) {
  // A locale with a decimal comma and digit grouping changes nothing.
  const QLocale before;
  // The default locale is process-wide. No ASSERT stands between here and the restore, so a
  // failing row cannot leave it German for later tests.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The unit is chosen before rounding: 1048575 is still below 1 MB, so it prints as 1024.0 KB. MB
  // is the largest unit, even for 3LL << 40.
  const std::pair<std::int64_t, const char *> bytes[] = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1.0 KB"},        {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {5 * 1048576 + 104858, "5.1 MB"}, {3LL << 40, "3145728.0 MB"},
  };
  for (const auto &[n, text] : bytes) EXPECT_EQ(fmtBytes(n), QString::fromUtf8(text)) << n;

  // Time is cut, not rounded, so 59999 ms gives 00:59. Minutes run on without hours: 6000000 /
  // 60000 = 100.
  const std::pair<std::int64_t, const char *> positions[] = {
      {0, "00:00"},        {999, "00:00"},        {59999, "00:59"},        {60000, "01:00"},
      {187000, "03:07"},   {5999999, "99:59"},    {6000000, "100:00"},     {125 * 60000 + 40999, "125:40"},
  };
  for (const auto &[ms, text] : positions) EXPECT_EQ(fmtMs(ms), QString::fromUtf8(text)) << ms;
  EXPECT_EQ(fmtSpeed(0.75), QStringLiteral("0.75"));
  QLocale::setDefault(before);
}

TEST(LibraryFormat, SpeedsAreShortestWithAFraction) {
  const std::pair<double, const char *> speeds[] = {{0.75, "0.75"}, {1.0, "1.0"}, {1.25, "1.25"}, {2.0, "2.0"}, {0.1, "0.1"}};
  for (const auto &[speed, text] : speeds) EXPECT_EQ(fmtSpeed(speed), QString::fromUtf8(text)) << speed;
}

TEST(LibraryFormat, CardStatusByPack) {
  struct Case {
    const char *name;
    DancePack pack;
    bool missing;
    const char *text;
    PackCardStatus::Tone tone;
    PackCardStatus::Icon icon;
    const char *word;
  };
  using T = PackCardStatus::Tone;
  using I = PackCardStatus::Icon;
  // A pack is fresh only at position 0 with no slot. 187000 ms is 187 s, hence 03:07.
  const Case cases[] = {
      {"fresh", pack(0, std::nullopt, 1.0), false, "已添加 · 可以开始练习", T::Muted, I::Play, "开始练习"},
      {"position 0 with a section resumes", pack(0, QStringLiteral("slot_1"), 0.75), false, "上次 00:00 · 0.75×", T::Muted,
       I::Play, "继续练习"},
      {"position resumes", pack(187000, std::nullopt, 1.0), false, "上次 03:07 · 1.0×", T::Muted, I::Play, "继续练习"},
      {"faster", pack(61000, std::nullopt, 1.25), false, "上次 01:01 · 1.25×", T::Muted, I::Play, "继续练习"},
      {"missing wins", pack(61000, std::nullopt, 1.25), true, "视频找不到了，点此重新选择", T::Error, I::FolderOpen, "重新选择"},
  };
  for (const Case &c : cases) {
    const PackCardStatus status = packCardStatus(c.pack, c.missing);
    EXPECT_EQ(status.text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(status.tone, c.tone) << c.name;
    EXPECT_EQ(status.icon, c.icon) << c.name;
    EXPECT_EQ(status.actionWord, QString::fromUtf8(c.word)) << c.name;
  }
  // One millisecond is enough to count as started, although it would print as 00:00.
  EXPECT_FALSE(packIsFresh(pack(1, std::nullopt, 1.0)));
}

TEST(LibraryFormat, MissingMeansNoFileAtTheVideoPath) {
  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("v.mp4"));
  EXPECT_TRUE(packVideoMissing(pack(0, std::nullopt, 1.0, video)));
  EXPECT_TRUE(packVideoMissing(pack(0, std::nullopt, 1.0, dir.path())));  // a folder is no video
  EXPECT_TRUE(packVideoMissing(pack(0, std::nullopt, 1.0, QString())));
  QFile file(video);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // The file has no bytes: existence is enough.
  EXPECT_FALSE(packVideoMissing(pack(0, std::nullopt, 1.0, video)));
}

TEST(LibraryFormat, GridGeometryByPageWidth) {
  struct Case {
    int width, margin, columns, tileWidth;
  };
  // Tiles share what both margins and the gaps of 22 leave, rounded down: 1280 - 80 - 44 = 1156,
  // and a third of that is 385. At 900 the margin grows from 18 to 40, so the inner width falls
  // from 863 to 820 and three columns become two.
  const Case cases[] = {
      {360, 18, 1, 324}, {599, 18, 1, 563}, {600, 18, 2, 271}, {899, 18, 3, 273}, {900, 40, 2, 399}, {1280, 40, 3, 385},
  };
  for (const Case &c : cases) {
    const PackGridGeometry g = packGridGeometry(c.width);
    EXPECT_EQ(g.margin, c.margin) << c.width;
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_EQ(g.tileWidth, c.tileWidth) << c.width;
    EXPECT_EQ(g.tileHeight, 250) << c.width;
  }
  // At the same width, a second argument of 18 makes tiles 20 taller.
  EXPECT_EQ(packGridGeometry(900, 18).tileHeight, 270);
}
