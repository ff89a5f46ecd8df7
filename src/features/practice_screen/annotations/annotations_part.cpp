/*
 * Forwards the screen's annotation calls to AnnotationsPart, which works on the screen's own pack,
 * repository and player. Opening cancels other activity, pauses the reference and gives the panel
 * a copy of the notes with two callbacks. Those callbacks return through a weak pointer to the
 * screen's save and seek. Code that touches the screen after a suspension first checks the life
 * token, since the screen may be gone by then.
 */
#include "features/practice_screen/annotations/annotations_part.h"

// The practice screen's annotation panel: opening it on the active source and storing
// the source's list back into the pack.
#include <QPointer>

#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/annotations/annotation_editing.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/training/training_part.h"

using std::chrono::milliseconds;

// ---- the screen's annotations operations ----

QString PracticeScreenState::annotationSourceId() const { return annotationsPart().sourceId(); }

QCoro::Task<void> PracticeScreenState::openAnnotations() {
  return guarded(life(), "annotations", annotationsPart().open());
}

QCoro::Task<void> PracticeScreenState::saveAnnotations(DancePack opened, QList<PracticeAnnotation> list) {
  // Not wrapped in guarded as opening is, so a failed store reaches the caller as an exception.
  return annotationsPart().save(std::move(opened), std::move(list));
}

QCoro::Task<void> PracticeScreenState::seekForAnnotation(std::int64_t ms) { return annotationsPart().seekFor(ms); }

// ---- the part ----

namespace {

// The panel may outlive the state; its actions then fail instead of reaching it.
QCoro::Task<void> saveThrough(QPointer<PracticeScreenState> state, DancePack opened, QList<PracticeAnnotation> list) {
  // A lost save has to be reported as failed, so this throws, while the seek below returns quietly
  // because there is no player left to move.
  if (!state) throw StateError(QStringLiteral("舞段未就绪"));
  auto saving = state->saveAnnotations(std::move(opened), std::move(list));
  co_await saving;
}

QCoro::Task<void> seekThrough(QPointer<PracticeScreenState> state, std::int64_t ms) {
  if (!state) co_return;
  auto seeking = state->seekForAnnotation(ms);
  co_await seeking;
}

}  // namespace

QString AnnotationsPart::sourceId() const {
  const std::optional<DancePack> &pack = screen_.pack_;
  return pack && pack->activeAngleId() ? *pack->activeAngleId() : kPrimaryAnnotationSource;
}

QCoro::Task<void> AnnotationsPart::open() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  screen_.cancelPreparation();
  screen_.trainingPart().cancel();
  // Preparation and training are cancelled before this check, so they stop even when a follow run
  // or a recording then keeps the panel shut.
  if (screen_.followPart().busy() || screen_.recordingActive()) co_return;
  auto pausing = screen_.primary_->pause();
  co_await pausing;
  if (life.gone() || !screen_.pack_ || !screen_.packRepository_ || !screen_.deps_.sheets) co_return;
  // Notes are filed under the active angle, so their times only make sense while the loaded video
  // is that angle's video.
  if (screen_.primaryPath_ != screen_.pack_->activeVideoPath()) {
    screen_.flash(QStringLiteral("请先切回当前示范视频再添加标注"));
    co_return;
  }
  auto rooting = screen_.packRepository_->storageDirectory(false);
  const QString root = co_await rooting;
  // The directory lookup suspended again, so the pack and the repository are tested a second time
  // before use.
  if (life.gone() || !screen_.pack_ || !screen_.packRepository_) co_return;
  // A copy by value that the save callback carries along: the notes go to the pack and angle the
  // panel was opened on, whatever the screen shows by then.
  const DancePack p = *screen_.pack_;
  const QString source = sourceId();
  AnnotationSheetRequest request;
  request.entries = annotationsOfSource(p.annotations(), source);
  // A negative duration or position is raised to 0 before the panel sees it.
  request.durationMs = std::max<std::int64_t>(screen_.durationMs(), 0);
  request.positionMs = std::max<std::int64_t>(screen_.positionMs(), 0);
  request.sourceId = source;
  request.libraryRoot = root;
  QPointer<PracticeScreenState> self(&screen_);
  request.onSave = [self, p](QList<PracticeAnnotation> list) { return saveThrough(self, p, std::move(list)); };
  request.onSeek = [self](std::int64_t ms) { return seekThrough(self, ms); };
  auto showing = screen_.deps_.sheets->annotations(std::move(request));
  co_await showing;
}

QCoro::Task<void> AnnotationsPart::save(DancePack opened, QList<PracticeAnnotation> list) {
  const auto life = screen_.life();
  QPointer<LocalPackRepository> repository = screen_.packRepository_;
  if (!repository) throw StateError(QStringLiteral("舞段未就绪"));
  // Merging starts from the repository's current record, so other changes stored while the panel
  // was open survive. The snapshot is used only when the id is not found.
  const DancePack q = repository->byId(opened.id()).value_or(opened);
  // The angle comes from the snapshot, not from q: if the stored pack has since moved to another
  // angle, the list still belongs to the one it was made on.
  const QString source = opened.activeAngleId() ? *opened.activeAngleId() : kPrimaryAnnotationSource;
  const DancePack changed = q.copyWith({.annotations = mergeAnnotations(q.annotations(), source, list)});
  // The panel shows its own error line; the screen's pack stays the stored one.
  auto storing = repository->upsert(changed);
  co_await storing;
  // A failed store throws at the await above, so this assignment is skipped.
  if (!life.gone()) screen_.pack_ = changed;
}

QCoro::Task<void> AnnotationsPart::seekFor(std::int64_t ms) {
  const auto life = screen_.life();
  if (!screen_.primary_ || life.gone()) co_return;
  auto pausing = screen_.primary_->pause();
  co_await pausing;
  // The screen may go away while the pause is pending, and the seek would then touch its player.
  if (life.gone()) co_return;
  auto seeking = screen_.primary_->seek(milliseconds(ms));
  co_await seeking;
}
