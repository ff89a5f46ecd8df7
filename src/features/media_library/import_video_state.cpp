/*
 * Runs the import page's two actions as coroutines that write their results into shared fields and
 * emit changed() so the page can redraw. pick() stores the path that save() later requires. Both
 * can outlive this object while suspended, so they check a guarded pointer after each wait before
 * touching a member.
 */
#include "features/media_library/import_video_state.h"

#include <QDebug>
#include <QFileInfo>

#include "core/ports/video_picker.h"
#include "features/media_library/local_pack_repository.h"

ImportVideoState::ImportVideoState(LocalPackRepository *packs, std::shared_ptr<VideoPicker> picker,
                                   std::function<void(DancePack)> onImported, QObject *parent)
    : QObject(parent), packs_(packs), picker_(std::move(picker)), onImported_(std::move(onImported)) {}

void ImportVideoState::setName(const QString &name) {
  if (name == name_) return;
  name_ = name;
  emit changed();
}

QCoro::Task<void> ImportVideoState::pick() {
  QPointer<ImportVideoState> self = this;
  error_.reset();
  emit changed();
  // This local reference keeps the picker alive across the wait even if this object is destroyed.
  std::shared_ptr<VideoPicker> picker = picker_;
  try {
    if (!picker) throw std::logic_error("no video picker");
    const std::optional<QString> title = kPickDialogTitle;
    QCoro::Task<std::optional<QString>> picking = picker->pickPracticeVideo(title);
    const std::optional<QString> path = co_await picking;
    // A cancelled dialog keeps the earlier path and name; the old error was already cleared above.
    if (!self || !path) co_return;
    if (path->isEmpty()) {
      error_ = kPickNoPath;
      emit changed();
      co_return;
    }
    pickedPath_ = *path;
    // Only a blank name is replaced, so a typed one survives a second pick. "a.b.mp4" proposes
    // "a.b".
    if (name_.trimmed().isEmpty()) name_ = QFileInfo(*path).completeBaseName();
  } catch (const std::exception &failure) {
    qDebug() << "picking a video failed:" << failure.what();
    if (!self) co_return;
    error_ = kPickFailed;
  }
  emit changed();
}

QCoro::Task<void> ImportVideoState::save() {
  QPointer<ImportVideoState> self = this;
  if (!pickedPath_) {
    error_ = kPickFirst;
    emit changed();
    co_return;
  }
  busy_ = true;
  error_.reset();
  emit changed();
  // Copied before the wait, so name edits during the import don't affect it.
  const QString source = *pickedPath_;
  const QString title = name_;
  QPointer<LocalPackRepository> packs = packs_;
  bool imported = false;
  std::optional<DancePack> pack;
  try {
    if (!packs) throw std::logic_error("no pack repository");
    QCoro::Task<DancePack> importing = packs->importVideo(source, title);
    pack = co_await importing;
    imported = true;
  } catch (const std::exception &failure) {
    qDebug() << "importing" << source << "failed:" << failure.what();
  }
  if (!self) co_return;
  // Cleared before the callback, which may destroy this object.
  busy_ = false;
  if (imported) {
    try {
      if (onImported_) onImported_(*pack);
      // The page may be gone now.
      if (self) emit changed();
      co_return;
    } catch (const std::exception &failure) {
      qDebug() << "opening the imported pack failed:" << failure.what();
    }
    if (!self) co_return;
  }
  error_ = kImportFailed;
  emit changed();
}
