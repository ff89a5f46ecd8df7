#pragma once
// The eight-count strip (beats 1..8, optionally with their "an"), the count badge over
// the video and the beats row of the controls.
#include <functional>
#include <optional>

#include <QWidget>

class PracticeScreenState;
class QLabel;
class QPushButton;
class QHBoxLayout;
class KoFlowLayout;

// An immutable description of the strip, drawn by EightCountStrip.
struct EightCountStripInputs {
  std::optional<int> currentBeat;
  bool currentIsHalf = false;
  bool counting = false;
  bool showHalfCounts = false;
  bool canJump = false;
  std::function<void(int beat, bool half)> onBeatTap;
  std::function<void()> onPreviousEight;  // empty: no "上8"/"下8"
  std::function<void()> onNextEight;
  std::function<void()> onToggleHalfCounts;
};

// The strip's header status text.
QString eightCountStatusText(const EightCountStripInputs &inputs);
// What a screen reader hears.
QString eightCountAccessibleName(const EightCountStripInputs &inputs);

class EightCountStrip : public QWidget {
  Q_OBJECT
 public:
  explicit EightCountStrip(QWidget *parent = nullptr);
  // Rebuilds the cells only when the half-count layout or the eight changes.
  void setInputs(EightCountStripInputs inputs);
  const EightCountStripInputs &inputs() const { return inputs_; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuildCells();
  void elideStatus();
  void restyleCells();

  EightCountStripInputs inputs_;
  QLabel *title_ = nullptr;
  QLabel *status_ = nullptr;
  QPushButton *halfChip_ = nullptr;
  QPushButton *previous_ = nullptr;
  QPushButton *next_ = nullptr;
  QHBoxLayout *cells_ = nullptr;
  QLabel *hint_ = nullptr;
  QList<QPushButton *> beatCells_;
  QList<QPushButton *> halfCells_;
  std::optional<bool> builtWithHalves_;
};

// The count over the video; lets pointer events through.
class CountBadge : public QWidget {
  Q_OBJECT
 public:
  CountBadge(PracticeScreenState *state, QWidget *parent = nullptr);
  void setFullscreen(bool fullscreen);
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void refresh();
  PracticeScreenState *state_;
  bool fullscreen_ = false;
};

// "节拍与进阶"'s beats row: tempo, the tempo actions, count "1", the eight-count loop,
// the hint and the strip.
class PracticeBeatsRow : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeBeatsRow(PracticeScreenState *state, QWidget *parent = nullptr);
  EightCountStrip *strip() const { return strip_; }
  // Another aid's button, at the end of this row's buttons.
  void addButton(QPushButton *button);

 private:
  void refresh();
  void refreshStrip();

  PracticeScreenState *state_;
  QLabel *tempo_ = nullptr;
  QPushButton *analyze_ = nullptr;
  QPushButton *bpm_ = nullptr;
  QPushButton *import_ = nullptr;
  QPushButton *count1_ = nullptr;
  QPushButton *loop_ = nullptr;
  EightCountStrip *strip_ = nullptr;
  KoFlowLayout *buttons_ = nullptr;
};
