#include "features/practice_screen/beats/beats_part.h"

#include "features/practice_screen/practice_screen_state.h"
