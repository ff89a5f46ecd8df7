// The practice screen's annotation panel: opening it on the active source and storing
// the source's list back into the pack.
#include <QPointer>

#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/annotations/annotation_editing.h"
#include "features/practice_screen/practice_screen_state.h"

using std::chrono::milliseconds;

namespace {

// The panel may outlive the state; its actions then fail instead of reaching it.
QCoro::Task<void> saveThrough(QPointer<PracticeScreenState> state, DancePack opened, QList<PracticeAnnotation> list) {
  // An empty pointer means the screen was destroyed. The exception tells the panel that its list
  // was not stored.
  if (!state) throw StateError(QStringLiteral("舞段未就绪"));
  auto saving = state->saveAnnotations(std::move(opened), std::move(list));
  co_await saving;
}

QCoro::Task<void> seekThrough(QPointer<PracticeScreenState> state, std::int64_t ms) {
  // Nothing is thrown here, so a jump from a panel without its screen ends as a plain no-op.
  if (!state) co_return;
  auto seeking = state->seekForAnnotation(ms);
  co_await seeking;
}

}  // namespace

QString PracticeScreenState::annotationSourceId() const {
  // Without a pack, or with a pack that has no active angle, the notes belong to the primary
  // source.
  return pack_ && pack_->activeAngleId() ? *pack_->activeAngleId() : kPrimaryAnnotationSource;
}

QCoro::Task<void> PracticeScreenState::openAnnotations() {
  const Life life = this->life();
  // The opening sits in its own coroutine so that guarded gets it as one task, together with the
  // life token and the name of the operation.
  return guarded(life, "annotations", openAnnotationsImpl());
}

QCoro::Task<void> PracticeScreenState::openAnnotationsImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  // Both cancels come before the follow and recording check, so they take effect even if the panel
  // is then refused.
  cancelPreparation();
  cancelTraining();
  if (followBusy() || recordingActive()) co_return;
  auto pausing = primary_->pause();
  co_await pausing;
  // The pause suspended, so whatever the rest relies on is tested now: the screen, its pack, the
  // repository and the sheets.
  if (life.gone() || !pack_ || !packRepository_ || !deps_.sheets) co_return;
  // The reference may be showing another video than the active angle's; a note made then would be
  // filed under the wrong source.
  if (primaryPath_ != pack_->activeVideoPath()) {
    flash(QStringLiteral("请先切回当前示范视频再添加标注"));
    co_return;
  }
  auto rooting = packRepository_->storageDirectory(false);
  const QString root = co_await rooting;
  if (life.gone() || !pack_ || !packRepository_) co_return;
  // Taken after the last suspension before the panel opens, so the entries, the source and the
  // save callback all describe the same state of the pack.
  const DancePack p = *pack_;
  const QString source = annotationSourceId();
  AnnotationSheetRequest request;
  request.entries = annotationsOfSource(p.annotations(), source);
  request.durationMs = std::max<std::int64_t>(durationMs(), 0);
  request.positionMs = std::max<std::int64_t>(positionMs(), 0);
  request.sourceId = source;
  request.libraryRoot = root;
  // The callbacks hold this weak pointer instead of the raw this, as they live as long as the
  // panel does.
  QPointer<PracticeScreenState> self(this);
  request.onSave = [self, p](QList<PracticeAnnotation> list) { return saveThrough(self, p, std::move(list)); };
  request.onSeek = [self](std::int64_t ms) { return seekThrough(self, ms); };
  auto showing = deps_.sheets->annotations(std::move(request));
  co_await showing;
}

QCoro::Task<void> PracticeScreenState::saveAnnotations(DancePack opened, QList<PracticeAnnotation> list) {
  const Life life = this->life();
  // Kept in a local, so the lookup and the store use the same repository.
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository) throw StateError(QStringLiteral("舞段未就绪"));
  // Reads the stored pack anew. Saving the copy from opening time would undo changes made to the
  // pack since then.
  const DancePack q = repository->byId(opened.id()).value_or(opened);
  const QString source = opened.activeAngleId() ? *opened.activeAngleId() : kPrimaryAnnotationSource;
  // Only the annotations field is replaced; the merge takes the stored notes, the source and the
  // panel's list.
  const DancePack changed = q.copyWith({.annotations = mergeAnnotations(q.annotations(), source, list)});
  // The panel shows its own error line; the screen's pack stays the stored one.
  auto storing = repository->upsert(changed);
  co_await storing;
  // Runs only after a successful store, and not when the screen has gone in the meantime.
  if (!life.gone()) pack_ = changed;
}

QCoro::Task<void> PracticeScreenState::seekForAnnotation(std::int64_t ms) {
  const Life life = this->life();
  if (!primary_ || life.gone()) co_return;
  auto pausing = primary_->pause();
  co_await pausing;
  // Checked between pause and seek, because the player belongs to the screen.
  if (life.gone()) co_return;
  auto seeking = primary_->seek(milliseconds(ms));
  co_await seeking;
}
