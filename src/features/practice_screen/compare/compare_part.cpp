#include "features/practice_screen/compare/compare_part.h"

#include "features/practice_screen/practice_screen_state.h"
