/*
 * Defines mpv client functions under their own names and forwards each call to the address dlsym
 * finds in libmpv. Whichever comes first, a forwarded call or the preload job, makes library() run
 * dlopen; later calls share that handle. Callers begin with mpv_create and go on only with the
 * handle it returned, because most of the other functions call through without testing for null.
 */
#include "infrastructure/media/mpv_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>
#include <mpv/render.h>

namespace {

// Kept apart from the handle so that asking whether libmpv is loaded does not load it; atomic
// because the load may run on a worker thread.
std::atomic<bool> loaded{false};

// The library's handle; null when it cannot be loaded (then no player can be made).
void *library() {
  // A static local is initialised by one thread while others wait, so a player created during the
  // preload waits for that same dlopen. A failure is kept too: null stays for the life of the
  // process, with no second try.
  static void *const handle = [] {
    // RTLD_NOW makes an unresolved function fail here, where it is logged, and not in the middle
    // of playback.
    void *h = ::dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!h) qWarning() << "libmpv cannot be loaded:" << ::dlerror();
    loaded = h != nullptr;
    return h;
  }();
  return handle;
}

// dlsym on this handle searches libmpv and its dependencies, not the app's functions of the same
// names, so a forwarder does not find itself.
template <typename F>
F symbol(const char *name) {
  void *h = library();
  return h ? reinterpret_cast<F>(::dlsym(h, name)) : nullptr;
}

}  // namespace

void preloadMpvLibrary() {
  static std::once_flag started;
  // Returns without waiting; the job's result is dropped because library() keeps the handle.
  std::call_once(started, [] { (void)QtConcurrent::run([] { (void)library(); }); });
}

// False before the load, while it is running and after it has failed.
bool mpvLibraryLoaded() { return loaded.load(); }

// Each function resolves its libmpv counterpart once. Without libmpv, mpv_create
// answers null (the player reports that it cannot start) and the rest are unreachable.
#define KOLVANE_MPV_REAL(name) static const auto real = symbol<decltype(&::name)>(#name)

extern "C" {

const char *mpv_error_string(int error) {
  KOLVANE_MPV_REAL(mpv_error_string);
  return real ? real(error) : "libmpv is not available";
}

void mpv_free(void *data) {
  KOLVANE_MPV_REAL(mpv_free);
  // The memory was allocated inside libmpv, so it has to go back to libmpv's own free function.
  if (real) real(data);
}

mpv_handle *mpv_create(void) {
  KOLVANE_MPV_REAL(mpv_create);
  // The null reaches MpvPlayer::createCore, which throws VideoSourceRejected before it calls
  // anything else here.
  return real ? real() : nullptr;
}

int mpv_initialize(mpv_handle *ctx) {
  KOLVANE_MPV_REAL(mpv_initialize);
  // Called untested: a ctx from mpv_create proves that the library is loaded.
  return real(ctx);
}

void mpv_terminate_destroy(mpv_handle *ctx) {
  KOLVANE_MPV_REAL(mpv_terminate_destroy);
  real(ctx);
}

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data) {
  KOLVANE_MPV_REAL(mpv_set_option_string);
  return real(ctx, name, data);
}

int mpv_set_option(mpv_handle *ctx, const char *name, mpv_format format, void *data) {
  KOLVANE_MPV_REAL(mpv_set_option);
  return real(ctx, name, format, data);
}

int mpv_command(mpv_handle *ctx, const char **args) {
  KOLVANE_MPV_REAL(mpv_command);
  return real(ctx, args);
}

int mpv_command_async(mpv_handle *ctx, uint64_t reply_userdata, const char **args) {
  KOLVANE_MPV_REAL(mpv_command_async);
  return real(ctx, reply_userdata, args);
}

int mpv_set_property_async(mpv_handle *ctx, uint64_t reply_userdata, const char *name, mpv_format format, void *data) {
  KOLVANE_MPV_REAL(mpv_set_property_async);
  return real(ctx, reply_userdata, name, format, data);
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data) {
  KOLVANE_MPV_REAL(mpv_set_property_string);
  return real(ctx, name, data);
}

int mpv_get_property(mpv_handle *ctx, const char *name, mpv_format format, void *data) {
  KOLVANE_MPV_REAL(mpv_get_property);
  return real(ctx, name, format, data);
}

char *mpv_get_property_string(mpv_handle *ctx, const char *name) {
  KOLVANE_MPV_REAL(mpv_get_property_string);
  // The string belongs to the caller, who releases it with mpv_free.
  return real(ctx, name);
}

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format) {
  KOLVANE_MPV_REAL(mpv_observe_property);
  return real(mpv, reply_userdata, name, format);
}

int mpv_request_log_messages(mpv_handle *ctx, const char *min_level) {
  KOLVANE_MPV_REAL(mpv_request_log_messages);
  return real(ctx, min_level);
}

mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout) {
  KOLVANE_MPV_REAL(mpv_wait_event);
  return real(ctx, timeout);
}

void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d) {
  KOLVANE_MPV_REAL(mpv_set_wakeup_callback);
  real(ctx, cb, d);
}

int mpv_hook_add(mpv_handle *ctx, uint64_t reply_userdata, const char *name, int priority) {
  KOLVANE_MPV_REAL(mpv_hook_add);
  return real(ctx, reply_userdata, name, priority);
}

int mpv_hook_continue(mpv_handle *ctx, uint64_t id) {
  KOLVANE_MPV_REAL(mpv_hook_continue);
  return real(ctx, id);
}

int mpv_render_context_create(mpv_render_context **res, mpv_handle *mpv, mpv_render_param *params) {
  KOLVANE_MPV_REAL(mpv_render_context_create);
  return real(res, mpv, params);
}

void mpv_render_context_set_update_callback(mpv_render_context *ctx, mpv_render_update_fn callback,
                                            void *callback_ctx) {
  KOLVANE_MPV_REAL(mpv_render_context_set_update_callback);
  real(ctx, callback, callback_ctx);
}

uint64_t mpv_render_context_update(mpv_render_context *ctx) {
  KOLVANE_MPV_REAL(mpv_render_context_update);
  return real(ctx);
}

int mpv_render_context_render(mpv_render_context *ctx, mpv_render_param *params) {
  KOLVANE_MPV_REAL(mpv_render_context_render);
  return real(ctx, params);
}

void mpv_render_context_free(mpv_render_context *ctx) {
  KOLVANE_MPV_REAL(mpv_render_context_free);
  // Must run before mpv_terminate_destroy on the same core, the order MpvPlayer keeps through
  // releaseRenderContext.
  real(ctx);
}

}  // extern "C"
