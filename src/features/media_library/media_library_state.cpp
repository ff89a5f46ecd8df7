/*
 * Answers the home page's questions about the library and carries out what a card or its
 * management panel asks for. Packs are read from the repository on each call, so no copy is kept
 * here, and the repository's change signal is passed on to whoever draws the page. The longer
 * actions are coroutines that wait for the prompts, the picker or a repository. This object can be
 * destroyed while one of them is suspended, so each holds a QPointer to it and tests that before
 * using members again.
 */
#include "features/media_library/media_library_state.h"

#include <QDebug>

#include "core/ports/video_picker.h"
#include "core/state_error.h"
#include "features/media_library/library_format.h"
#include "features/media_library/local_pack_repository.h"
#include "features/recording/take_repository.h"

MediaLibraryState::MediaLibraryState(LocalPackRepository *packs, TakeRepository *takes, std::shared_ptr<VideoPicker> picker,
                                     LibraryPrompts *prompts, MediaLibraryNavigation navigation, QObject *parent)
    : QObject(parent),
      packs_(packs),
      takes_(takes),
      picker_(std::move(picker)),
      prompts_(prompts),
      navigation_(std::move(navigation)) {
  if (packs_) connect(packs_, &LocalPackRepository::changed, this, &MediaLibraryState::changed);
}

MediaLibraryState::Body MediaLibraryState::body() const {
  // An absent or destroyed repository counts as loading, so Empty is reported only when a
  // repository says it is loaded and holds no packs.
  if (!packs_ || !packs_->isLoaded()) return Body::Loading;
  return packs_->packs().isEmpty() ? Body::Empty : Body::Packs;
}

QList<DancePack> MediaLibraryState::packs() const { return packs_ ? packs_->packs() : QList<DancePack>{}; }

std::optional<DancePack> MediaLibraryState::pack(const QString &id) const {
  return packs_ ? packs_->byId(id) : std::nullopt;
}

void MediaLibraryState::openImport() {
  if (navigation_.openImport) navigation_.openImport();
}

void MediaLibraryState::openPack(const QString &id) {
  const std::optional<DancePack> found = pack(id);
  if (!found) return;
  // A missing video turns the tap into a relocation. The task is dropped without being awaited; a
  // QCoro task starts at once and runs on by itself, so relocatePack reports its own failures.
  if (packVideoMissing(*found)) {
    relocatePack(id);
    return;
  }
  // Reached from a tap: nothing above this catches.
  try {
    // The second argument is `resume`: a fresh pack starts from the beginning, any other one
    // resumes.
    if (navigation_.openPractice) navigation_.openPractice(id, !packIsFresh(*found));
  } catch (const StateError &error) {
    qDebug() << "opening pack" << id << "failed:" << error.what();
    if (prompts_) prompts_->notify(kOpenFailedPrefix + error.text());
  } catch (const std::exception &error) {
    qDebug() << "opening pack" << id << "failed:" << error.what();
    if (prompts_) prompts_->notify(kOpenFailedNotice);
  }
}

QCoro::Task<void> MediaLibraryState::renamePack(QString id) {
  QPointer<MediaLibraryState> self = this;
  const std::optional<DancePack> found = pack(id);
  if (!found || !prompts_) co_return;
  const QString title = found->title();
  QCoro::Task<std::optional<QString>> asked = prompts_->askRename(title);
  const std::optional<QString> answer = co_await asked;
  if (!self || !answer) co_return;
  const QString text = answer->trimmed();
  // A title of spaces alone trims to nothing and leaves the pack as it was.
  if (text.isEmpty() || !packs_) co_return;
  QCoro::Task<std::optional<DancePack>> renamed = packs_->rename(id, text);
  co_await renamed;
}

