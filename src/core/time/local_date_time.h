#pragma once
// A local wall-clock date-time (no zone) with microsecond precision, years 0000..9999.
// Stored as microseconds since 1970-01-01T00:00:00 on the same wall clock.
//
// Text form written: "YYYY-MM-DDTHH:MM:SS.mmm", followed by three more digits when the
// microseconds within the millisecond are not zero.
// Forms read (parse): "YYYY-MM-DD", optionally followed by "T" or a space and "HH:MM",
// "HH:MM:SS" or "HH:MM:SS" with "." or "," and one or more fraction digits (digits past the
// sixth are dropped); optionally followed by a zone "Z", "+HH", "+HHMM" or "+HH:MM" (or "-"),
// in which case the instant is converted to this machine's local time. Fields out of range
// (month 13, February 30, hour 24, second 60) do not parse.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QDateTime>
#include <QString>

class LocalDateTime {
 public:
  LocalDateTime() = default;

  static LocalDateTime now();
  // Nullopt when a field is out of range.
  static std::optional<LocalDateTime> fromFields(int year, int month, int day, int hour = 0, int minute = 0,
                                                 int second = 0, int microsecond = 0);
  static std::optional<LocalDateTime> parse(std::string_view text);
  static std::optional<LocalDateTime> parse(const QString &text);
  // Local wall-clock time of an instant given in microseconds since the Unix epoch.
  static LocalDateTime fromEpochMicroseconds(std::int64_t epochUs);

  // Microseconds since 1970-01-01T00:00:00 wall clock.
  std::int64_t wallMicroseconds() const { return us_; }
  std::string toIsoText() const;
  QString toIsoString() const;
  // For display; milliseconds only.
  QDateTime toQDateTime() const;

  int year() const;
  int month() const;
  int day() const;
  int hour() const;
  int minute() const;
  int second() const;
  int microsecond() const;

  auto operator<=>(const LocalDateTime &) const = default;

 private:
  explicit LocalDateTime(std::int64_t us) : us_(us) {}
  std::int64_t us_ = 0;
};
