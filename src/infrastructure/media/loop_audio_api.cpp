/*
 * Loads the loop audio library at run time and forwards calls to its C functions. The first
 * instance() call opens the library, and each wrapper looks up its function on first use through
 * symbol(), which keeps the address in a slot of its own. Load and lookup failures are thrown as
 * runtime_error, while the functions' own results go back to the caller unchanged.
 */
#include "infrastructure/media/loop_audio_api.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <dlfcn.h>

#include <QDir>
#include <QFile>

#include "core/app_paths.h"

extern "C" {
using LoopCreateFn = void *(*)(int32_t, int32_t);
using LoopDataFn = uint8_t *(*)(void *);
using LoopReleaseFn = void (*)(void *);
using LoopSeekFn = int32_t (*)(void *, int32_t);
using LoopRunningFn = int32_t (*)(void *, int32_t);
using LoopPositionFn = int32_t (*)(void *);
using LoopFloatFn = int32_t (*)(void *, float);
}

QString _AudioApi::libraryPath() {
  return QDir(executableDir()).filePath(QStringLiteral("libkolvane_loop_audio.so"));
}

_AudioApi &_AudioApi::instance() {
  static std::unique_ptr<_AudioApi> api;
  if (!api) {
    const QByteArray path = QFile::encodeName(libraryPath());
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of playback;
    // RTLD_LOCAL keeps the library's names from serving libraries loaded later.
    void *library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char *why = dlerror();
      throw std::runtime_error("Failed to load dynamic library '" + path.toStdString() +
                               "': " + (why != nullptr ? why : "unknown error"));
    }
    // Reached only after a successful load, so a failed one is tried again at the next call.
    api.reset(new _AudioApi(library));
  }
  return *api;
}

void *_AudioApi::symbol(const char *name, void *&slot) {
  if (slot == nullptr) {
    // Clears any older error, so that the text read below belongs to this lookup.
    dlerror();
    slot = dlsym(library_, name);
    if (slot == nullptr) {
      const char *why = dlerror();
      throw std::runtime_error(std::string("Failed to lookup symbol '") + name +
                               "': " + (why != nullptr ? why : "not found"));
    }
  }
  return slot;
}

void *_AudioApi::create(int32_t frames, int32_t loopStartFrame) {
  // The cast must match the C signature in the library, as the compiler cannot check it.
  return reinterpret_cast<LoopCreateFn>(symbol("loop_create", create_))(frames, loopStartFrame);
}

uint8_t *_AudioApi::data(void *handle) {
  return reinterpret_cast<LoopDataFn>(symbol("loop_data", data_))(handle);
}

void _AudioApi::release(void *handle) { reinterpret_cast<LoopReleaseFn>(symbol("loop_release", release_))(handle); }

int32_t _AudioApi::seek(void *handle, int32_t frame) {
  return reinterpret_cast<LoopSeekFn>(symbol("loop_seek", seek_))(handle, frame);
}

int32_t _AudioApi::running(void *handle, int32_t run) {
  return reinterpret_cast<LoopRunningFn>(symbol("loop_running", running_))(handle, run);
}

int32_t _AudioApi::position(void *handle) {
  return reinterpret_cast<LoopPositionFn>(symbol("loop_position", position_))(handle);
}

int32_t _AudioApi::rate(void *handle, float ratio) {
  return reinterpret_cast<LoopFloatFn>(symbol("loop_rate", rate_))(handle, ratio);
}

int32_t _AudioApi::volume(void *handle, float volume) {
  return reinterpret_cast<LoopFloatFn>(symbol("loop_volume", volume_))(handle, volume);
}
