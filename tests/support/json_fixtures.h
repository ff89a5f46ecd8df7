#pragma once
// JSON texts for tests of the readers' limits.
#include <string>

namespace fixtures {

// `depth` arrays nested in one another: "[[[]]]" for 3.
inline std::string nestedArrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace fixtures
