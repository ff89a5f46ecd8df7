/*
 * Cuts the text of an array at its top-level commas in one pass that follows strings and bracket
 * depth together. The pieces are views into the caller's text, which must outlive them. A broken
 * outer shape or nesting beyond the limit gives nullopt.
 */
#include "core/json/json_array_elements.h"

#include "core/json/json_string_tracker.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::vector<std::string_view>> jsonArrayElements(std::string_view text, int maxDepth) {
  const std::string_view whole = trimmed(text);
  if (whole.size() < 2 || whole.front() != '[' || whole.back() != ']') return std::nullopt;
  std::vector<std::string_view> elements;
  // Depth counts every bracket inside the array; a mismatched pair makes some element
  // unparsable, so it needs no check here.
  int depth = 0;
  JsonStringTracker tracker;
  size_t start = 1;
  // The outer brackets stay out of the loop, so depth 0 means directly inside the array: in
  // [1,[2,3]] only the first comma splits.
  for (size_t i = 1; i + 1 < whole.size(); ++i) {
    const char c = whole[i];
    if (!tracker.structural(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > maxDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      if (--depth < 0) return std::nullopt;
    } else if (c == ',' && depth == 0) {
      const std::string_view element = trimmed(whole.substr(start, i - start));
      // Nothing before a comma, as in [,1] or [1,,2].
      if (element.empty()) return std::nullopt;
      elements.push_back(element);
      start = i + 1;
    }
  }
  // A string still open means the final bracket was part of its text.
  if (tracker.inString() || depth != 0) return std::nullopt;
  const std::string_view last = trimmed(whole.substr(start, whole.size() - 1 - start));
  if (last.empty()) {
    // "[]" has no element; "[1,]" is broken.
    if (!elements.empty()) return std::nullopt;
  } else {
    elements.push_back(last);
  }
  return elements;
}
