#include "features/practice_screen/transport/transport_part.h"

#include "features/practice_screen/practice_screen_state.h"
