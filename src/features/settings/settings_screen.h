#pragma once
// The settings page ("设置"): the usage guide entry, the backup screen and the playback
// cache, fixed texts on privacy, practice defaults and slowed sound, the feedback contact
// and the licence page, and the version information.
#include <functional>
#include <memory>

#include <QWidget>

#include "features/settings/app_info_card_state.h"
#include "features/settings/playback_cache_service.h"

class BinaryMessenger;
class KoAppBar;
class LibraryBackupHost;
class LibraryBackupPrompts;
class QAbstractButton;
class QLabel;
class QPushButton;

// The feedback contact address this build was configured with.
QString kolvaneFeedbackEmail();

// The version card: the host's information once it arrived, and a copy button.
class AppInfoCard : public QWidget {
  Q_OBJECT
 public:
  explicit AppInfoCard(AppInfoCardState::Request request, QWidget *parent = nullptr);
  AppInfoCardState *state() const { return state_; }
  QLabel *textLabel() const { return text_; }
  QPushButton *copyButton() const { return copy_; }

 private:
  void refresh();
  AppInfoCardState *state_;
  QLabel *text_;
  QPushButton *copy_;
};

struct SettingsDeps {
  // The host's channels (app information, free space, save dialog).
  BinaryMessenger *messenger = nullptr;
  PlaybackCacheService cache;
  QString feedbackEmail = kolvaneFeedbackEmail();
  // For tests: the backup page's host side and dialogs instead of the real ones.
  std::function<std::shared_ptr<LibraryBackupHost>()> backupHost;
  std::shared_ptr<LibraryBackupPrompts> backupPrompts;
};

class SettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsScreen(SettingsDeps deps, QWidget *parent = nullptr);

  KoAppBar *appBar() const { return bar_; }
  QAbstractButton *guideEntry() const { return guide_; }
  QAbstractButton *backupEntry() const { return backup_; }
  QPushButton *copyEmailButton() const { return copyEmail_; }
  QPushButton *licensesButton() const { return licenses_; }
  AppInfoCard *appInfoCard() const { return appInfo_; }

 private:
  void openBackup();
  void openLicenses();

  SettingsDeps deps_;
  KoAppBar *bar_;
  QAbstractButton *guide_;
  QAbstractButton *backup_;
  QPushButton *copyEmail_;
  QPushButton *licenses_;
  AppInfoCard *appInfo_;
};
