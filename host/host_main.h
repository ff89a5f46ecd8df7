#pragma once
// Start-up of the host program, apart from main() so that tests can drive it.
#include <string>
#include <vector>

#include "host_window.h"

// The arguments after the program name as UTF-8; one that is not valid UTF-8
// (or too long to convert whole) arrives as the empty text.
std::vector<std::string> collectEntryArguments(int argc, char **argv);

// Opens the window titled "Kolvane" at (10, 10) with 1280 x 720 logical pixels,
// runs the event loop until it is closed (SIGTERM closes it the same way) and returns 0; returns 1 when the window
// cannot be made. A Qt application must exist.
int runHost(HostSettings settings, AppEntryPoint entry);
