#include "features/practice_screen/annotations/annotations_part.h"

#include "features/practice_screen/practice_screen_state.h"
