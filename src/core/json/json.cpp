/*
 * Turns JSON text into Json values and back under stricter rules than nlohmann applies by itself.
 * Reading looks for a byte-order mark, then measures the nesting, and only then runs the parser,
 * whose exceptions become JsonReadError. Writing walks the value recursively and appends to one
 * string; reals are laid out here, strings are checked here, and nlohmann prints the rest. The
 * QString helpers convert through strict UTF-8, so ill-formed text fails instead of being altered.
 */
#include "core/json/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/json/json_string_tracker.h"

namespace {

[[noreturn]] void nonFinite() { throw std::invalid_argument("JSON cannot hold a non-finite number"); }

// The shortest digits that read back to the same double, laid out in decimal notation for
// decimal exponents from -4 to 14 and in exponent notation (at least two exponent digits)
// beyond; ".0" is added when the text would read as an integer.
void appendReal(std::string &out, double value) {
  if (!std::isfinite(value)) nonFinite();
  // The value < 0 test further down is false for -0.0, so zero is handled here to keep its sign.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buffer[40];
  // Scientific form separates the digits from the power of ten: 1234.5 becomes 1.2345e+03, which
  // gives digits 12345, exponent 3 and n = 4.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<size_t>(result.ptr - buffer));
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits += c;
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  if (value < 0) out += '-';
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point after the first n digits
  // A whole number: 1200 has digits 12 and n = 4, so two zeros are appended and the result is
  // 1200.0.
  if (k <= n && n <= 15) {
    out += digits;
    out.append(static_cast<size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 15) {
    // The point falls among the digits: 12345 with n = 4 gives 1234.5.
    out += digits.substr(0, static_cast<size_t>(n));
    out += '.';
    out += digits.substr(static_cast<size_t>(n));
  } else if (-4 < n && n <= 0) {
    // The value is below 1: 0.00015 has digits 15 and n = -3, so three zeros stand between the
    // point and the digits.
    out += "0.";
    out.append(static_cast<size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char exp[16];
    std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out += exp;
  }
}

void appendString(std::string &out, const std::string &text) {
  // Object keys and string values both pass through here. Checking before dump makes bad bytes
  // surface as std::invalid_argument rather than as an nlohmann exception.
  if (!isValidUtf8(text)) throw std::invalid_argument("JSON text is not valid UTF-8");
  // nlohmann escapes exactly what JSON requires when ensure_ascii is off.
  out += Json(text).dump(-1, ' ', false, Json::error_handler_t::strict);
}

void append(std::string &out, const Json &value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto &[key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        appendString(out, key);
        out += ':';
        append(out, element);
      }
      out += '}';
      break;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto &element : value) {
        if (!first) out += ',';
        first = false;
        append(out, element);
      }
      out += ']';
      break;
    }
    case Json::value_t::string:
      appendString(out, value.get_ref<const std::string &>());
      break;
    case Json::value_t::number_float:
      appendReal(out, value.get<double>());
      break;
    default:  // null, bool, integers
      out += value.dump();
      break;
  }
}

// Counts brackets outside strings before the parser builds anything; a malformed text is
// left for the parser to report.
void checkNesting(std::string_view text) {
  int depth = 0;
  JsonStringTracker tracker;
  for (const char c : text) {
    if (!tracker.structural(c)) continue;
    if (c == '[' || c == '{') {
      // The 64th open bracket still passes and the 65th throws.
      if (++depth > kMaxJsonNesting) throw JsonReadError("JSON nesting too deep");
    } else if (c == ']' || c == '}') {
      // Depth may drop below zero on a stray closing bracket; the parser stops at that bracket, so
      // nothing after it is built.
      --depth;
    }
  }
}

}  // namespace

Json parseJson(std::string_view text) {
  // A leading byte-order mark is not JSON text; nlohmann would skip it silently.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    throw JsonReadError("JSON text starts with a byte-order mark");
  checkNesting(text);
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception &e) {
    throw JsonReadError(e.what());
  }
}

Json parseJson(const QByteArray &text) { return parseJson(std::string_view(text.constData(), text.size())); }

std::string dumpJson(const Json &value) {
  std::string out;
  append(out, value);
  return out;
}

QByteArray dumpJsonBytes(const Json &value) {
  const std::string text = dumpJson(value);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool isValidUtf8(std::string_view bytes) {
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const auto *end = p + bytes.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      // A second byte below A0 would encode a value that fits in two bytes. The F0 limit rules out
      // overlong forms in the same way, and the F4 limit keeps values at or below U+10FFFF.
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // All extra + 1 bytes must lie before end, so a text cut inside a character fails and the
    // reads below stay in range.
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += extra + 1;
  }
  return true;
}

std::string toUtf8Strict(const QString &text) {
  std::string out;
  // One byte per UTF-16 unit is the least the result can need; text beyond ASCII makes the string
  // grow.
  out.reserve(static_cast<size_t>(text.size()));
  const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
  const char16_t *end = p + text.size();
  while (p < end) {
    char32_t c = *p++;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The end test must come first, because a high surrogate may be the last unit.
      if (p == end || *p < 0xDC00 || *p > 0xDFFF) throw std::invalid_argument("Text holds a lone surrogate");
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw std::invalid_argument("Text holds a lone surrogate");
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

QString fromUtf8Strict(std::string_view bytes) {
  // QString::fromUtf8 puts replacement characters in place of bad bytes, so the check has to come
  // before it.
  if (!isValidUtf8(bytes)) throw JsonReadError("JSON text is not valid UTF-8");
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

Json jsonText(const QString &text) { return Json(toUtf8Strict(text)); }

Json jsonTextArray(const QStringList &texts) {
  Json array = Json::array();
  for (const QString &t : texts) array.push_back(jsonText(t));
  return array;
}

Json jsonReal(double value) {
  if (!std::isfinite(value)) nonFinite();
  // Built from a double, the value is stored as number_float, so dumpJson writes 2 as 2.0.
  return Json(value);
}
