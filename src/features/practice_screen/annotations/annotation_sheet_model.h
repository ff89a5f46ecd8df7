#pragma once
// The annotation panel's state apart from its widgets: the list shown, a save that runs
// or failed, the error line, and the panel's actions (add or edit through the editor,
// delete after a question, export through the save dialog).
#include <cstdint>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include "features/practice_screen/support/practice_sheets.h"

// Writes `bytes` to `path` through a temporary file renamed over it, so a failed write
// leaves an existing file as it was. Throws std::runtime_error with the reason.
// Blocking: run it on a worker.
void writeFileReplacing(const QString &path, const QByteArray &bytes);

class AnnotationSheetModel : public QObject {
  Q_OBJECT
 public:
  // The editor dialog: the annotation made, or none when cancelled.
  using Editor = std::function<QCoro::Task<std::optional<PracticeAnnotation>>(std::optional<PracticeAnnotation>)>;
  // "删除这条标注？": true for "删除".
  using ConfirmDelete = std::function<QCoro::Task<bool>()>;
  // The save dialog: the chosen path, or none when cancelled.
  using ChooseSavePath = std::function<QCoro::Task<std::optional<QString>>()>;

  static inline const QString kSaveFailed = QStringLiteral("保存失败，记录仍保留在此，请重试");
  static inline const QString kExportFailed = QStringLiteral("导出失败，可重试；原记录未删除");
  static inline const QString kExportTitle = QStringLiteral("保存人工标注（源视频时间）");
  static inline const QString kExportFileName = QStringLiteral("kolvane-annotations.csv");

  AnnotationSheetModel(AnnotationSheetRequest request, Editor editor, ConfirmDelete confirmDelete,
                       ChooseSavePath chooseSavePath, QObject *parent = nullptr);

  const AnnotationSheetRequest &request() const { return request_; }
  const QList<PracticeAnnotation> &entries() const { return entries_; }
  bool saving() const { return saving_; }
  const std::optional<QList<PracticeAnnotation>> &pending() const { return pending_; }
  const std::optional<QString> &error() const { return error_; }

  bool canAdd() const { return !saving_ && !pending_; }
  bool canExport() const { return canAdd() && !entries_.isEmpty(); }
  bool canClose() const { return !saving_; }
  bool canEditCards() const { return canAdd(); }
  bool canJump() const { return !saving_; }
  // The back action (escape, a tap outside) may close the panel.
  bool backCloses() const { return !saving_ && !pending_; }

  // Every operation is an entry point and never throws.
  QCoro::Task<void> edit(std::optional<PracticeAnnotation> annotation);
  QCoro::Task<void> remove(PracticeAnnotation annotation);
  QCoro::Task<void> commit(QList<PracticeAnnotation> list);
  QCoro::Task<void> exportCsv();
  // Seeks the reference; true when the panel should close afterwards.
  QCoro::Task<bool> jump(PracticeAnnotation annotation);

 signals:
  // The flags, the error line or the entries changed.
  void changed();
  // A save replaced the entries (followed by changed()).
  void entriesChanged();

 private:
  AnnotationSheetRequest request_;
  Editor editor_;
  ConfirmDelete confirmDelete_;
  ChooseSavePath chooseSavePath_;
  QList<PracticeAnnotation> entries_;
  bool saving_ = false;
  std::optional<QList<PracticeAnnotation>> pending_;
  std::optional<QString> error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~AnnotationSheetModel() override { *alive_ = false; }
};
