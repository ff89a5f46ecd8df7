#pragma once
#include <QString>

// Where the camera writes follow recordings before they are saved as takes: a
// private per-user folder (mode 0700, owned by the user, never a link), so no other
// local user can pre-create, link or read it. Throws StateError when the folder
// cannot be made safe.
QString followRecordingsFolder(const QString &baseFolder);
QString followRecordingsFolder();

// A fresh output path "recording_<microseconds since the epoch>.mp4" in that folder.
QString followRecordingOutputPath();
