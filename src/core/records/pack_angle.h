#pragma once
// An extra camera-angle video of a pack.
#include <QString>

#include "core/json/json.h"

class PackAngle {
 public:
  PackAngle(QString id, QString label, QString videoPath)
      : id_(std::move(id)), label_(std::move(label)), videoPath_(std::move(videoPath)) {}

  // "id" defaults to a fresh "angle_<epoch ms>", "label" to "机位", "videoPath" to "".
  static PackAngle fromJson(const Json &json);
  Json toJson() const;

  const QString &id() const { return id_; }
  const QString &label() const { return label_; }
  const QString &videoPath() const { return videoPath_; }

  bool operator==(const PackAngle &) const = default;

 private:
  QString id_;
  QString label_;
  QString videoPath_;
};
