/*
 * Draws one pack card and turns mouse input into the callbacks it was given. The look depends on
 * facts about the video and cover files, which readPackFileState gathers and setFileState
 * delivers; until then a new card paints nothing and hides its manage button. Painting asks the
 * loader for the cover, and the loader's ready signal for that path triggers a repaint. While a
 * new look is pending, the last one drawn stays. The first paint with a known look emits drawn,
 * and a paint also schedules the cover check when one is due.
 */
#include "features/media_library/pack_tile.h"

#include <QDebug>
#include <QEnterEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QToolTip>

#include "features/media_library/cover_image_loader.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"

namespace {
const QColor kCoverBorder(0xAE, 0xB7, 0xC4);
constexpr int kTitleRowHeight = 44;
constexpr int kStatusRowHeight = 18;

// No path, an empty path and a directory all count as no file.
bool fileExists(const std::optional<QString> &path) {
  if (!path || path->isEmpty()) return false;
  const QFileInfo info(*path);
  return info.exists() && info.isFile();
}

// The three-dot button; its glyph is painted, so a thousand cards share no pixmaps.
class ManageButton : public QToolButton {
 public:
  ManageButton(QColor colour, QWidget *parent) : QToolButton(parent), colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent *event) override {
    QToolButton::paintEvent(event);
    QPainter p(this);
    // In the 44-pixel button the 20-pixel glyph starts at 12 on both axes.
    paintKoGlyph(p, QRectF((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20), KoGlyph::MoreHorizontal, colour_);
  }

 private:
  QColor colour_;
};

}  // namespace

// Does the file checks on behalf of a card, which takes the result through setFileState. The stamp
// is read only for an existing cover and later goes to the loader with each request.
PackFileState readPackFileState(const DancePack &pack) {
  PackFileState state;
  state.videoMissing = packVideoMissing(pack);
  state.coverExists = fileExists(pack.coverPath());
  if (state.coverExists) state.coverStamp = CoverImageLoader::stampOf(*pack.coverPath());
  return state;
}

PackTile::PackTile(DancePack pack, CoverImageLoader *covers, PackTileActions actions, QWidget *parent)
    : QWidget(parent), pack_(std::move(pack)), covers_(covers), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("pack-tile"));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  manage_ = new ManageButton(palette.mutedText, this);
  manage_->setObjectName(QStringLiteral("pack-tile-manage"));
  manage_->setFixedSize(44, 44);
  manage_->setCursor(Qt::PointingHandCursor);
  manage_->setVisible(false);  // shown with the rest of the card once its look is known
  connect(manage_, &QToolButton::clicked, this, [this] {
    if (actions_.onManage) actions_.onManage();
  });
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMs);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    // Cleared first, so the release that ends a long press does not count as a tap as well.
    pressed_ = false;
    if (actions_.onManage) actions_.onManage();
  });
  if (covers_) {
    connect(covers_, &CoverImageLoader::ready, this, [this](const QString &path) {
      // The signal names a path; a card reacts only when it is its own cover.
      if (pack_.coverPath() && *pack_.coverPath() == path) lookChanged();
    });
  }
  refresh();
}

void PackTile::setPack(DancePack pack) {
  // A rebuild hands every card its pack again; an unchanged one costs no file checks.
  if (pack == pack_) return;
  // A new id counts as a cover change even when the paths are equal. A new video path alone makes
  // the file facts unknown but schedules no cover check.
  const bool coverChanged = pack.id() != pack_.id() || pack.coverPath() != pack_.coverPath();
  const bool filesChanged = coverChanged || pack.videoPath() != pack_.videoPath();
  if (pack.id() != pack_.id()) {
    // Another pack's cover is never shown as this one's.
    lastDrawn_ = {};
    drawnSignalled_ = false;
  }
  pack_ = std::move(pack);
  if (coverChanged) coverCheckDue_ = true;
  if (filesChanged) {
    // The old facts described other paths. While they are unknown currentCover gives None, so the
    // same pack keeps showing its last drawn look until setFileState is called.
    fileStateKnown_ = false;
    missing_ = false;
    coverFileExists_ = false;
    coverStamp_.clear();
  }
  refresh();
  lookChanged();
}

void PackTile::setFileState(const PackFileState &state) {
  fileStateKnown_ = true;
  missing_ = state.videoMissing;
  coverFileExists_ = state.coverExists;
  coverStamp_ = state.coverStamp;
  refresh();
  lookChanged();
}

