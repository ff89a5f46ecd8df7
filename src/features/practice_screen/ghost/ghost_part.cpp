#include "features/practice_screen/ghost/ghost_part.h"

#include "features/practice_screen/practice_screen_state.h"
