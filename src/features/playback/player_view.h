#pragma once
#include <QPointer>
#include <QString>
#include <QTransform>
#include <QWidget>

class QLabel;
class QStackedLayout;
class VideoPlayerAdapter;

// The view of one player adapter: the active loop's frames, else the error
// text, the platform player's video, or a waiting text. It follows the
// adapter's changes and keeps the video widget while the player stays the same.
class PlayerView : public QWidget {
  Q_OBJECT
 public:
  PlayerView(VideoPlayerAdapter *adapter, bool mirrored, QWidget *parent = nullptr);

  enum class Content { nothing, loop, error, video, waiting };
  Content content() const { return content_; }
  // The text on show for error and waiting content.
  QString text() const;
  QWidget *contentWidget() const { return widget_; }

  // Passed on to the picture (video or loop frames) when it is drawn by a
  // VideoFrameWidget, now and after every change of content.
  void setContentTransform(const QTransform &transform);
  // Flips the picture: a frame widget is told in place, any other view is made anew.
  void setMirrored(bool mirrored);
  bool mirrored() const { return mirrored_; }
  void setContentOpacity(qreal opacity);

 private:
  void refresh();
  void rebuild();
  void show(Content content, const void *identity, QWidget *widget);
  void applyLook();

  QPointer<VideoPlayerAdapter> adapter_;
  bool mirrored_;
  Content content_ = Content::nothing;
  const void *identity_ = nullptr;
  // The player whose view is shown: a new player may be made at the address of one that
  // has gone, so the address alone does not tell them apart.
  QPointer<QObject> videoOwner_;
  QStackedLayout *layout_;
  QWidget *widget_ = nullptr;
  QLabel *label_ = nullptr;
  QTransform transform_;
  qreal opacity_ = 1.0;
};
