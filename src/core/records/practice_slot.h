#pragma once
// A saved practice section of a pack: a name and optional loop bounds and speed.
#include <cstdint>
#include <optional>

#include <QString>

#include "core/json/json.h"

class PracticeSlot {
 public:
  PracticeSlot(QString id, QString name, std::optional<std::int64_t> aMs = std::nullopt,
               std::optional<std::int64_t> bMs = std::nullopt, std::optional<double> speed = std::nullopt);

  // "id" defaults to a fresh "slot_<epoch ms>", "name" to "未命名段".
  static PracticeSlot fromJson(const Json &json);
  Json toJson() const;

  // Fields in name order. A clear flag wins over a value given for the same field.
  struct Changes {
    std::optional<std::int64_t> aMs{};
    std::optional<std::int64_t> bMs{};
    bool clearA = false;
    bool clearB = false;
    std::optional<QString> name{};
    std::optional<double> speed{};
  };
  PracticeSlot copyWith(const Changes &changes) const;

  const QString &id() const { return id_; }
  const QString &name() const { return name_; }
  std::optional<std::int64_t> aMs() const { return aMs_; }
  std::optional<std::int64_t> bMs() const { return bMs_; }
  std::optional<double> speed() const { return speed_; }

  bool operator==(const PracticeSlot &) const = default;

 private:
  QString id_;
  QString name_;
  std::optional<std::int64_t> aMs_;
  std::optional<std::int64_t> bMs_;
  std::optional<double> speed_;
};
