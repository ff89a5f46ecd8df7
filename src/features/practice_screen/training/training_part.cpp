#include "features/practice_screen/training/training_part.h"

#include "features/practice_screen/practice_screen_state.h"
