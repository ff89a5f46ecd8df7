#pragma once
// The row of a take in the take index, and its reader.
#include "core/json/json.h"
#include "core/records/practice_take.h"

class PracticeTakeDto {
 public:
  PracticeTakeDto() = delete;

  static Json encode(const PracticeTake &take);
  // JsonReadError for a missing or mistyped required key or an unparsable "createdAt";
  // std::invalid_argument when the values break the take's or the alignment's rules.
  static PracticeTake decode(const Json &row);
};