// None means undecided: the file facts are unknown or the image is pending. Placeholder is a
// settled answer: no cover file, no loader, an empty box or a failed decode. With `decode` false
// the loader is asked through cached() instead of image().
PackTile::Cover PackTile::currentCover(bool decode) const {
  if (!fileStateKnown_) return {};
  const QRect box = coverRect();
  if (!coverFileExists_ || !covers_ || box.isEmpty()) return {CoverLook::Placeholder, {}};
  // The loader is asked in device pixels: a box of 300 by 150 at ratio 2 requests 600 by 300.
  const QSize size = box.size() * devicePixelRatioF();
  const CoverImageLoader::Result result = decode ? covers_->image(*pack_.coverPath(), coverStamp_, size)
                                                 : covers_->cached(*pack_.coverPath(), coverStamp_, size);
  switch (result.state) {
    case CoverImageLoader::State::Ready:
      return {CoverLook::Image, result.image};
    case CoverImageLoader::State::Failed:
      return {CoverLook::Placeholder, {}};
    case CoverImageLoader::State::Pending:
      break;
  }
  return {};
}

PackTile::CoverLook PackTile::look() const {
  const CoverLook now = currentCover().look;
  return now != CoverLook::None ? now : lastDrawn_.look;
}

// Called for the request it makes to the loader; the returned cover is dropped, and painting asks
// again.
void PackTile::prefetchCover() { currentCover(); }

void PackTile::lookChanged() {
  // No decode starts here: the card's first paint asks for its cover at the size it is
  // drawn at, after the layout has settled, and only when the card is in view.
  const CoverLook now = currentCover(false).look;
  const bool known = (now != CoverLook::None ? now : lastDrawn_.look) != CoverLook::None;
  // isHidden() reads the button's own hidden flag. isVisible() would also be false while the card
  // or its window is not shown.
  if (manage_->isHidden() == known) manage_->setVisible(known);
  update();
}

void PackTile::refresh() {
  // The status is derived from pack_ and missing_, so both must be set before this runs.
  status_ = packCardStatus(pack_, missing_);
  manage_->setToolTip(QStringLiteral("管理视频：") + pack_.title());
  manage_->setAccessibleName(manage_->toolTip());
  setAccessibleName(pack_.title());
}

QRect PackTile::coverRect() const {
  const int m = kInnerMargin;
  // The cover takes what the fixed rows leave: at height 250 that is 250 - 12 - 44 - 5 - 18 = 171,
  // less the two inner margins, and never below 0.
  const int h = height() - 2 * m - 12 - kTitleRowHeight - 5 - kStatusRowHeight;
  return QRect(m, m, width() - 2 * m, std::max(0, h));
}

QRect PackTile::titleRect() const {
  const QRect cover = coverRect();
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap. The 44
  // pixels taken off the width keep the title clear of the manage button.
  return QRect(kInnerMargin, cover.bottom() + 1 + 12, width() - 2 * kInnerMargin - 44, kTitleRowHeight);
}

QRect PackTile::statusRect() const {
  const QRect title = titleRect();
  return QRect(kInnerMargin, title.bottom() + 1 + 5, width() - 2 * kInnerMargin, kStatusRowHeight);
}

void PackTile::resizeEvent(QResizeEvent *) {
  const QRect title = titleRect();
  manage_->move(width() - kInnerMargin - manage_->width(), title.top());
}

bool PackTile::showsCoverImage() const { return currentCover().look == CoverLook::Image; }

QString PackTile::placeholderText() const {
  if (pack_.tags().isEmpty()) return QStringLiteral("暂无封面");
  // At most two tags are shown: a, b and c give "a · b".
  return pack_.tags().mid(0, 2).join(QStringLiteral(" · "));
}

