#pragma once
// The backup page ("备份与恢复"): export of the whole library, and the check, preview and
// restore of an archive. Its behaviour lives in LibraryBackupState; this widget draws it
// and forwards input. While an operation runs the page has no back arrow and refuses to
// be popped.
#include <memory>

#include <QWidget>

#include "features/library_backup/library_backup_state.h"
#include "ui/widgets/page_navigator.h"

class KoAppBar;
class LocalPackRepository;
class QLabel;
class QPushButton;

struct LibraryBackupDeps {
  LocalPackRepository *repository = nullptr;
  std::shared_ptr<LibraryBackupHost> host;
  // The open dialog and the confirmation; the page's own (file dialog, KoDialog) when empty.
  std::shared_ptr<LibraryBackupPrompts> prompts;
  LibraryBackupState::Reload reload;
};

class LibraryBackupScreen : public QWidget, public PopGuardedPage {
  Q_OBJECT
 public:
  explicit LibraryBackupScreen(LibraryBackupDeps deps, QWidget *parent = nullptr);

  LibraryBackupState *state() const { return state_; }
  bool mayPop() const override { return !state_->isBusy(); }

  KoAppBar *appBar() const { return bar_; }
  QPushButton *exportButton() const { return export_; }
  QPushButton *chooseButton() const { return choose_; }
  QPushButton *restoreButton() const { return restore_; }
  QWidget *progressBar() const { return progress_; }
  QLabel *statusLabel() const { return status_; }
  QLabel *errorLabel() const { return error_; }
  QLabel *keptCopiesLabel() const { return kept_; }
  QWidget *previewBlock() const { return preview_; }
  QStringList previewTexts() const;

 private:
  class Prompts;
  void refresh();

  LibraryBackupState *state_;
  KoAppBar *bar_;
  QPushButton *export_;
  QPushButton *choose_;
  QWidget *progress_;
  QLabel *status_;
  QLabel *error_;
  QLabel *kept_;
  QWidget *preview_;
  QList<QLabel *> previewLines_;
  QLabel *previewRemark_;
  QPushButton *restore_;
};
