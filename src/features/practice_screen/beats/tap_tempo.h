#pragma once
// Tempo by tapping: the last 16 taps, a restart after a gap of more than 2.5 s, the
// median interval of the taps within 0.7..1.35 of the plain median, and a tempo clamped
// to 60..200 BPM.
#include <chrono>
#include <deque>
#include <optional>

#include <QString>

class TapTempo {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr int kMaxTaps = 16;
  static constexpr int kMinTaps = 4;
  static constexpr std::chrono::milliseconds kRestartGap{2500};

  // One tap at `now`; tempo() and hint() tell the result.
  void tap(Clock::time_point now);
  // "重测点拍": no taps, no tempo; the number field keeps its text.
  void reset();
  // A tempo found elsewhere (the analysis) takes the place of the tapped one.
  void setTempo(double bpm, QString hint);

  int count() const { return int(taps_.size()); }
  std::optional<double> tempo() const { return tempo_; }
  const std::optional<QString> &hint() const { return hint_; }
  // The text the number field takes after this tap; none leaves the field as it is.
  const std::optional<QString> &fieldText() const { return fieldText_; }

 private:
  std::deque<Clock::time_point> taps_;
  std::optional<double> tempo_;
  std::optional<QString> hint_;
  std::optional<QString> fieldText_;
};

// "保存" of the BPM panel: the field's number clamped to 40..240 ("inf" and "1e999"
// give 240), or none for a text that is empty, not a number, NaN, zero or negative.
std::optional<double> bpmFieldValue(const QString &text);
