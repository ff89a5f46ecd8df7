#pragma once
// What the host program hands the app besides its messenger: the factories of
// the native backends it links in. Either may be empty until its component is
// part of the build; code that needs one checks first.
#include <functional>

class QObject;

struct PluginRegistration {
  using BackendFactory = std::function<QObject *(QObject *parent)>;
  BackendFactory videoPlayer;  // the video player backend (libmpv)
  BackendFactory camera;       // the camera backend (Qt Multimedia)
};
