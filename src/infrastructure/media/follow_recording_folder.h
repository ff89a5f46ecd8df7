#pragma once
#include <cstdint>

#include <QString>

// Where the camera writes follow recordings before they are saved as takes: a
// private per-user folder (mode 0700, owned by the user, never a link), so no other
// local user can pre-create, link or read it. Throws StateError when the folder
// cannot be made safe.
QString followRecordingsFolder(const QString &baseFolder);
QString followRecordingsFolder();

// A fresh output path "recording_<microseconds since the epoch>.mp4" in that folder.
QString followRecordingOutputPath();

// The recordings lying in that folder now (regular files, links not followed); the
// folder is not made. Blocking: call it on a worker.
struct FollowRecordingsUsage {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};
FollowRecordingsUsage followRecordingsUsage();
