#include "features/practice_screen/angles/angles_part.h"

#include "features/practice_screen/practice_screen_state.h"
