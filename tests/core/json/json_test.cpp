/*
 * Pins down the JSON layer in both directions: what dumpJson() writes, what parseJson() refuses,
 * and how JsonObjectReader turns parsed values into typed fields. Writing and parsing are checked
 * against each other, so a real has to come back as the same real. Bad input must surface as an
 * exception, std::invalid_argument when writing and JsonReadError when reading. The last test
 * covers the rounding helper, which gives no value where a conversion would overflow.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "support/json_fixtures.h"
#include "core/json/json_reader.h"
#include "core/rounding.h"

TEST(JsonText, RealsAndStringsAreWrittenExactly) {
  Json o = Json::object();
  o["whole"] = 1.0;
  o["quarter"] = 0.75;
  // In doubles this sum is 0.7999999999999999, so a writer that rounded to 0.8 would change the
  // value.
  o["sum"] = 0.7 + 0.1;
  o["int"] = 3;
  o["neg"] = -2.5;
  o["big"] = 1e16;
  o["tiny"] = 1e-5;
  o["text"] = std::string("舞\\\"\n\t\x01/é");
  EXPECT_EQ(dumpJson(o),
            "{\"whole\":1.0,\"quarter\":0.75,\"sum\":0.7999999999999999,\"int\":3,\"neg\":-2.5,"
            "\"big\":1e+16,\"tiny\":1e-05,\"text\":\"舞\\\\\\\"\\n\\t\\u0001/é\"}");
  // Every written real reads back as the same real, not as an integer.
  const Json back = parseJson(dumpJson(o));
  // The ".0" keeps `whole` a real and the exponent does the same for `big`; a bare run of digits
  // would read back as an integer.
  EXPECT_TRUE(back["whole"].is_number_float());
  EXPECT_TRUE(back["big"].is_number_float());
  EXPECT_EQ(back["sum"].get<double>(), 0.7 + 0.1);
  EXPECT_EQ(back, o);
}

TEST(JsonText, RealsAreTheShortestTextThatReadsBack) {
  // The table also fixes where the notation changes: 123456789012345.0 is written in full but 1e15
  // with an exponent, and 0.0001 in full but 1.5e-5 with one.
  const std::pair<double, const char *> cases[] = {
      {190.2235649546828, "190.2235649546828"},  // a value where Grisu2 gives 17 digits
      {-2.5229237582082789e-228, "-2.522923758208279e-228"},
      {123456789012345.0, "123456789012345.0"},
      {1e15, "1e+15"},
      {1.5e-5, "1.5e-05"},
      {0.0001, "0.0001"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto &[value, text] : cases) EXPECT_EQ(dumpJson(Json(value)), text);
  // A fixed seed gives the same sequence on each run, so a failure can be repeated. Random bit
  // patterns reach all magnitudes, and those that form NaN or infinity are skipped because they
  // cannot be written.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = dumpJson(Json(value));
    const Json back = parseJson(text);
    ASSERT_TRUE(back.is_number_float()) << text;
    ASSERT_EQ(back.get<double>(), value) << text;
    // The library's own dump serves as an upper bound on the length.
    ASSERT_LE(text.size(), Json(value).dump().size()) << text;
  }
}

TEST(JsonText, NonFiniteAndBrokenTextAreRefusedAtWrite) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Json nested = Json::object();
    // The bad number sits inside an object within an array, so the check has to descend through
    // the whole value.
    nested["list"] = Json::array({1, Json::object({{"x", bad}})});
    EXPECT_THROW(dumpJson(nested), std::invalid_argument);
    EXPECT_THROW(jsonReal(bad), std::invalid_argument);
  }
  EXPECT_THROW(dumpJson(Json(std::string("a\xff"))), std::invalid_argument);
  // Half of a surrogate pair has no UTF-8 form and is refused; the emoji below is stored as a
  // complete pair and passes.
  EXPECT_THROW(jsonText(QString(QChar(0xD800))), std::invalid_argument);
  EXPECT_EQ(toUtf8Strict(QString::fromUtf8("😀舞")), "😀舞");
}

TEST(JsonText, ParseIsStrict) {
  // Among the byte cases are a broken continuation (C3 28), an encoded surrogate (ED A0 80), a
  // code point above U+10FFFF (F4 90 80 80) and an overlong form (C0 AF).
  for (const char *bad : {"", "{", "{\"a\":1,}", "[1] x", "\xEF\xBB\xBF{}", "\"\xC3\x28\"", "\"\xED\xA0\x80\"",
                          "\"\\ud800\"", "\"\xF4\x90\x80\x80\"", "\"\xC0\xAF\"", "NaN"}) {
    EXPECT_THROW(parseJson(std::string_view(bad)), JsonReadError) << bad;
  }
  EXPECT_EQ(parseJson(std::string_view("\"\\ud83d\\ude00\"")).get<std::string>(), "😀");
}

// The nesting limit counts arrays and objects alike and ignores brackets inside strings; a
// text far deeper than the limit fails like any other bad text instead of exhausting the stack.
TEST(JsonText, NestingIsLimited) {
  using fixtures::nestedArrays;
  EXPECT_NO_THROW(parseJson(nestedArrays(kMaxJsonNesting)));
  EXPECT_THROW(parseJson(nestedArrays(kMaxJsonNesting + 1)), JsonReadError);
  // The object counts as one level, so with kMaxJsonNesting - 1 arrays inside it the text is
  // exactly at the limit, and one more bracket goes over it.
  const std::string objects = "{\"a\":" + nestedArrays(kMaxJsonNesting - 1) + "}";
  EXPECT_NO_THROW(parseJson(objects));
  EXPECT_THROW(parseJson("[" + objects + "]"), JsonReadError);
  // The escaped quote must not be taken for the end of the string, or the counting would go wrong
  // from there on.
  const std::string brackets = "[\"" + std::string(200, '[') + "\\\"{\"]";
  EXPECT_EQ(parseJson(brackets)[0].get<std::string>(), std::string(200, '[') + "\"{");
  EXPECT_THROW(parseJson(nestedArrays(50000)), JsonReadError);
}

TEST(JsonReader, TypesAreStrictAndNullIsAbsent) {
  const Json o = parseJson(std::string_view(
      R"({"i":2,"r":2.0,"big":18446744073709551615,"s":"舞","b":true,"n":null,"a":[],"o":{}})"));
  JsonObjectReader r(o, "row");
  EXPECT_EQ(r.integer("i"), 2);
  EXPECT_THROW(r.integer("r"), JsonReadError);    // a real where an integer is expected
  EXPECT_THROW(r.integer("big"), JsonReadError);  // beyond 64-bit signed
  EXPECT_EQ(r.number("i"), 2.0);                  // an integer where a real is expected
  EXPECT_EQ(r.text("s"), QString::fromUtf8("舞"));
  EXPECT_THROW(r.text("i"), JsonReadError);
  EXPECT_THROW(r.optBool("s"), JsonReadError);
  EXPECT_FALSE(r.optText("n").has_value());
  EXPECT_EQ(r.integerOr("n", 7), 7);
  EXPECT_THROW(r.text("missing"), JsonReadError);
  // An empty array is present, so the pointer is not null; that is different from a missing key.
  EXPECT_NE(r.optArray("a"), nullptr);
  EXPECT_THROW(r.optArray("o"), JsonReadError);
  EXPECT_THROW(r.optObject("a"), JsonReadError);
  EXPECT_THROW(JsonObjectReader(Json::array(), "x"), JsonReadError);
  // A value built in code with bad bytes is caught by the reader as well.
  Json built = Json::object();
  built["t"] = std::string("\xff");
  EXPECT_THROW(JsonObjectReader(built, "x").text("t"), JsonReadError);
}

TEST(Rounding, HalvesAwayFromZeroAndNoUndefinedConversions) {
  EXPECT_EQ(roundToInt64(2.5), 3);
  EXPECT_EQ(roundToInt64(-2.5), -3);
  EXPECT_EQ(roundToInt64(1.2345 * 1000), 1235);
  // -2^63 is the lowest 64-bit value and converts, while +2^63 is one above the highest and gives
  // no value: the two limits are not symmetric.
  EXPECT_EQ(roundToInt64(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
  for (double bad : {9223372036854775808.0, -1e19, std::nan(""), std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(roundToInt64(bad).has_value()) << bad;
}
