#include "features/practice_screen/sections/sections_part.h"

#include "features/practice_screen/practice_screen_state.h"
