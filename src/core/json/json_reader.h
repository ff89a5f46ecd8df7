#pragma once
// Typed access to the members of a decoded JSON object, as strict as the stored formats need:
// an absent key and a null value both count as absent; a present value of the wrong JSON type
// fails with JsonReadError; where an integer is expected a real fails (2.0 included), where a
// real is expected an integer is accepted and converted. Texts must be valid UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

#include "core/json/json.h"

// Element conversions (context names the value in the error text).
QString jsonToText(const Json &value, std::string_view context);
std::int64_t jsonToInteger(const Json &value, std::string_view context);
double jsonToNumber(const Json &value, std::string_view context);
bool jsonToBool(const Json &value, std::string_view context);

class JsonObjectReader {
 public:
  // JsonReadError unless value is an object. The reader keeps a reference to value.
  JsonObjectReader(const Json &value, std::string context);

  // The value of key, or nullptr when absent or null.
  const Json *find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }

  std::optional<QString> optText(std::string_view key) const;
  QString text(std::string_view key) const;  // required
  QString textOr(std::string_view key, const QString &fallback) const;

  std::optional<std::int64_t> optInteger(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;  // required
  std::int64_t integerOr(std::string_view key, std::int64_t fallback) const;

  std::optional<double> optNumber(std::string_view key) const;
  double number(std::string_view key) const;  // required
  double numberOr(std::string_view key, double fallback) const;

  std::optional<bool> optBool(std::string_view key) const;
  bool boolean(std::string_view key) const;  // required
  bool boolOr(std::string_view key, bool fallback) const;

  // Present array / object, nullptr when absent; JsonReadError on another type.
  const Json *optArray(std::string_view key) const;
  const Json *optObject(std::string_view key) const;

  [[noreturn]] void fail(std::string_view key, std::string_view problem) const;
  std::string where(std::string_view key) const;

 private:
  const Json &object_;
  std::string context_;
};
