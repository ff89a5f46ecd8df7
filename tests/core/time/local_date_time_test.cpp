/*
 * Checks how a local date and time is written as ISO text, parsed from it, converted from zoned
 * text and taken from the clock. Parsing is tested by writing the result again, so those cases
 * rely on toIsoText, which the first test pins down. The zone test changes the TZ variable of the
 * whole process and puts it back at the end.
 */
#include <ctime>

#include <gtest/gtest.h>

#include "core/time/local_date_time.h"

TEST(LocalDateTime, WritesMillisecondsAlwaysAndMicrosecondsWhenSet) {
  EXPECT_EQ(LocalDateTime::fromFields(2024, 2, 29, 7, 5, 9)->toIsoText(), "2024-02-29T07:05:09.000");
  EXPECT_EQ(LocalDateTime::fromFields(2024, 2, 29, 7, 5, 9, 120000)->toIsoText(), "2024-02-29T07:05:09.120");
  // Six digits appear only when something remains below the millisecond: 120034 us leaves 34,
  // while 120000 us leaves nothing and gives three digits.
  EXPECT_EQ(LocalDateTime::fromFields(2024, 2, 29, 7, 5, 9, 120034)->toIsoText(), "2024-02-29T07:05:09.120034");
  EXPECT_EQ(LocalDateTime::fromFields(1, 1, 1)->toIsoText(), "0001-01-01T00:00:00.000");
  EXPECT_EQ(LocalDateTime::fromFields(1969, 12, 31, 23, 59, 59, 999999)->toIsoText(), "1969-12-31T23:59:59.999999");
}

TEST(LocalDateTime, ParsesTheAcceptedForms) {
  struct Case {
    const char *text;
    const char *written;  // nullptr: does not parse
  };
  // Digits past the sixth are cut, not rounded: .1234567 becomes .123456. A comma or a space
  // separator is accepted, but hour 24, second 60 and trailing characters are not.
  const Case cases[] = {
      {"2025-03-04T05:06:07.890123", "2025-03-04T05:06:07.890123"},
      {"2025-03-04T05:06:07.890", "2025-03-04T05:06:07.890"},
      {"2025-03-04T05:06:07.8", "2025-03-04T05:06:07.800"},
      {"2025-03-04T05:06:07,1234567", "2025-03-04T05:06:07.123456"},
      {"2025-03-04 05:06:07", "2025-03-04T05:06:07.000"},
      {"2025-03-04T05:06", "2025-03-04T05:06:00.000"},
      {"2025-03-04", "2025-03-04T00:00:00.000"},
      {"2025-02-29T00:00:00", nullptr},
      {"2025-13-01T00:00:00", nullptr},
      {"2025-01-01T24:00:00", nullptr},
      {"2025-01-01T00:00:60", nullptr},
      {"2025-01-01T00:00:00.", nullptr},
      {"2025-1-01", nullptr},
      {"2025-01-01T", nullptr},
      {"2025-01-01T00:00:00 ", nullptr},
      {"not a date", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    const auto parsed = LocalDateTime::parse(std::string_view(c.text));
    if (c.written) {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed->toIsoText(), c.written) << c.text;
    } else {
      EXPECT_FALSE(parsed.has_value()) << c.text;
    }
  }
}

TEST(LocalDateTime, ZonedTextBecomesLocalTime) {
  // A zone east of UTC without summer time, so the conversion is visible.
  const QByteArray oldTz = qgetenv("TZ");
  qputenv("TZ", "Asia/Shanghai");
  tzset();
  const auto utc = LocalDateTime::parse(std::string_view("2025-06-01T12:00:00Z"));
  // 14:30 at +02:30 is 12:00 UTC, the same instant as above, and 20:00 in the zone set here.
  const auto shifted = LocalDateTime::parse(std::string_view("2025-06-01T14:30:00+02:30"));
  ASSERT_TRUE(utc && shifted);
  EXPECT_EQ(*utc, *shifted);
  const QDateTime expected = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toLocalTime();
  EXPECT_EQ(utc->toQDateTime(), expected);
  EXPECT_EQ(utc->toIsoText(), "2025-06-01T20:00:00.000");
  // A null value means TZ was unset, which differs from set but empty, so it is removed rather
  // than set to "".
  if (oldTz.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", oldTz);
  tzset();
}

TEST(LocalDateTime, NowIsTheLocalWallClock) {
  const QDateTime before = QDateTime::currentDateTime();
  const LocalDateTime now = LocalDateTime::now();
  const QDateTime after = QDateTime::currentDateTime();
  EXPECT_GE(now.toQDateTime(), before.addMSecs(-1));
  EXPECT_LE(now.toQDateTime(), after);
}
