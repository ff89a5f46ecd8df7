#pragma once
// The settings card that reports the playback cache and empties it after a
// confirmation. Its behaviour lives in PlaybackCacheCardState; the card refreshes once
// when it is made.
#include <QWidget>

#include "features/settings/playback_cache_card_state.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

class PlaybackCacheCard : public QWidget {
  Q_OBJECT
 public:
  // `service` defaults to the compatible-video cache itself.
  explicit PlaybackCacheCard(PlaybackCacheService service = PlaybackCacheService(), QWidget *parent = nullptr);

  PlaybackCacheCardState *state() const { return state_; }
  QPushButton *refreshButton() const { return refresh_; }
  QPushButton *clearButton() const { return clear_; }
  // The texts shown now, top to bottom, below the card's fixed heading.
  QStringList shownTexts() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void rebuild();

  PlaybackCacheCardState *state_;
  QWidget *progressRow_;
  QLabel *progressText_;
  QWidget *report_;
  QVBoxLayout *reportLines_;
  QLabel *error_;
  QLabel *notice_;
  QPushButton *refresh_;
  QPushButton *clear_;
};
