#pragma once
// Splits the text of a JSON array into the texts of its elements without decoding them, so
// that large index files can be decoded one element at a time (and on several threads).
#include <optional>
#include <string_view>
#include <vector>

// The element texts of a text of the form  ws "[" [ element { "," element } ] "]" ws, where
// the elements are told apart by their brackets and strings only: each element still has to
// be parsed (and may turn out malformed). None for any other text (a text that is not an
// array, or a broken one) and for an array whose elements nest deeper than `maxDepth`
// (an element "[[]]" nests 2 deep); parse the whole text to learn which, under the
// parser's own rules.
std::optional<std::vector<std::string_view>> jsonArrayElements(std::string_view text, int maxDepth);
