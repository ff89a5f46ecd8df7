// The stored forms of packs and takes come back byte for byte.
#include <QFile>
#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/records/dance_pack.h"
#include "core/records/practice_take_dto.h"

namespace {

// ASSERT macros need a function returning void, so a file that does not open is only recorded as a
// failure here, and the caller goes on with empty bytes.
QByteArray fixture(const char *name) {
  QFile file(QStringLiteral(KOLVANE_TEST_FIXTURES "/records/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

}  // namespace

TEST(LibraryRecordsRoundTrip, PackIndexComesBackByteForByte) {
  const QByteArray text = fixture("packs_index.json");
  QList<DancePack> packs;
  for (const Json &row : parseJson(text)) packs.append(DancePack::fromJson(row));
  ASSERT_EQ(packs.size(), 2);

  const DancePack &full = packs[0];
  EXPECT_EQ(full.title(), QString::fromUtf8("晨练 \\ 第一段"));
  // All six digits matter: a time kept in milliseconds would come back as 123000.
  EXPECT_EQ(full.createdAt().microsecond(), 123456);
  // Compared exactly: this is the double just below 0.8, so passing it through 15 digits would
  // turn it into 0.8.
  EXPECT_EQ(full.lastSpeed(), 0.7999999999999999);
  EXPECT_EQ(full.activeVideoPath(), QStringLiteral("/v/side.mp4"));
  EXPECT_EQ(full.videoFocus().entries().first().first, QStringLiteral("primary"));
  EXPECT_EQ(full.annotations()[0].label(), QString::fromUtf8("C位 \"A\""));
  EXPECT_TRUE(packs[1].muted());

  Json rows = Json::array();
  for (const DancePack &pack : packs) rows.push_back(pack.toJson());
  // Comparing text rather than parsed values also pins key order, spacing, escapes and the
  // spelling of numbers.
  EXPECT_EQ(dumpJsonBytes(rows), text);
  // A second pass through the records changes nothing either.
  EXPECT_EQ(DancePack::fromJson(full.toJson()), full);
}

TEST(LibraryRecordsRoundTrip, TakeIndexComesBackByteForByte) {
  const QByteArray text = fixture("takes_index.json");
  Json rows = Json::array();
  QList<PracticeTake> takes;
  for (const Json &row : parseJson(text)) takes.append(PracticeTakeDto::decode(row));
  ASSERT_EQ(takes.size(), 2);
  // One take lacks an alignment and the other has one, so both forms of the optional field pass
  // through decode and encode.
  EXPECT_FALSE(takes[0].alignment().has_value());
  ASSERT_TRUE(takes[1].alignment().has_value());
  EXPECT_EQ(takes[0].createdAt().microsecond(), 1);
  for (const PracticeTake &take : takes) rows.push_back(PracticeTakeDto::encode(take));
  EXPECT_EQ(dumpJsonBytes(rows), text);
}
