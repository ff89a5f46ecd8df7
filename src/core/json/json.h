#pragma once
// The JSON text of the library's index files: strict reading, exact writing.
//
// Reading: parseJson accepts exactly one JSON text in strict UTF-8 (no byte-order mark, no
// ill-formed bytes, no lone surrogate escapes; a bad byte fails, it is never replaced) whose
// arrays and objects nest at most kMaxJsonNesting deep. Every reader of a stored or imported
// file goes through it: deeper text would make the recursive copies and walks of a value
// overflow the stack.
// Writing: dumpJson gives the compact text with keys in insertion order, strings as raw
// UTF-8 with only the escapes JSON requires (quote, backslash, control characters), integers
// as integers and reals as the shortest text that reads back to the same double, with ".0"
// when the text would otherwise look like an integer (1.0, 0.75, 0.7999999999999999). Reals
// whose decimal exponent lies outside -4..14 are written in exponent form with at least two
// exponent digits (1e+15, 1.5e-05). NaN and infinities are refused instead of being written
// as null.
//
// Error types used by every record reader:
//  - JsonReadError: the text or a decoded value lacks the expected form (syntax, UTF-8, a
//    missing required key, a value of the wrong JSON type, an integer out of range, an
//    unparsable date where one is required).
//  - std::invalid_argument: well-formed values break a record's rule; the text is the
//    record's own English message ("Invalid source focus", ...).
// Callers that only need "the read failed" catch std::exception.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

class JsonReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deeper than any record of the library needs.
inline constexpr int kMaxJsonNesting = 64;

// Parses one JSON text; JsonReadError on any syntax or encoding fault or deeper nesting.
Json parseJson(std::string_view text);
Json parseJson(const QByteArray &text);

// The exact compact text. std::invalid_argument for a non-finite real or a string that is not
// valid UTF-8.
std::string dumpJson(const Json &value);
QByteArray dumpJsonBytes(const Json &value);

// Strict conversions between QString (UTF-16) and UTF-8.
// toUtf8Strict: std::invalid_argument on a lone surrogate.
std::string toUtf8Strict(const QString &text);
// fromUtf8Strict: JsonReadError on an ill-formed byte sequence.
QString fromUtf8Strict(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// JSON values built from Qt text.
Json jsonText(const QString &text);
Json jsonTextArray(const QStringList &texts);
// A JSON real (never an integer, even for whole values); std::invalid_argument when not finite.
Json jsonReal(double value);
