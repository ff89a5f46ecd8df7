#include <gtest/gtest.h>

#include "core/json/json_array_elements.h"

using Elements = std::vector<std::string_view>;

// Arrays split into their element texts (left for the parser to check), everything else
// is left to the parser whole.
TEST(JsonArrayElements, SplitsAtTopLevelCommasOnly) {
  const struct {
    const char *text;
    std::optional<Elements> elements;
  } cases[] = {
      {"[]", Elements{}},
      {" \n[ \t]\r\n", Elements{}},
      {"[1]", Elements{"1"}},
      {R"( [ {"a":[1,2]} , "x,]" ,[[],{}] ] )", Elements{R"({"a":[1,2]})", R"("x,]")", "[[],{}]"}},
      {R"(["a\"],[", "\\", "\\\""])", Elements{R"("a\"],[")", R"("\\")", R"("\\\"")"}},
      {"[1 2]", Elements{"1 2"}},  // one element, which the parser refuses
      {"[{]]", Elements{"{]"}},  // a mismatched pair: the parser refuses the element
      {"{}", std::nullopt},
      {"\"[]\"", std::nullopt},
      {"", std::nullopt},
      {"[", std::nullopt},
      {"[1,]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1,,2]", std::nullopt},
      {"[1]]", std::nullopt},
      {"[[1]", std::nullopt},
      {"[\"]", std::nullopt},
      {"[1] [2]", std::nullopt},
      {"\xEF\xBB\xBF[1]", std::nullopt},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(jsonArrayElements(c.text, 8), c.elements) << c.text;
  }
  // Elements nesting deeper than asked are left to the parser whole.
  EXPECT_EQ(jsonArrayElements("[[[1]],{\"a\":{}}]", 2), (Elements{"[[1]]", "{\"a\":{}}"}));
  EXPECT_EQ(jsonArrayElements("[[[[1]]]]", 2), std::nullopt);
  EXPECT_EQ(jsonArrayElements("[\"[[[[\"]", 2), Elements{"\"[[[[\""});
}
