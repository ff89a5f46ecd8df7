/*
 * Tests the open dialog's name filter on real files: it creates videos and near misses in a
 * temporary folder, cuts the patterns out of the filter text, and expects a case-sensitive listing
 * with them to return just the videos.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/ports/video_picker.h"

// The open dialog's filter, applied the way a case-sensitive file system listing applies it.
TEST(VideoPickerFilter, MatchesEveryVideoExtensionInAnyLetterCase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList videos{QStringLiteral("a.AVI"),   QStringLiteral("b.flv"),   QStringLiteral("c.M4v"),
                           QStringLiteral("d.mkv"),   QStringLiteral("e.MOV"),   QStringLiteral("f.mp4"),
                           QStringLiteral("g.Mpeg"),  QStringLiteral("h.webm"),  QStringLiteral("i.WMV"),
                           QStringLiteral("Clip.MP4"), QStringLiteral("my dance.mOv")};
  const QStringList others{QStringLiteral("notes.txt"), QStringLiteral("clip.mp4.part"), QStringLiteral("mp4"),
                           QStringLiteral("clip.mpg"), QStringLiteral("clip.mp3"), QStringLiteral("clipmp4")};
  for (const QString &name : videos + others) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  // Takes the parenthesised group at the end of the text; "Videos (*.a *.b)" would give two
  // patterns.
  const QRegularExpression inParentheses(QStringLiteral("\\(([^)]*)\\)$"));
  const QRegularExpressionMatch match = inParentheses.match(practiceVideoNameFilter());
  ASSERT_TRUE(match.hasMatch()) << practiceVideoNameFilter().toStdString();
  const QStringList patterns = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // With one pattern per extension, the letter cases have to be covered inside each pattern.
  EXPECT_EQ(patterns.size(), practiceVideoExtensions().size());

  QStringList listed = QDir(dir.path()).entryList(patterns, QDir::Files | QDir::CaseSensitive, QDir::Name);
  QStringList expected = videos;
  // Both lists are sorted the same way, because the directory's name order may treat letter case
  // differently.
  expected.sort();
  listed.sort();
  EXPECT_EQ(listed, expected);
}