void PackTile::paintEvent(QPaintEvent *) {
  if (coverCheckDue_) {
    coverCheckDue_ = false;
    // Deferred to the event loop so that the callback does not run inside painting; with the card
    // as context, the call is dropped if the card dies first.
    QTimer::singleShot(0, this, &PackTile::runCoverCheck);
  }
  Cover cover = currentCover();
  // While the next look is not ready, the last one drawn stays; before the first,
  // nothing is drawn.
  const bool stale = cover.look == CoverLook::None;
  if (stale) cover = lastDrawn_;
  if (cover.look == CoverLook::None) return;
  // Kept with its image, so that after a resize the card can go on showing it while the loader
  // prepares the new size.
  lastDrawn_ = cover;

  const KolvaneTheme &theme = currentKolvaneTheme();
  const KolvanePalette &palette = theme.palette;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(card, palette.surface);
  if (hovered_) {
    QColor tint = palette.primary;
    tint.setAlphaF(0.06);
    p.fillPath(card, tint);
  }

  // Cover box: dark backdrop, a 1-pixel border, the image fitted inside or the placeholder.
  const QRect box = coverRect();
  QPainterPath coverPath;
  // The half-pixel inset centres the 1-pixel border on whole pixels, which keeps its straight
  // edges sharp under antialiasing.
  coverPath.addRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.fillPath(coverPath, palette.darkBackdrop);
  if (cover.look == CoverLook::Image) {
    QImage image = cover.image;
    // The image was requested in device pixels; with the ratio set, 600 pixels at ratio 2 become
    // 300 logical ones and fit the box.
    image.setDevicePixelRatio(devicePixelRatioF());
    QSizeF size = image.deviceIndependentSize();
    // The last cover, decoded for another box size, is fitted to this one.
    if (stale) size.scale(QSizeF(box.size()), Qt::KeepAspectRatio);
    const QRectF target(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                        size.width(), size.height());
    p.save();
    p.setClipPath(coverPath);
    p.drawImage(target, image);
    p.restore();
  } else {
    const QString text = placeholderText();
    QFont font = theme.font(theme.bodySmall);
    const QFontMetrics metrics(font);
    // Glyph, gap and text line are centred as one block, so the text begins 28 + 6 = 34 below its
    // top.
    const int blockHeight = 28 + 6 + metrics.height();
    const int top = box.y() + (box.height() - blockHeight) / 2;
    paintKoGlyph(p, QRectF(box.center().x() - 14, top, 28, 28), KoGlyph::Film, palette.placeholderOnDark);
    p.setFont(font);
    p.setPen(palette.placeholderOnDark);
    p.drawText(QRect(box.x() + 8, top + 34, box.width() - 16, metrics.height()), Qt::AlignCenter,
               metrics.elidedText(text, Qt::ElideRight, box.width() - 16));
  }
  p.setPen(kCoverBorder);
  p.setBrush(Qt::NoBrush);
  p.drawPath(coverPath);

  // Title, one line with an ellipsis.
  const QRect title = titleRect();
  QFont titleFont = theme.font(15, QFont::Medium);
  p.setFont(titleFont);
  p.setPen(palette.mainText);
  p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(titleFont).elidedText(pack_.title(), Qt::ElideRight, title.width() - 8));

  // Status line on the left, icon and action word on the right.
  const QRect status = statusRect();
  QFont actionFont = theme.font(12, QFont::DemiBold);
  const int actionWidth = QFontMetrics(actionFont).horizontalAdvance(status_.actionWord);
  // Laid out from the right, and the status text gets the rest. With the right edge at 300 and a
  // 40-pixel word, the word starts at 260, the icon at 240 and the status text ends at 232.
  const QRect actionRect(status.right() + 1 - actionWidth, status.y(), actionWidth, status.height());
  const QRectF iconRect(actionRect.x() - 4 - 16, status.y() + (status.height() - 16) / 2.0, 16, 16);
  paintKoGlyph(p, iconRect, status_.icon == PackCardStatus::Icon::Play ? KoGlyph::Play : KoGlyph::FolderOpen,
               palette.primary);
  p.setFont(actionFont);
  p.setPen(palette.primary);
  p.drawText(actionRect, Qt::AlignVCenter | Qt::AlignRight, status_.actionWord);
  QFont statusFont = theme.font(theme.bodySmall);
  p.setFont(statusFont);
  p.setPen(status_.tone == PackCardStatus::Tone::Error ? palette.error : palette.mutedText);
  const int statusWidth = int(iconRect.x()) - 8 - status.x();
  p.drawText(QRect(status.x(), status.y(), statusWidth, status.height()), Qt::AlignVCenter | Qt::AlignLeft,
             QFontMetrics(statusFont).elidedText(status_.text, Qt::ElideRight, statusWidth));

  // Paints without a look returned earlier, so the signal means something was really drawn. It is
  // sent once, and again only after setPack brings a pack with another id.
  if (!drawnSignalled_) {
    drawnSignalled_ = true;
    emit drawn();
  }
}

void PackTile::runCoverCheck() {
  if (!fileStateKnown_) {
    // Not read yet: checked after the frame that follows setFileState.
    coverCheckDue_ = true;
    return;
  }
  // An existing cover ends the check; setPack makes it due again when the id or the cover path
  // changes.
  if (coverFileExists_) return;
  // A card scrolled out of view still counts as visible to Qt, but its visible region is empty.
  if (!isVisible() || visibleRegion().isEmpty()) {
    // Off screen: checked again after its next frame.
    coverCheckDue_ = true;
    return;
  }
  // This runs from the event loop, and Qt does not support exceptions passing through it.
  try {
    if (actions_.onCoverCheck) actions_.onCoverCheck();
  } catch (const std::exception &error) {
    qDebug() << "cover check failed:" << error.what();
  }
}

void PackTile::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  longPress_.start();
  event->accept();
}

void PackTile::mouseReleaseEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // A tap needs a press that was not cancelled, a release before the long-press timer fires, and a
  // release point inside the card.
  const bool tap = pressed_ && longPress_.isActive() && rect().contains(event->position().toPoint());
  pressed_ = false;
  longPress_.stop();
  if (tap && actions_.onOpen) actions_.onOpen();
  event->accept();
}

void PackTile::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void PackTile::leaveEvent(QEvent *event) {
  hovered_ = false;
  // Leaving the card cancels both a pending tap and a pending long press.
  pressed_ = false;
  longPress_.stop();
  update();
  QWidget::leaveEvent(event);
}

// The full title appears as a tooltip over the title row only. Elsewhere any open tooltip is
// hidden and the event is marked ignored.
bool PackTile::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(event);
    if (titleRect().contains(help->pos())) {
      QToolTip::showText(help->globalPos(), pack_.title(), this, titleRect());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}
