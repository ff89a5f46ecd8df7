// The loop object behind the C interface: one SDL output device per loop, whose callback
// renders the current voice. Every call that touches the voice holds the device lock, which
// SDL also holds around the callback, so no call races a render or frees what it reads.
#include "kolvane_loop_audio.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "loop_voice.h"

struct AudioLoop {
  SDL_AudioDeviceID device = 0;
  LoopVoice *voice = nullptr;  // read by the callback; replaced only under the device lock
  int16_t *pcm = nullptr;
  uint32_t frames = 0;
  uint32_t seekFrame = 0;
  int32_t loopStartFrame = 0;
};

namespace {

// Output block of 256 frames (5.3 ms), so the position moves on well within 10 ms.
constexpr Uint16 kDeviceFrames = 256;

// SDL's audio layer is brought up once per process and kept; when that fails, no loop can
// be made for the rest of the run.
bool audioReady() noexcept {
  static const bool ready = [] {
    // The host owns the process's signals; SDL must not install its own handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }();
  return ready;
}

// SDL keeps one process-wide table of open devices; opening and closing are serialised
// so that loops made on different threads do not race over it.
std::mutex &deviceTableMutex() noexcept {
  static std::mutex mutex;
  return mutex;
}

void SDLCALL renderCallback(void *userdata, Uint8 *stream, int len) {
  auto *loop = static_cast<AudioLoop *>(userdata);
  const size_t frames = static_cast<size_t>(len) / kLoopBytesPerFrame;
  if (loop->voice != nullptr) {
    loop->voice->render(reinterpret_cast<int16_t *>(stream), frames);
  } else {
    std::memset(stream, 0, static_cast<size_t>(len));
  }
}

class DeviceLock {
public:
  explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
  ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
  DeviceLock(const DeviceLock &) = delete;
  DeviceLock &operator=(const DeviceLock &) = delete;

private:
  SDL_AudioDeviceID device_;
};

bool openDevice(AudioLoop *loop) {
  SDL_AudioSpec want{};
  want.freq = kLoopSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = kLoopChannels;
  want.samples = kDeviceFrames;
  want.callback = renderCallback;
  want.userdata = loop;
  SDL_AudioSpec have{};
  std::lock_guard<std::mutex> guard(deviceTableMutex());
  // No changes allowed: SDL converts to whatever the hardware wants behind the device.
  loop->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (loop->device == 0) {
    return false;
  }
  SDL_PauseAudioDevice(loop->device, 0);
  return true;
}

void destroy(AudioLoop *loop) noexcept {
  if (loop->device != 0) {
    try {
      std::lock_guard<std::mutex> guard(deviceTableMutex());
      SDL_CloseAudioDevice(loop->device);  // waits for the callback thread to end
    } catch (...) {
      SDL_CloseAudioDevice(loop->device);
    }
    loop->device = 0;
  }
  delete loop->voice;
  std::free(loop->pcm);
  delete loop;
}

}  // namespace

extern "C" {

AudioLoop *loop_create(int32_t frames, int32_t loopStartFrame) noexcept {
  if (!loopClipValid(frames, loopStartFrame)) {
    return nullptr;
  }
  auto *loop = new (std::nothrow) AudioLoop{};
  if (loop == nullptr) {
    return nullptr;
  }
  loop->frames = static_cast<uint32_t>(frames);
  loop->loopStartFrame = loopStartFrame;
  loop->pcm = static_cast<int16_t *>(std::calloc(static_cast<size_t>(frames), kLoopBytesPerFrame));
  bool ok = loop->pcm != nullptr && audioReady();
  if (ok) {
    try {
      ok = openDevice(loop);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    destroy(loop);
    return nullptr;
  }
  return loop;
}

uint8_t *loop_data(AudioLoop *loop) noexcept {
  return loop != nullptr ? reinterpret_cast<uint8_t *>(loop->pcm) : nullptr;
}

int32_t loop_seek(AudioLoop *loop, int32_t frame) noexcept {
  if (loop == nullptr || frame < 0 || static_cast<uint32_t>(frame) >= loop->frames) {
    return 0;
  }
  // The voice and its stretcher are made here, on the caller's thread, never in the callback.
  LoopVoice *fresh = nullptr;
  try {
    fresh = new LoopVoice(loop->pcm, loop->frames, static_cast<uint32_t>(loop->loopStartFrame),
                          static_cast<uint32_t>(frame));
  } catch (...) {
    fresh = nullptr;
  }
  LoopVoice *old = nullptr;
  {
    DeviceLock lock(loop->device);
    old = loop->voice;
    loop->voice = fresh;
    loop->seekFrame = static_cast<uint32_t>(frame);
  }
  delete old;
  return fresh != nullptr ? 1 : 0;
}

int32_t loop_running(AudioLoop *loop, int32_t run) noexcept {
  if (loop == nullptr) {
    return 0;
  }
  DeviceLock lock(loop->device);
  if (loop->voice == nullptr) {
    return 0;
  }
  loop->voice->setRunning(run != 0);
  return 1;
}

int32_t loop_rate(AudioLoop *loop, float ratio) noexcept {
  if (loop == nullptr) {
    return 0;
  }
  DeviceLock lock(loop->device);
  return loop->voice != nullptr && loop->voice->setRatio(ratio) ? 1 : 0;
}

int32_t loop_volume(AudioLoop *loop, float volume) noexcept {
  if (loop == nullptr) {
    return 0;
  }
  DeviceLock lock(loop->device);
  return loop->voice != nullptr && loop->voice->setGain(volume) ? 1 : 0;
}

int32_t loop_position(AudioLoop *loop) noexcept {
  if (loop == nullptr) {
    return 0;
  }
  DeviceLock lock(loop->device);
  return loop->voice != nullptr ? static_cast<int32_t>(loop->voice->position()) : 0;
}

void loop_release(AudioLoop *loop) noexcept {
  if (loop != nullptr) {
    destroy(loop);
  }
}

}  // extern "C"
