#pragma once
// libmpv and the FFmpeg libraries behind it (more than 200 shared objects) are not
// linked into the app: the mpv client functions the player calls are defined here and
// load libmpv with dlopen on first use, so a start-up that shows no video never pays for
// loading them.

// Loads libmpv now, on a worker thread, so the first video opens without the wait.
// Safe to call any number of times.
void preloadMpvLibrary();

// Whether libmpv has been loaded into the process (tests and benches).
bool mpvLibraryLoaded();
