#pragma once
// The saved zoom focus of one video: centre (x, y) in [0, 1] and scale in [1, 4].
#include <optional>
#include <utility>

#include <QList>
#include <QString>

#include "core/json/json.h"

class VideoFocus {
 public:
  // std::invalid_argument "Invalid source focus" unless all finite and in range.
  VideoFocus(double x, double y, double scale);

  // "x", "y", "scale" required numbers (JsonReadError), then the range rule.
  static VideoFocus fromJson(const Json &json);
  Json toJson() const;

  double x() const { return x_; }
  double y() const { return y_; }
  double scale() const { return scale_; }

  bool operator==(const VideoFocus &) const = default;

 private:
  double x_;
  double y_;
  double scale_;
};

// Zoom focus per video (key: angle id, or "primary" for the main video), in insertion order
// so that a stored object is written back with its keys where they were.
class VideoFocusMap {
 public:
  using Entry = std::pair<QString, VideoFocus>;

  VideoFocusMap() = default;
  explicit VideoFocusMap(QList<Entry> entries);

  // JsonReadError unless an object whose values are focus objects; std::invalid_argument for
  // a focus out of range.
  static VideoFocusMap fromJson(const Json &json);
  Json toJson() const;

  std::optional<VideoFocus> value(const QString &key) const;
  bool contains(const QString &key) const { return value(key).has_value(); }
  // A copy with key set (an existing key keeps its place) or removed.
  VideoFocusMap with(const QString &key, const VideoFocus &focus) const;
  VideoFocusMap without(const QString &key) const;

  const QList<Entry> &entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }
  qsizetype size() const { return entries_.size(); }

  bool operator==(const VideoFocusMap &) const = default;

 private:
  QList<Entry> entries_;
};
