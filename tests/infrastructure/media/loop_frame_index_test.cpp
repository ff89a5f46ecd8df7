/*
 * Checks how lines of a time in seconds and a byte size become millisecond times and byte offsets,
 * and how a time is then looked up. One loop runs the parse table, where a row gives either the
 * exact failure text or the expected times and offsets. The lookup test builds its index through
 * the same parser.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "infrastructure/media/loop_frame_index.h"

namespace {

struct ParseCase {
  const char *name;
  const char *text;
  // The sizes must add up to exactly this: 5 + 5 is refused against both 9 and 11.
  int64_t mjpgLength;
  // Subtracted from each time in ms: 0.1 s with 250 gives -150.
  int64_t offsetMs;
  std::vector<int64_t> times;    // expected on success
  // One entry more than times, ending at mjpgLength: sizes 10, 20, 30 give 0, 10, 30, 60.
  std::vector<int64_t> offsets;  // expected on success
  const char *error;             // expected failure text, or nullptr
};

const ParseCase kParseCases[] = {
    {"plain", "0.000 10\n0.033 20\n0.067 30\n", 60, 0, {0, 33, 67}, {0, 10, 30, 60}, nullptr},
    {"offset makes pre-roll negative", "0 5\n0.1 5\n0.25 5\n0.3 5", 20, 250, {-250, -150, 0, 50}, {0, 5, 10, 15, 20},
     nullptr},
    {"windows line ends and blank lines", "\r\n0.5 7\r\n\r\n  \n0.6\t8\r\n", 15, 0, {500, 600}, {0, 7, 15}, nullptr},
    {"equal times", "1 4\n1 4\n", 8, 0, {1000, 1000}, {0, 4, 8}, nullptr},
    {"halves round away from zero", "0.0005 1\n0.0015 1\n", 2, 0, {1, 2}, {0, 1, 2}, nullptr},
    {"three fields", "0.1 5 x\n", 5, 0, {}, {}, "视频帧索引无效"},
    {"one field", "0.1\n", 5, 0, {}, {}, "视频帧索引无效"},
    {"time not a number", "abc 5\n", 5, 0, {}, {}, "Invalid double"},
    {"time not finite", "inf 5\n", 5, 0, {}, {}, "视频帧索引无效"},
    {"time nan", "nan 5\n", 5, 0, {}, {}, "视频帧索引无效"},
    {"size zero", "0.1 0\n", 0, 0, {}, {}, "视频帧顺序无效"},
    {"size negative", "0.1 -3\n", 0, 0, {}, {}, "视频帧顺序无效"},
    {"size not an integer", "0.1 1.5\n", 1, 0, {}, {}, "Invalid radix-10 number"},
    {"time goes back", "0.2 5\n0.1 5\n", 10, 0, {}, {}, "视频帧顺序无效"},
    {"no frames", "\n \n", 0, 0, {}, {}, "视频帧不完整"},
    {"sizes short of the file", "0.1 5\n0.2 5\n", 11, 0, {}, {}, "视频帧不完整"},
    {"sizes beyond the file", "0.1 5\n0.2 5\n", 9, 0, {}, {}, "视频帧不完整"},
};

}  // namespace

TEST(LoopFrameIndex, ParseTable) {
  for (const ParseCase &c : kParseCases) {
    SCOPED_TRACE(c.name);
    std::optional<LoopFrameIndex> index;
    QString failure;
    try {
      index = LoopFrameIndex::parse(QString::fromUtf8(c.text), c.mjpgLength, c.offsetMs);
    } catch (const LoopFrameIndex::FormatError &e) {
      failure = QString::fromUtf8(e.what());
    }
    if (c.error != nullptr) {
      // If a bad row parses after all, failure is still empty and this comparison fails.
      EXPECT_EQ(failure, QString::fromUtf8(c.error));
      continue;
    }
    ASSERT_TRUE(index.has_value()) << failure.toStdString();
    EXPECT_EQ(index->times(), c.times);
    EXPECT_EQ(index->offsets(), c.offsets);
  }
}

TEST(LoopFrameIndex, FrameForTimeIsTheLastAtOrBefore) {
  const LoopFrameIndex index = LoopFrameIndex::parse(QStringLiteral("0 1\n0.1 1\n0.1 1\n0.3 1\n"), 4, 50);
  // times: -50, 50, 50, 250
  const std::pair<int64_t, int> cases[] = {{-1000, 0}, {-50, 0}, {49, 0}, {50, 2}, {249, 2}, {250, 3}, {99999, 3}};
  // Times outside the index clamp to frame 0 or 3; frames 1 and 2 share 50 ms, and the later one
  // wins.
  for (const auto &[t, frame] : cases) {
    EXPECT_EQ(index.frameAt(t), frame) << "t=" << t;
  }
}