QCoro::Task<void> MediaLibraryState::relocatePack(QString id) {
  QPointer<MediaLibraryState> self = this;
  // The local copy keeps the picker alive while it is open, even if this state and its own
  // reference go away.
  std::shared_ptr<VideoPicker> picker = picker_;
  try {
    if (!picker) co_return;
    QCoro::Task<std::optional<QString>> picking = picker->pickPracticeVideo(std::nullopt);
    const std::optional<QString> path = co_await picking;
    if (!self || !path || path->isEmpty() || !packs_) co_return;
    QCoro::Task<DancePack> relocated = packs_->relocateMainVideo(id, *path);
    co_await relocated;
  } catch (const std::exception &error) {
    qDebug() << "relocating pack" << id << "failed:" << error.what();
    if (self && prompts_) prompts_->notify(kRelocateFailedNotice);
    co_return;
  }
  // Every cancelled or failed path has returned by now, so this notice follows only a completed
  // relocation.
  if (self && prompts_) prompts_->notify(kRelocatedNotice);
}

// Builds the question from the number of takes: three choices when there are recordings to keep,
// two when there are none. deletePack acts on the word beside each label; the empty word of the
// cancel choice makes it stop.
DeletePackQuestion MediaLibraryState::deleteQuestion(const QString &title, int takes, std::int64_t bytes) {
  DeletePackQuestion question;
  const QString cancel = QStringLiteral("取消");
  if (takes >= 1) {
    question.text = QStringLiteral("确定删除「") + title + QStringLiteral("」？\n示范视频与封面会移除。\n该舞段还有 ") +
                    QString::number(takes) + QStringLiteral(" 条跟拍录像（约 ") + fmtBytes(bytes) + QStringLiteral("）。");
    question.choices = {{cancel, {}, false},
                        {QStringLiteral("删除舞段但保留录像"), QStringLiteral("keepTakes"), false},
                        {QStringLiteral("全部删除"), QStringLiteral("deleteAll"), true}};
  } else {
    question.text = QStringLiteral("确定删除「") + title + QStringLiteral("」？\n将移除本机示范视频与封面，此操作不可撤销。");
    question.choices = {{cancel, {}, false}, {QStringLiteral("删除"), QStringLiteral("deleteAll"), true}};
  }
  return question;
}

QCoro::Task<void> MediaLibraryState::deletePack(QString id) {
  QPointer<MediaLibraryState> self = this;
  const std::optional<DancePack> found = pack(id);
  if (!found || !takes_ || !prompts_) co_return;
  const QString title = found->title();
  // The awaits below go on through this local pointer, without reading a member of a state that
  // may be gone.
  TakeRepository *takes = takes_;
  QCoro::Task<std::int64_t> sizing = takes->ownedStorageBytesForPack(id);
  const std::int64_t bytes = co_await sizing;
  QCoro::Task<std::vector<PracticeTake>> listing = takes->listForPack(id);
  const std::vector<PracticeTake> list = co_await listing;
  if (!self) co_return;
  QCoro::Task<std::optional<QString>> asked = prompts_->askDelete(deleteQuestion(title, int(list.size()), bytes));
  const std::optional<QString> word = co_await asked;
  if (!self || !word || word->isEmpty() || !packs_) co_return;
  const bool deleteVideos = *word != QStringLiteral("keepTakes");
  // The pack goes first: if that throws, the coroutine ends before its takes are touched. The
  // takes are then processed for either answer; only keepTakes passes false for deleting their
  // videos.
  QCoro::Task<void> removed = packs_->deletePack(id);
  co_await removed;
  QCoro::Task<void> removedTakes = takes->deleteForPack(id, deleteVideos);
  co_await removedTakes;
}

QCoro::Task<void> MediaLibraryState::requestCover(QString id) {
  QPointer<MediaLibraryState> self = this;
  if (coverRequests_.contains(id) || !packs_) co_return;
  // Entered before the first suspension, so a second call for the same pack returns at once. Both
  // handlers below fall through to the removal, so a failed request can be made again later.
  coverRequests_.insert(id);
  QPointer<LocalPackRepository> packs = packs_;
  try {
    QCoro::Task<std::optional<DancePack>> asked = packs->ensureCover(id);
    co_await asked;
  } catch (const std::exception &error) {
    qDebug() << "cover of pack" << id << "failed:" << error.what();
  } catch (...) {
    qDebug() << "cover of pack" << id << "failed";
  }
  if (self) coverRequests_.remove(id);
}
