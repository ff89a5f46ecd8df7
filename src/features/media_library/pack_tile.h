#pragma once
// One card of the library grid: the cover, the title with its manage button, and
// the status line with the action word. It paints itself; covers come decoded from
// the loader. A tap opens the pack, a long press or the manage button opens the
// management panel. A new card is drawn only once its look is known (its files read
// and its cover decoded), so it appears once, with its cover; a card that has been
// drawn keeps its last cover until the next one is ready.
#include <functional>

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/records/dance_pack.h"
#include "features/media_library/library_format.h"

class CoverImageLoader;
class QToolButton;

// What a pack's files look like on disk. Reading it touches the disk, so the grid
// reads it for all cards in one batch on a worker.
struct PackFileState {
  bool videoMissing = false;
  bool coverExists = false;
  QString coverStamp;
};
PackFileState readPackFileState(const DancePack &pack);

struct PackTileActions {
  std::function<void()> onOpen;
  std::function<void()> onManage;
  // Runs after a frame of a card whose cover is missing, while it is on screen.
  std::function<void()> onCoverCheck;
};

class PackTile : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInnerMargin = 10;
  static constexpr int kLongPressMs = 500;

  PackTile(DancePack pack, CoverImageLoader *covers, PackTileActions actions, QWidget *parent = nullptr);

  // A rebuild with the pack as it is now; the cover check runs again after the next
  // frame when the id or the cover path changed. A new video or cover path makes the
  // file state unknown until the next setFileState.
  void setPack(DancePack pack);
  // The file state read for this pack; the card shows no missing video and no cover
  // until the first one arrives.
  void setFileState(const PackFileState &state);
  bool fileStateKnown() const { return fileStateKnown_; }
  const DancePack &pack() const { return pack_; }
  bool isMissing() const { return missing_; }
  const PackCardStatus &status() const { return status_; }
  QToolButton *manageButton() const { return manage_; }
  QRect coverRect() const;
  // What the cover box draws now: nothing yet (the card is not drawn at all), the
  // placeholder or the cover image. Asking starts the cover's decode, as a paint does.
  enum class CoverLook { None, Placeholder, Image };
  CoverLook look() const;
  // Starts the decode of the cover at the card's size now, for a card that is built
  // but not painted yet (out of view).
  void prefetchCover();
  // The cover box draws the image (not the placeholder).
  bool showsCoverImage() const;
  QString placeholderText() const;

 signals:
  // The card was drawn for the first time with its pack's look.
  void drawn();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  bool event(QEvent *event) override;

 private:
  struct Cover {
    CoverLook look = CoverLook::None;
    QImage image;
  };
  // The look the card's state gives now, without the last one drawn; `decode` starts
  // the cover's decode when it is not in yet.
  Cover currentCover(bool decode = true) const;
  void lookChanged();
  void refresh();
  void runCoverCheck();
  QRect titleRect() const;
  QRect statusRect() const;

  DancePack pack_;
  QPointer<CoverImageLoader> covers_;
  PackTileActions actions_;
  bool fileStateKnown_ = false;
  bool missing_ = false;
  bool coverFileExists_ = false;
  QString coverStamp_;
  PackCardStatus status_;
  QToolButton *manage_;
  QTimer longPress_;
  bool pressed_ = false;
  bool hovered_ = false;
  bool coverCheckDue_ = true;
  Cover lastDrawn_;
  bool drawnSignalled_ = false;
};
