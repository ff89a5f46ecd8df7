/*
 * Converts between calendar fields, ISO-like text, epoch instants and one signed count of
 * wall-clock microseconds. Two civil-date conversions, each the inverse of the other, do the day
 * arithmetic, and the field getters recompute their value from the count on each call. Parsing
 * walks the text with a small cursor and leaves the range checks to fromFields. Text with a zone
 * then goes on through epoch time and localtime_r; text without one is taken as local as it
 * stands.
 */
#include "core/time/local_date_time.h"

#include <cstdio>
#include <ctime>

#include "core/time/epoch_clock.h"

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;
constexpr std::int64_t kUsPerDay = 86'400 * kUsPerSecond;

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 us divided by a day gives day -1, not day 0. Dates before 1970 depend on this.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the shifted year, where it needs no special case.
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11 here, and (153 * month + 2) / 5 is the number of
  // days before that month: for April, (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 146097 days, and 719468 days lie between 0000-03-01, where the
  // shifted count starts, and 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  int year;
  int month;
  int day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  // Floored, so the day within the era stays in 0..146096 even for a negative z.
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters only on the era's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // Undoes the March-based year: January and February belong to the next civil year.
  return {static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), static_cast<int>(m),
          static_cast<int>(d)};
}

int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  // The month must already be 1..12, as it indexes the table.
  return kDays[month - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view t) : t_(t) {}
  bool done() const { return i_ == t_.size(); }
  // The end reads as '\0', so isDigit and a take of a visible character fail there without a check
  // of their own.
  char peek() const { return done() ? '\0' : t_[i_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i_;
    return true;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    // The cursor moves only after all n digits have been accepted, so a failed call leaves it
    // where it was.
    if (t_.size() - i_ < static_cast<size_t>(n)) return std::nullopt;
    int v = 0;
    for (int k = 0; k < n; ++k) {
      const char c = t_[i_ + k];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    i_ += n;
    return v;
  }
  bool isDigit() const { return peek() >= '0' && peek() <= '9'; }

 private:
  std::string_view t_;
  size_t i_ = 0;
};

}  // namespace

std::optional<LocalDateTime> LocalDateTime::fromFields(int year, int month, int day, int hour, int minute, int second,
                                                       int microsecond) {
  // The month test has to stand before daysInMonth, which short-circuiting then calls only with a
  // valid month.
  if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || microsecond < 0 ||
      microsecond > 999'999)
    return std::nullopt;
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // The seconds of the day are at most 86399 and fit an int; the 64-bit constant widens the
  // product. 1970-01-02T00:00:01 gives 86,401,000,000.
  return LocalDateTime(days * kUsPerDay + ((hour * 60 + minute) * 60 + second) * kUsPerSecond + microsecond);
}

LocalDateTime LocalDateTime::fromEpochMicroseconds(std::int64_t epochUs) {
  // With floored seconds the remainder stays in 0..999999: an epochUs of -1 is second -1 plus
  // 999999 us.
  const std::int64_t seconds = floorDiv(epochUs, kUsPerSecond);
  const std::int64_t micros = epochUs - seconds * kUsPerSecond;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  const std::int64_t days = daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                          static_cast<unsigned>(tm.tm_mday));
  // Skips the range check of fromFields, so the year may lie outside 0..9999; parse tests for that
  // itself.
  return LocalDateTime(days * kUsPerDay + ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * kUsPerSecond + micros);
}

LocalDateTime LocalDateTime::now() {
  return fromEpochMicroseconds(epochMicrosecondsNow());
}

