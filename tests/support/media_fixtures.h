#pragma once
// Media made at test time with ffmpeg's lavfi sources; nothing large lives in git.
#include <QImage>
#include <QString>
#include <QStringList>

namespace fixtures {

// Runs the system ffmpeg with the given arguments (after -y -hide_banner -loglevel error);
// returns true on exit code 0.
bool runFfmpeg(const QStringList &args);

// Writes an H.264/AAC MP4 of testsrc2 frames and a sine tone.
// width x height, fps, duration in seconds; audio is left out when withAudio is false.
bool makeVideo(const QString &path, double seconds, int width = 320, int height = 240, int fps = 30,
               bool withAudio = true);

// Writes a 640x360 H.264/AAC MP4, black with a white box in its top left corner, to tell
// which way round a picture is shown.
bool makeCornerVideo(const QString &path, double seconds);

// Which corner of a picture of makeCornerVideo's (turned, shrunk or not) holds the white
// box: 0 top left, 1 top right, 2 bottom right, 3 bottom left; -1 for none or several.
int whiteCorner(const QImage &picture);

// Copies an MP4 with its video marked to be shown turned clockwise by degrees, as phones
// mark the videos they record upright.
bool makeTurnedCopy(const QString &source, const QString &target, int degrees);

// Writes an audio-only file (sine tone).
bool makeAudioOnly(const QString &path, double seconds);

}  // namespace fixtures

namespace fixtures {

// Tiny real videos in the containers a user's files come in, and files that only
// look like videos but make a demuxer open other files. Made once per call in folder.
struct ContainerSamples {
  QStringList accepted;  // MP4, MKV, WebM, AVI, WMV, FLV, TS
  QStringList refused;   // an HLS playlist named ".mp4", a real HLS playlist, a concat script
};
ContainerSamples makeContainerSamples(const QString &folder);

}  // namespace fixtures
