#pragma once
// The loop audio library (libkolvane_loop_audio.so beside the running executable), opened
// at its first use and kept for the process's life; each entry point is looked up by name
// at its first use.
#include <cstdint>

#include <QString>

class _AudioApi {
 public:
  // The one instance. Throws std::runtime_error when the library cannot be opened; the next
  // call tries again.
  static _AudioApi &instance();
  static QString libraryPath();

  void *create(int32_t frames, int32_t loopStartFrame);
  uint8_t *data(void *handle);
  void release(void *handle);
  int32_t seek(void *handle, int32_t frame);
  int32_t running(void *handle, int32_t run);
  int32_t position(void *handle);
  int32_t rate(void *handle, float ratio);
  int32_t volume(void *handle, float volume);

 private:
  explicit _AudioApi(void *library) : library_(library) {}
  void *symbol(const char *name, void *&slot);

  void *library_;
  void *create_ = nullptr;
  void *data_ = nullptr;
  void *release_ = nullptr;
  void *seek_ = nullptr;
  void *running_ = nullptr;
  void *position_ = nullptr;
  void *rate_ = nullptr;
  void *volume_ = nullptr;
};
