#ifndef KOLVANE_LOOP_AUDIO_H
#define KOLVANE_LOOP_AUDIO_H
/* Plays one PCM clip (48 kHz, 2 channels, signed 16-bit, interleaved; at most 4,320,000 frames)
   with a sample-exact loop: [seek frame, end) once, then [loop start, end) forever, at a
   speed ratio and volume. Away from ratio 1 the sound is time-stretched and keeps its pitch.
   Control calls return 1 on success and 0 on failure. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define KOLVANE_LOOP_NOEXCEPT noexcept
#else
#define KOLVANE_LOOP_NOEXCEPT
#endif

#define KOLVANE_LOOP_API __attribute__((visibility("default")))

typedef struct AudioLoop AudioLoop;

/* A new loop with a zero-filled buffer and an open output device, or NULL. */
KOLVANE_LOOP_API AudioLoop *loop_create(int32_t frames, int32_t loopStartFrame) KOLVANE_LOOP_NOEXCEPT;
/* The loop's PCM buffer of frames x 4 bytes; fill it before the first loop_seek. */
KOLVANE_LOOP_API uint8_t *loop_data(AudioLoop *loop) KOLVANE_LOOP_NOEXCEPT;
/* Replaces the voice by a stopped one from frame, at ratio 1.0 and volume 1.0. */
KOLVANE_LOOP_API int32_t loop_seek(AudioLoop *loop, int32_t frame) KOLVANE_LOOP_NOEXCEPT;
/* run != 0 starts the voice, 0 stops it. */
KOLVANE_LOOP_API int32_t loop_running(AudioLoop *loop, int32_t run) KOLVANE_LOOP_NOEXCEPT;
/* Speed ratio in (0, 4.0]; the pitch stays. Takes effect within about 10 ms. */
KOLVANE_LOOP_API int32_t loop_rate(AudioLoop *loop, float ratio) KOLVANE_LOOP_NOEXCEPT;
/* Linear gain. */
KOLVANE_LOOP_API int32_t loop_volume(AudioLoop *loop, float volume) KOLVANE_LOOP_NOEXCEPT;
/* The frame within the clip that is being heard (the stretcher's delay taken off);
   0 before the first loop_seek. */
KOLVANE_LOOP_API int32_t loop_position(AudioLoop *loop) KOLVANE_LOOP_NOEXCEPT;
/* Stops the output and frees everything; NULL is ignored. */
KOLVANE_LOOP_API void loop_release(AudioLoop *loop) KOLVANE_LOOP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
