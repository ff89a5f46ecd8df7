#pragma once
// The entry point of the app library, called by the host program once its Qt
// application exists.
#include <chrono>
#include <string>
#include <vector>

#include "app/plugin_registration.h"

class BinaryMessenger;
class QWidget;

struct AppLaunch {
  // The host's command-line arguments after the program name, as UTF-8.
  std::vector<std::string> arguments;
  // The channel messenger the host answers on; it outlives the app's widgets.
  BinaryMessenger *messenger = nullptr;
  PluginRegistration plugins;
};

// Starts the app: keeps the launch, applies the theme and builds the root
// (KolvaneApp, which starts loading the library at once). Returns the root widget
// for the host's window, or null when the app cannot start.
QWidget *kolvaneAppMain(AppLaunch launch);

// What the host handed over at the start (empty before kolvaneAppMain).
const AppLaunch &appLaunch();

// Waits, running the event loop, until the library's pending writes (the last
// progress save of a practice page and a take being saved among them) have ended, at most `bound`; true
// when none is left. The host calls it after its window is gone.
bool kolvaneAppFinishWrites(std::chrono::milliseconds bound);
