#pragma once
#include <QString>

// The folder of the running executable, where the app finds the programs and
// libraries shipped beside it (kolvane_thumbnail, libkolvane_loop_audio.so,
// media_tools/ffmpeg, data/). Tests point it at the build's bin folder.
QString executableDir();
void overrideExecutableDir(const QString &dir);
