/*
 * Reads typed values out of a decoded JSON object and names the failing place in each error. The
 * scalar getters build on one another: the opt form finds the key and converts its value, the
 * required form fails when that gives nothing, and the Or form puts in the fallback. The jsonTo
 * functions hold the scalar type checks and also work on a value that has no key.
 */
#include "core/json/json_reader.h"

#include <limits>

namespace {

[[noreturn]] void typeError(std::string_view context, std::string_view expected) {
  throw JsonReadError(std::string(context) + ": expected " + std::string(expected));
}

}  // namespace

QString jsonToText(const Json &value, std::string_view context) {
  if (!value.is_string()) typeError(context, "text");
  return fromUtf8Strict(value.get_ref<const std::string &>());
}

std::int64_t jsonToInteger(const Json &value, std::string_view context) {
  // nlohmann parses non-negative integers as unsigned, so they are range-checked before the cast:
  // 9223372036854775807 passes and 9223372036854775808 fails.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) typeError(context, "a 64-bit integer");
    return static_cast<std::int64_t>(u);
  }
  // nlohmann parses an integer too large for 64 bits as a real, so such a number fails here as
  // well.
  if (!value.is_number_integer()) typeError(context, "an integer");
  return value.get<std::int64_t>();
}

double jsonToNumber(const Json &value, std::string_view context) {
  if (!value.is_number()) typeError(context, "a number");
  // An integer beyond 2^53 may be rounded by the conversion to double.
  return value.get<double>();
}

bool jsonToBool(const Json &value, std::string_view context) {
  if (!value.is_boolean()) typeError(context, "a bool");
  return value.get<bool>();
}

// Only the context is owned. The value must outlive the reader and the pointers that find,
// optArray and optObject return into it.
JsonObjectReader::JsonObjectReader(const Json &value, std::string context)
    : object_(value), context_(std::move(context)) {
  // The parameter context has been moved from by now, so the error has to use context_.
  if (!value.is_object()) typeError(context_, "an object");
}

const Json *JsonObjectReader::find(std::string_view key) const {
  const auto it = object_.find(std::string(key));
  // The getters all look keys up through find, so this one test makes null count as absent for
  // them.
  if (it == object_.end() || it->is_null()) return nullptr;
  return &*it;
}

// Context "pack" and key "title" give "pack.title".
std::string JsonObjectReader::where(std::string_view key) const { return context_ + "." + std::string(key); }

void JsonObjectReader::fail(std::string_view key, std::string_view problem) const {
  throw JsonReadError(where(key) + ": " + std::string(problem));
}

std::optional<QString> JsonObjectReader::optText(std::string_view key) const {
  const Json *v = find(key);
  if (!v) return std::nullopt;
  return jsonToText(*v, where(key));
}

QString JsonObjectReader::text(std::string_view key) const {
  auto v = optText(key);
  // fail does not return, so v holds a value on the next line.
  if (!v) fail(key, "missing");
  return *v;
}

QString JsonObjectReader::textOr(std::string_view key, const QString &fallback) const {
  // The fallback covers an absent or null key only; a value of the wrong type still throws.
  return optText(key).value_or(fallback);
}

std::optional<std::int64_t> JsonObjectReader::optInteger(std::string_view key) const {
  const Json *v = find(key);
  if (!v) return std::nullopt;
  return jsonToInteger(*v, where(key));
}

std::int64_t JsonObjectReader::integer(std::string_view key) const {
  auto v = optInteger(key);
  if (!v) fail(key, "missing");
  return *v;
}

std::int64_t JsonObjectReader::integerOr(std::string_view key, std::int64_t fallback) const {
  return optInteger(key).value_or(fallback);
}

std::optional<double> JsonObjectReader::optNumber(std::string_view key) const {
  const Json *v = find(key);
  if (!v) return std::nullopt;
  return jsonToNumber(*v, where(key));
}

double JsonObjectReader::number(std::string_view key) const {
  auto v = optNumber(key);
  if (!v) fail(key, "missing");
  return *v;
}

double JsonObjectReader::numberOr(std::string_view key, double fallback) const {
  return optNumber(key).value_or(fallback);
}

std::optional<bool> JsonObjectReader::optBool(std::string_view key) const {
  const Json *v = find(key);
  if (!v) return std::nullopt;
  return jsonToBool(*v, where(key));
}

bool JsonObjectReader::boolean(std::string_view key) const {
  auto v = optBool(key);
  if (!v) fail(key, "missing");
  return *v;
}

bool JsonObjectReader::boolOr(std::string_view key, bool fallback) const { return optBool(key).value_or(fallback); }

const Json *JsonObjectReader::optArray(std::string_view key) const {
  const Json *v = find(key);
  // The type is checked only when the key is present, so absence comes back as nullptr and not as
  // an error.
  if (v && !v->is_array()) typeError(where(key), "an array");
  return v;
}

const Json *JsonObjectReader::optObject(std::string_view key) const {
  const Json *v = find(key);
  if (v && !v->is_object()) typeError(where(key), "an object");
  return v;
}
