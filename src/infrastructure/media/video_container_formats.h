#pragma once
// The containers a user's video may come in, as libavformat names its demuxers
// (a demuxer matches when any of its names is listed). Everything that opens a
// user's file (the player, the conversion and loop-cut runs of ffmpeg, the
// thumbnail tool) accepts only these, so a playlist, a concat script or an image
// sequence, also one named ".mp4", never makes it open other files.
// Plain C++: the thumbnail tool includes this without Qt.

// mov covers mp4, m4v and 3gp; matroska covers webm; asf covers wmv; mpeg is the
// program stream (.mpg, .vob); rm covers rmvb.
inline constexpr const char kVideoContainerFormats[] = "mov,matroska,avi,asf,flv,mpegts,mpeg,ogg,rm,mxf,dv";

// Only plain local files are read, also by a demuxer that opens further inputs.
inline constexpr const char kVideoInputProtocols[] = "file";
