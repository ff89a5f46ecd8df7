#pragma once
// The follow recording's panels: the review of one recording (muted by default, with
// an optional "与参考对照") and the take history (rows of takes with their storage,
// delete, and a tap that picks the take for comparison).
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QCoroTask>

#include "core/records/practice_take.h"

class VideoPlayerAdapter;
class PlayerView;
class KoSpinner;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

using ReviewPlayerFactory = std::function<std::unique_ptr<VideoPlayerAdapter>()>;
using TakeDeleteCallback = std::function<QCoro::Task<bool>(PracticeTake)>;

// True only when "与参考对照" was pressed; none when dismissed.
QCoro::Task<std::optional<bool>> showFollowReviewSheet(QWidget *context, QString videoPath, bool canCompare,
                                                       ReviewPlayerFactory players);
// The take picked for comparison; none when closed without a choice.
QCoro::Task<std::optional<PracticeTake>> showTakeHistorySheet(QWidget *context, TakeDeleteCallback deleteTake,
                                                              std::int64_t storedBytes, QList<PracticeTake> takes);
// "删除这条录像？": true for "删除".
QCoro::Task<bool> confirmDeleteTakeDialog(QWidget *context);

class FollowReviewBody : public QWidget {
  Q_OBJECT
 public:
  FollowReviewBody(QString videoPath, bool canCompare, ReviewPlayerFactory players, QWidget *parent = nullptr);
  ~FollowReviewBody() override;

  VideoPlayerAdapter *player() const { return player_.get(); }
  const std::optional<QString> &error() const { return error_; }
  QPushButton *compareButton() const { return compare_; }
  QToolButton *soundButton() const { return sound_; }

 signals:
  void closeRequested(bool compare);

 private:
  QCoro::Task<void> open();
  QCoro::Task<void> toggleSound();
  void refresh();

  QString path_;
  bool canCompare_;
  ReviewPlayerFactory players_;
  std::unique_ptr<VideoPlayerAdapter> player_;
  std::optional<QString> error_;
  QWidget *videoArea_;
  QVBoxLayout *videoLayout_;
  QLabel *errorLabel_;
  KoSpinner *spinner_;
  QPointer<PlayerView> view_;
  QPushButton *compare_ = nullptr;
  QWidget *controls_;
  QToolButton *playPause_;
  QSlider *progress_;
  QToolButton *sound_;
  bool dragging_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TakeHistoryBody : public QWidget {
  Q_OBJECT
 public:
  TakeHistoryBody(bool desktop, QList<PracticeTake> takes, std::int64_t storedBytes, TakeDeleteCallback deleteTake,
                  QWidget *parent = nullptr);

  const QList<PracticeTake> &takes() const { return takes_; }
  bool busy() const { return busy_; }
  // The desktop form's height for its number of takes; the panel form takes a share
  // of the window instead.
  int bodyHeight() const;
  QLabel *storageLine() const { return storage_; }
  // The rows' delete buttons and the rows, in list order.
  QList<QPushButton *> rows() const { return rows_; }
  QList<QToolButton *> deleteButtons() const { return deletes_; }
  QCoro::Task<void> deleteAt(int index);

 signals:
  void picked(PracticeTake take);
  void busyChanged(bool busy);

 private:
  void rebuild();

  bool desktop_;
  QList<PracticeTake> takes_;
  std::int64_t storedBytes_;
  TakeDeleteCallback deleteTake_;
  bool busy_ = false;
  QLabel *storage_;
  QWidget *list_;
  QVBoxLayout *listLayout_;
  QList<QPushButton *> rows_;
  QList<QToolButton *> deletes_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
