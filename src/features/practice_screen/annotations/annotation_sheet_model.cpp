/*
 * Runs the panel's saving, deleting, exporting and seeking as coroutines around callbacks supplied
 * by its owner. Edits and deletions build a complete new list and pass through commit(), which
 * replaces entries_ only after the save succeeds. Each coroutine copies the shared alive flag
 * before its first wait and checks it before touching members afterwards.
 */
#include "features/practice_screen/annotations/annotation_sheet_model.h"

#include <stdexcept>

#include <QDebug>
#include <QSaveFile>

#include "features/practice_screen/annotations/annotation_editing.h"
#include "infrastructure/storage/export_target.h"
#include "infrastructure/storage/run_on_worker.h"

// QSaveFile writes to a temporary file and replaces the target in commit(), so a failure before
// that leaves the old file intact.
void writeFileReplacing(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
  if (file.write(bytes) != bytes.size()) {
    // Read first, because cancelWriting() sets an error of its own.
    const QString reason = file.errorString();
    file.cancelWriting();
    throw std::runtime_error(reason.toStdString());
  }
  if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
}

// entries_ copies from the member request_, as the parameter has been moved from; request_ must
// therefore be declared before entries_.
AnnotationSheetModel::AnnotationSheetModel(AnnotationSheetRequest request, Editor editor, ConfirmDelete confirmDelete,
                                           ChooseSavePath chooseSavePath, QObject *parent)
    : QObject(parent),
      request_(std::move(request)),
      editor_(std::move(editor)),
      confirmDelete_(std::move(confirmDelete)),
      chooseSavePath_(std::move(chooseSavePath)),
      entries_(request_.entries) {}

QCoro::Task<void> AnnotationSheetModel::commit(QList<PracticeAnnotation> list) {
  const std::shared_ptr<bool> alive = alive_;
  saving_ = true;
  pending_ = list;
  error_.reset();
  emit changed();
  bool failed = false;
  try {
    auto saving = request_.onSave(list);
    co_await saving;
  } catch (const std::exception &e) {
    qWarning().noquote() << "annotations: saving failed:" << e.what();
    failed = true;
  } catch (...) {
    failed = true;
  }
  // The model may have been destroyed during the save; from here on members are usable only if the
  // flag still holds.
  if (!*alive) co_return;
  if (failed) {
    error_ = kSaveFailed;
  } else {
    entries_ = list;
    pending_.reset();
  }
  // Cleared before either signal, so slots see the finished state.
  saving_ = false;
  if (!failed) emit entriesChanged();
  emit changed();
}

QCoro::Task<void> AnnotationSheetModel::edit(std::optional<PracticeAnnotation> annotation) {
  const std::shared_ptr<bool> alive = alive_;
  if (!canAdd() || !editor_) co_return;
  std::optional<PracticeAnnotation> result;
  try {
    auto editing = editor_(std::move(annotation));
    result = co_await editing;
  } catch (...) {
    co_return;
  }
  if (!*alive || !result) co_return;
  // Reads entries_ after the editor has closed, so the result is merged into the current list.
  auto committing = commit(withAnnotation(entries_, *result));
  co_await committing;
}

QCoro::Task<void> AnnotationSheetModel::remove(PracticeAnnotation annotation) {
  const std::shared_ptr<bool> alive = alive_;
  if (!canEditCards() || !confirmDelete_) co_return;
  bool confirmed = false;
  try {
    auto asking = confirmDelete_();
    confirmed = co_await asking;
  } catch (...) {
    co_return;
  }
  if (!*alive || !confirmed) co_return;
  QList<PracticeAnnotation> list;
  for (const PracticeAnnotation &a : entries_) {
    // Matches by id: removing b from a, b, c saves a, c.
    if (a.id() != annotation.id()) list.append(a);
  }
  auto committing = commit(list);
  co_await committing;
}

QCoro::Task<void> AnnotationSheetModel::exportCsv() {
  const std::shared_ptr<bool> alive = alive_;
  if (!canExport()) co_return;
  // Encoded before the path is asked for, so the file holds the entries as they were when the
  // export began.
  const QByteArray bytes = annotationExportBytes(entries_);
  bool failed = false;
  try {
    auto choosing = chooseSavePath_();
    const std::optional<QString> path = co_await choosing;
    // No path means the user backed out, which is not reported as an error.
    if (!path || path->isEmpty()) co_return;
    const QString target = *path;
    // Captures copies and not the model, so the worker can finish even if the model goes away.
    auto writing = runOnWorker([target, bytes, root = request_.libraryRoot] {
      checkExportTarget(target, root);
      writeFileReplacing(target, bytes);
    });
    co_await writing;
  } catch (const std::exception &e) {
    qWarning().noquote() << "annotations: export failed:" << e.what();
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (!*alive || !failed) co_return;
  error_ = kExportFailed;
  emit changed();
}

QCoro::Task<bool> AnnotationSheetModel::jump(PracticeAnnotation annotation) {
  const std::shared_ptr<bool> alive = alive_;
  if (!canJump()) co_return false;
  try {
    auto seeking = request_.onSeek(annotation.startMs());
    co_await seeking;
  } catch (const std::exception &e) {
    qWarning().noquote() << "annotations: seek failed:" << e.what();
  }
  // A seek that failed with a std::exception is logged and still yields true, so the panel closes
  // anyway.
  co_return *alive;
}