std::optional<LocalDateTime> LocalDateTime::parse(const QString &text) {
  // Held in a local because the string_view points into its bytes during the parse.
  const QByteArray utf8 = text.toUtf8();
  return parse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<LocalDateTime> LocalDateTime::parse(std::string_view text) {
  Cursor c(text);
  const auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  const auto month = c.digits(2);
  if (!month || !c.take('-')) return std::nullopt;
  const auto day = c.digits(2);
  if (!day) return std::nullopt;
  int hour = 0, minute = 0, second = 0, micro = 0;
  // Unset means that the text names no zone, which differs from the offset 0 of "Z".
  std::optional<int> zoneMinutes;
  if (!c.done()) {
    if (!c.take('T') && !c.take(' ')) return std::nullopt;
    const auto h = c.digits(2);
    if (!h || !c.take(':')) return std::nullopt;
    const auto m = c.digits(2);
    if (!m) return std::nullopt;
    hour = *h;
    minute = *m;
    if (c.take(':')) {
      const auto s = c.digits(2);
      if (!s) return std::nullopt;
      second = *s;
      if (c.take('.') || c.take(',')) {
        if (!c.isDigit()) return std::nullopt;
        // The first fraction digit counts tenths of a second. After six digits the scale is 0, so
        // further digits are read but add nothing: ".1234567" gives 123456.
        int scale = 100'000;
        while (c.isDigit()) {
          const int digit = *c.digits(1);
          micro += digit * scale;
          scale /= 10;
        }
      }
    }
    if (c.take('Z') || c.take('z')) {
      zoneMinutes = 0;
    } else if (c.peek() == '+' || c.peek() == '-') {
      const int sign = c.peek() == '-' ? -1 : 1;
      c.take(c.peek());
      const auto zh = c.digits(2);
      if (!zh || *zh > 23) return std::nullopt;
      int zm = 0;
      if (!c.done()) {
        // The colon is optional, so the result is ignored: "+0530" and "+05:30" both give 330
        // minutes.
        c.take(':');
        const auto z = c.digits(2);
        if (!z || *z > 59) return std::nullopt;
        zm = *z;
      }
      zoneMinutes = sign * (*zh * 60 + zm);
    }
    if (!c.done()) return std::nullopt;
  }
  auto wall = fromFields(*year, *month, *day, hour, minute, second, micro);
  if (!wall || !zoneMinutes) return wall;
  // An instant with a zone: its UTC wall time minus the offset is the epoch time.
  const std::int64_t epochUs = wall->us_ - static_cast<std::int64_t>(*zoneMinutes) * 60 * kUsPerSecond;
  const LocalDateTime local = fromEpochMicroseconds(epochUs);
  // The shift to local time can leave the year range: 0000-01-01T00:00Z falls in year -1 west of
  // UTC.
  if (local.year() < 0 || local.year() > 9999) return std::nullopt;
  return local;
}

int LocalDateTime::year() const { return civilFromDays(floorDiv(us_, kUsPerDay)).year; }
int LocalDateTime::month() const { return civilFromDays(floorDiv(us_, kUsPerDay)).month; }
int LocalDateTime::day() const { return civilFromDays(floorDiv(us_, kUsPerDay)).day; }
// The floored remainder is the time since midnight and is never negative: -1 us reads as
// 23:59:59.999999 on 1969-12-31.
int LocalDateTime::hour() const { return static_cast<int>((us_ - floorDiv(us_, kUsPerDay) * kUsPerDay) / 3'600'000'000LL); }
int LocalDateTime::minute() const {
  return static_cast<int>((us_ - floorDiv(us_, kUsPerDay) * kUsPerDay) / 60'000'000LL % 60);
}
int LocalDateTime::second() const {
  return static_cast<int>((us_ - floorDiv(us_, kUsPerDay) * kUsPerDay) / kUsPerSecond % 60);
}
int LocalDateTime::microsecond() const { return static_cast<int>(us_ - floorDiv(us_, kUsPerSecond) * kUsPerSecond); }

std::string LocalDateTime::toIsoText() const {
  const Civil date = civilFromDays(floorDiv(us_, kUsPerDay));
  const int micro = microsecond();
  char buffer[40];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", date.year, date.month, date.day,
                        hour(), minute(), second(), micro / 1000);
  // Continues at the terminator of the first print: 1500 us ends in ".001500", 1000 us in ".001".
  if (micro % 1000 != 0) std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n), "%03d", micro % 1000);
  return buffer;
}

QString LocalDateTime::toIsoString() const { return QString::fromStdString(toIsoText()); }

QDateTime LocalDateTime::toQDateTime() const {
  return QDateTime(QDate(year(), month(), day()), QTime(hour(), minute(), second(), microsecond() / 1000),
                   Qt::LocalTime);
}
