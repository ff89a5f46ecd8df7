#include "features/practice_screen/follow/follow_part.h"

#include "features/practice_screen/practice_screen_state.h"
