#pragma once
// Follow mode's stage: the reference view beside a column holding the selfie preview
// and, under it, a 48-pixel toggle that collapses the column to 48 pixels. A collapsed
// preview stays alive (the camera and a recording go on) but is hidden.
#include <QPointer>
#include <QWidget>

class QPushButton;

struct FollowStageColumn {
  int width = 0;
  int previewHeight = 0;
  bool operator==(const FollowStageColumn &) const = default;
};

class FollowRecordingStage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kToggleHeight = 48;
  // Expanded: width clamp(0.27 x width, 84, 180); collapsed 48; preview height
  // max(0, min(1.25 x column width, height - 48)).
  static FollowStageColumn column(int width, int height, bool expanded);

  // The reference side is reparented into the stage.
  explicit FollowRecordingStage(QWidget *reference, QWidget *parent = nullptr);

  // The selfie preview; the previous one is deleted.
  void setSelfiePreview(QWidget *preview);
  QWidget *selfiePreview() const { return preview_; }
  QWidget *reference() const { return reference_; }
  QPushButton *toggleButton() const { return toggle_; }
  bool expanded() const { return expanded_; }
  void setExpanded(bool expanded);
  // Where the reference side lies, in the stage's coordinates.
  QRect referenceRect() const;

 signals:
  // The column's width changed (collapsed or expanded).
  void columnChanged();

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void place();

  QPointer<QWidget> reference_;
  QPointer<QWidget> preview_;
  QWidget *column_;
  QPushButton *toggle_;
  bool expanded_ = true;
};
