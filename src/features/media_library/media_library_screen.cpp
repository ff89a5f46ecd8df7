#include "features/media_library/media_library_screen.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFutureWatcher>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "core/run_detached.h"
#include "features/media_library/cover_image_loader.h"
#include "features/media_library/import_video_screen.h"
#include "features/media_library/library_format.h"
#include "features/media_library/pack_grid_geometry.h"
#include "features/media_library/pack_tile.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/ko_panel_rows.h"
#include "ui/widgets/ko_spinner.h"
#include "ui/widgets/page_navigator.h"

namespace {

const KolvanePalette &colours() { return currentKolvaneTheme().palette; }

// A one-line text cut with an ellipsis at the width it is given.
class ElidedLabel : public QWidget {
 public:
  ElidedLabel(QString text, QFont font, QColor colour, QWidget *parent = nullptr)
      : QWidget(parent), text_(std::move(text)), colour_(colour) {
    setFont(font);
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    return {m.horizontalAdvance(text_), m.height()};
  }
  QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QColor colour_;
};

// Holds one item of a column with the gap above it, and is shown and hidden with
// the item, so the column keeps no gap for a hidden item.
class GapAbove : public QWidget {
 public:
  GapAbove(QWidget *item, int gap, Qt::Alignment align) : item_(item) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, gap, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(item, 0, align);
    if (item->testAttribute(Qt::WA_WState_ExplicitShowHide) && item->isHidden()) hide();
    item->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == item_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
      setVisible(event->type() == QEvent::ShowToParent);
    }
    return false;
  }

 private:
  QWidget *item_;
};

// The top bar's background: the page colour with a hairline at the bottom.
class TopBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.fillRect(rect(), colours().pageBackground);
    p.fillRect(QRect(0, height() - 1, width(), 1), colours().hairline);
  }
};

QScrollArea *scrollPage(QWidget *content, const QString &name) {
  auto *area = new QScrollArea;
  area->setObjectName(name);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setWidget(content);
  area->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  return area;
}

}  // namespace

// Dialogs and notices of the home page, shown on the window's overlay.
class MediaLibraryScreen::Prompts : public LibraryPrompts {
 public:
  explicit Prompts(QWidget *context) : context_(context) {}

  QCoro::Task<std::optional<QString>> askRename(QString title) override {
    auto text = std::make_shared<QString>(title);
    QPointer<QWidget> context = context_;
    if (!context) co_return std::nullopt;
    QCoro::Task<std::optional<QVariant>> shown = showKoModal(context, [text](KoModalRoute *route) -> QWidget * {
      auto *field = new QLineEdit(*text);
      field->setObjectName(QStringLiteral("rename-field"));
      field->setPlaceholderText(QStringLiteral("名称"));
      QObject::connect(field, &QLineEdit::textChanged, field, [text](const QString &now) { *text = now; });
      auto *cancel = koButton(KoButtonRole::Text, QStringLiteral("取消"));
      cancel->setObjectName(QStringLiteral("rename-cancel"));
      QObject::connect(cancel, &QPushButton::clicked, route, [route] { route->close(false); });
      auto *save = koButton(KoButtonRole::Filled, QStringLiteral("保存"));
      save->setObjectName(QStringLiteral("rename-save"));
      save->setStyleSheet(koFilledButtonSheet(colours().secondary, colours().onSecondary));
      QObject::connect(save, &QPushButton::clicked, route, [route] { route->close(true); });
      QObject::connect(field, &QLineEdit::returnPressed, route, [route] { route->close(true); });
      KoDialogOptions options;
      options.titleText = QStringLiteral("重命名");
      options.content = field;
      options.actions = QList<QWidget *>{cancel, save};
      options.maxWidth = kKolvaneMetrics.dialogMaxWidth;
      options.showClose = true;
      auto *dialog = new KoDialog(std::move(options));
      QTimer::singleShot(0, field, [field] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
      });
      return dialog;
    });
    const std::optional<QVariant> answer = co_await shown;
    if (!answer || !answer->toBool()) co_return std::nullopt;
    co_return *text;
  }

  QCoro::Task<std::optional<QString>> askDelete(DeletePackQuestion question) override {
    KoChoiceQuestion asked;
    asked.title = QStringLiteral("删除舞段");
    asked.text = question.text;
    for (const DeletePackQuestion::Choice &choice : question.choices) {
      asked.choices.append({choice.label, choice.word, choice.destructive ? KoButtonRole::Destructive : KoButtonRole::Text,
                            QStringLiteral("delete-choice")});
    }
    QCoro::Task<std::optional<QString>> shown = koChoiceDialog(context_, std::move(asked));
    co_return co_await std::move(shown);
  }

  void notify(QString text) override {
    if (context_) showKoNotice(context_, text, std::nullopt, 4000);
  }

 private:
  QPointer<QWidget> context_;
};

// The scrolling content of the library: heading row and the cards, placed by hand.
// The grid is as tall as all its rows, but cards are built only for the rows in view
// and one row on either side; scrolling builds the rows that come into view and
// drops those that leave it. A card lives as long as its pack stays in that range.
class MediaLibraryScreen::Grid : public QWidget {
 public:
  Grid(MediaLibraryScreen *screen, CoverImageLoader *covers) : QWidget(), screen_(screen), covers_(covers) {
    setObjectName(QStringLiteral("pack-grid"));
    heading_ = koLabel(QStringLiteral("我的练习视频"), {}, this);
    heading_->setObjectName(QStringLiteral("library-heading"));
    count_ = koLabel(QString(), {13, QFont::Normal, 0, 0, colours().mutedText}, this);
    count_->setObjectName(QStringLiteral("library-count"));
    add_ = koButton(KoButtonRole::Filled, KoGlyph::Plus, QStringLiteral("添加视频"), {}, this);
    add_->setObjectName(QStringLiteral("library-add"));
    connect(add_, &QPushButton::clicked, this, [this] { screen_->openImport(); });
  }

  // The scroll area the grid lies in: its scrolling decides which rows are built.
  void watch(QScrollArea *area) {
    area_ = area;
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCards(); });
  }

  void setPacks(const QList<DancePack> &packs) {
    packs_ = packs;
    // Every rebuild reads the files of the cards again (a video may have gone since).
    ++generation_;
    QSet<QString> ids;
    for (const DancePack &pack : packs_) ids.insert(pack.id());
    for (auto it = files_.begin(); it != files_.end();) {
      it = ids.contains(it.key()) ? std::next(it) : files_.erase(it);
    }
    index_.clear();
    for (int i = 0; i < packs_.size(); ++i) index_.insert(packs_[i].id(), i);
    for (auto it = tiles_.begin(); it != tiles_.end();) {
      const int at = index_.value(it.key(), -1);
      if (at < 0) {
        drop(it.value());
        it = tiles_.erase(it);
      } else {
        it.value()->setPack(packs_[at]);
        ++it;
      }
    }
    setKoLabelText(count_, QString::number(packs.size()) + QStringLiteral(" 个视频 · 点卡片开始或继续练习"), {});
    relayout();
    readFileStates();
  }

  // The cards built now, in the order of the packs.
  const QList<PackTile *> &tiles() const { return order_; }
  int columns() const { return geometry_.columns; }
  // Every card in view has been drawn with its look.
  bool cardsInViewDrawn() const {
    const QRect view = visibleArea();
    for (const PackTile *tile : order_) {
      if (tile->geometry().intersects(view) && !drawn_.contains(tile->pack().id())) return false;
    }
    return true;
  }

  // The page width decides margins, heading size and columns.
  void setPageWidth(int width) {
    if (width == pageWidth_) return;
    pageWidth_ = width;
    relayout();
  }

  QSize sizeHint() const override { return {pageWidth_, height_}; }

 protected:
  void resizeEvent(QResizeEvent *) override { relayout(); }

 private:
  // What was read of a pack's files, and by which rebuild.
  struct KnownFiles {
    QString videoPath;
    std::optional<QString> coverPath;
    PackFileState state;
    int generation = 0;
  };

  static bool sameFiles(const KnownFiles &known, const DancePack &pack) {
    return known.videoPath == pack.videoPath() && known.coverPath == pack.coverPath();
  }

  // The part of the grid in the scroll area's view (all of it outside one).
  QRect visibleArea() const {
    if (!area_) return rect();
    return QRect(0, area_->verticalScrollBar()->value(), width(), area_->viewport()->height());
  }

  // Reads the files of the cards built now whose state is unknown or older than the
  // last rebuild, in one batch on a worker: a slow or unplugged drive never stalls the
  // page. One batch at a time; cards that need reading meanwhile get the next one.
  void readFileStates() {
    if (reading_) {
      readAgain_ = true;
      return;
    }
    QList<DancePack> snapshot;
    for (const PackTile *tile : std::as_const(order_)) {
      const auto known = files_.constFind(tile->pack().id());
      if (known == files_.cend() || known->generation != generation_ || !sameFiles(*known, tile->pack())) {
        snapshot.append(tile->pack());
      }
    }
    if (snapshot.isEmpty()) return;
    reading_ = true;
    const int generation = generation_;
    using States = QList<std::pair<DancePack, PackFileState>>;
    auto *watcher = new QFutureWatcher<States>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
      watcher->deleteLater();
      reading_ = false;
      try {
        for (const auto &[pack, state] : watcher->result()) {
          if (!index_.contains(pack.id())) continue;
          files_.insert(pack.id(), KnownFiles{pack.videoPath(), pack.coverPath(), state, generation});
          PackTile *tile = tiles_.value(pack.id());
          // A card whose paths changed meanwhile waits for the batch that follows.
          if (tile && sameFiles(files_.value(pack.id()), tile->pack())) tile->setFileState(state);
        }
      } catch (const std::exception &error) {
        qWarning() << "reading the files of the cards failed:" << error.what();
      }
      if (readAgain_ || generation != generation_) {
        readAgain_ = false;
        readFileStates();
      }
    });
    watcher->setFuture(QtConcurrent::run([snapshot] {
      States states;
      states.reserve(snapshot.size());
      for (const DancePack &pack : snapshot) states.append({pack, readPackFileState(pack)});
      return states;
    }));
  }

  // A card leaving the grid goes at once from view, and later from memory (it may be
  // the sender of what made the grid drop it).
  void drop(PackTile *tile) {
    drawn_.remove(tile->pack().id());
    tile->hide();
    tile->deleteLater();
  }

  PackTile *makeTile(const DancePack &pack) {
    const QString id = pack.id();
    MediaLibraryScreen *screen = screen_;
    auto self = std::make_shared<QPointer<PackTile>>();
    PackTileActions actions;
    actions.onOpen = [screen, id] { screen->state()->openPack(id); };
    actions.onManage = [screen, self] { runDetached(screen->manage(*self), QStringLiteral("managing a pack")); };
    actions.onCoverCheck = [screen, id] { screen->state()->requestCover(id); };
    auto *tile = new PackTile(pack, covers_, std::move(actions), this);
    *self = tile;
    // What is known of its files already (from a rebuild before, or before it last
    // scrolled away) draws it at once; a fresh read follows when it is older.
    const auto known = files_.constFind(id);
    if (known != files_.cend() && sameFiles(*known, pack)) tile->setFileState(known->state);
    connect(tile, &PackTile::drawn, this, [this, id, drawnTile = QPointer<PackTile>(tile)] {
      if (!drawnTile || tiles_.value(id) != drawnTile) return;
      drawn_.insert(id);
      checkViewDrawn();
    }, Qt::QueuedConnection);
    return tile;
  }

  void relayout() {
    const KolvaneTheme &theme = currentKolvaneTheme();
    const int page = pageWidth_ > 0 ? pageWidth_ : width();
    geometry_ = packGridGeometry(page);
    const int inner = std::max(0, width() - 2 * geometry_.margin);
    tileWidth_ = std::max(0, (inner - PackGridGeometry::kSpacing * (geometry_.columns - 1)) / geometry_.columns);

    QFont headingFont = theme.font(page >= 900 ? 34 : 26, QFont::Medium);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
    heading_->setFont(headingFont);
    const QSize addSize = add_->sizeHint();
    const int textWidth = std::max(0, inner - addSize.width() - 16);
    const int headingHeight = QFontMetrics(headingFont).height();
    const int countHeight = count_->sizeHint().height();
    const int rowHeight = std::max(headingHeight + 8 + countHeight, addSize.height());
    int y = 32;
    heading_->setGeometry(geometry_.margin, y, textWidth, headingHeight);
    count_->setGeometry(geometry_.margin, y + headingHeight + 8, textWidth, countHeight);
    add_->setGeometry(geometry_.margin + inner - addSize.width(), y + (rowHeight - addSize.height()) / 2, addSize.width(),
                      addSize.height());
    cardsTop_ = y + rowHeight + 20;
    const int rows = (int(packs_.size()) + geometry_.columns - 1) / geometry_.columns;
    height_ = cardsTop_ + rows * geometry_.tileHeight + std::max(0, rows - 1) * PackGridGeometry::kSpacing + 28;
    if (minimumHeight() != height_) setMinimumHeight(height_);
    placeCards();
  }

  // Builds and places the cards of the rows in view and one row on either side, and
  // drops the others.
  void placeCards() {
    const int columns = geometry_.columns;
    const int pitch = geometry_.tileHeight + PackGridGeometry::kSpacing;
    const int rows = (int(packs_.size()) + columns - 1) / columns;
    const QRect view = visibleArea();
    const int firstRow = std::max(0, (view.top() - cardsTop_) / pitch - 1);
    const int lastRow = std::min(rows - 1, (view.bottom() - cardsTop_) / pitch + 1);
    const int first = firstRow * columns;
    const int end = std::min(int(packs_.size()), (lastRow + 1) * columns);
    for (auto it = tiles_.begin(); it != tiles_.end();) {
      const int at = index_.value(it.key(), -1);
      if (at < first || at >= end) {
        drop(it.value());
        it = tiles_.erase(it);
      } else {
        ++it;
      }
    }
    order_.clear();
    bool built = false;
    for (int i = first; i < end; ++i) {
      const DancePack &pack = packs_[i];
      PackTile *tile = tiles_.value(pack.id());
      if (!tile) {
        tile = makeTile(pack);
        tiles_.insert(pack.id(), tile);
        built = true;
      }
      const int row = i / columns;
      const int column = i % columns;
      tile->setGeometry(geometry_.margin + column * (tileWidth_ + PackGridGeometry::kSpacing), cardsTop_ + row * pitch,
                        tileWidth_, geometry_.tileHeight);
      if (tile->isHidden()) tile->show();
      order_.append(tile);
    }
    if (built) readFileStates();
    checkViewDrawn();
  }

  // Tells once the cards in view are all drawn, and again after cards that came into
  // view since are. A view of packs with no card in it (a very short window) counts.
  // Cards decode their covers when first painted, so the cards in view come first; the
  // built cards out of view (the row either side) decode theirs once those are drawn.
  void checkViewDrawn() {
    const bool drawn = !packs_.isEmpty() && isVisible() && cardsInViewDrawn();
    if (drawn && !viewDrawn_) emit screen_->cardsDrawn();
    viewDrawn_ = drawn;
    if (drawn) {
      for (PackTile *tile : std::as_const(order_)) tile->prefetchCover();
    }
  }

  MediaLibraryScreen *screen_;
  CoverImageLoader *covers_;
  QPointer<QScrollArea> area_;
  QLabel *heading_;
  QLabel *count_;
  QPushButton *add_;
  QList<DancePack> packs_;
  QHash<QString, int> index_;
  QHash<QString, PackTile *> tiles_;
  QList<PackTile *> order_;
  QSet<QString> drawn_;  // ids of the cards built now that have been drawn
  QHash<QString, KnownFiles> files_;
  int generation_ = 0;
  bool viewDrawn_ = false;
  bool reading_ = false;
  bool readAgain_ = false;
  PackGridGeometry geometry_;
  int tileWidth_ = 0;
  int cardsTop_ = 0;
  int pageWidth_ = 0;
  int height_ = 0;
};

MediaLibraryScreen::MediaLibraryScreen(MediaLibraryDeps deps, QWidget *parent)
    : QWidget(parent), deps_(std::move(deps)), prompts_(std::make_unique<Prompts>(this)) {
  setObjectName(QStringLiteral("media-library-screen"));
  setAutoFillBackground(true);
  QPalette pal = this->palette();
  pal.setColor(QPalette::Window, colours().pageBackground);
  setPalette(pal);

  MediaLibraryNavigation navigation;
  navigation.openImport = [this] { openImport(); };
  if (deps_.pages.practice) navigation.openPractice = [this](QString id, bool resume) { openPractice(id, resume); };
  if (deps_.pages.settings) navigation.openSettings = [this] { openSettings(); };
  state_ = new MediaLibraryState(deps_.packs, deps_.takes, deps_.picker, prompts_.get(), std::move(navigation), this);
  covers_ = new CoverImageLoader(this);
  const KolvaneTheme &theme = currentKolvaneTheme();

  // Top bar: the name, the tagline on wide screens, the guide and the settings.
  topBar_ = new TopBar;
  topBar_->setObjectName(QStringLiteral("library-top-bar"));
  topBar_->setFixedHeight(64);
  auto *bar = new QHBoxLayout(topBar_);
  bar->setContentsMargins(18, 0, 18, 0);
  bar->setSpacing(0);
  QFont brandFont = theme.font(23, QFont::Bold);
  brandFont.setLetterSpacing(QFont::AbsoluteSpacing, -1);
  auto *brand = new ElidedLabel(QStringLiteral("Kolvane"), brandFont, theme.palette.mainText);
  brand->setObjectName(QStringLiteral("library-brand"));
  bar->addWidget(brand, 1);  // takes the free width
  tagline_ = koLabel(QStringLiteral("练习 · 复盘"), {12, QFont::Medium, 2, 0, theme.palette.mutedText});
  tagline_->setObjectName(QStringLiteral("library-tagline"));
  tagline_->setContentsMargins(12, 0, 0, 0);  // the gap goes with it
  bar->addWidget(tagline_);
  if (deps_.pages.usageGuide) {
    auto *guide = koButton(KoButtonRole::Text, KoGlyph::Help, QStringLiteral("怎么练"));
    guide->setObjectName(QStringLiteral("library-guide"));
    connect(guide, &QPushButton::clicked, this, [this] { showUsageGuide(); });
    bar->addWidget(guide);
  }
  if (deps_.pages.settings) {
    auto *settings = new QToolButton;
    settings->setObjectName(QStringLiteral("library-settings"));
    settings->setIcon(koGlyphIcon(KoGlyph::Settings, 22, theme.palette.mutedText));
    settings->setIconSize(QSize(22, 22));
    settings->setToolTip(QStringLiteral("设置"));
    settings->setCursor(Qt::PointingHandCursor);
    connect(settings, &QToolButton::clicked, this, [this] { openSettings(); });
    bar->addWidget(settings);
  }

  // Body pages.
  body_ = new QStackedWidget;
  loadingPage_ = new QWidget;
  loadingPage_->setObjectName(QStringLiteral("library-loading"));
  auto *loadingLayout = new QVBoxLayout(loadingPage_);
  loadingLayout->addStretch(1);
  loadingLayout->addWidget(new KoSpinner(36), 0, Qt::AlignCenter);
  loadingLayout->addStretch(1);
  body_->addWidget(loadingPage_);


  grid_ = new Grid(this, covers_);
  packsPage_ = scrollPage(grid_, QStringLiteral("library-packs"));
  grid_->watch(packsPage_);
  packsPage_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  body_->addWidget(packsPage_);

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(topBar_);
  column->addWidget(body_, 1);

  connect(state_, &MediaLibraryState::changed, this, &MediaLibraryScreen::rebuild);
  rebuild();
}

MediaLibraryScreen::~MediaLibraryScreen() = default;

// The first-use hero, made when the library is first found empty.
QScrollArea *MediaLibraryScreen::makeEmptyPage() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  // Centred both ways while it fits, scrolling when it does not.
  auto *heroHolder = new QWidget;
  auto *heroCentre = new QVBoxLayout(heroHolder);
  heroCentre->setContentsMargins(0, 0, 0, 0);
  auto *heroOuter = new QHBoxLayout;
  heroOuter->setContentsMargins(0, 32, 0, 32);
  heroCentre->addStretch(1);
  heroCentre->addLayout(heroOuter);
  heroCentre->addStretch(1);
  heroColumn_ = new QWidget;
  heroColumn_->setObjectName(QStringLiteral("library-empty-hero"));
  heroColumn_->setMaximumWidth(620);
  heroOuter->addStretch(1);
  heroOuter->addWidget(heroColumn_, 100);
  heroOuter->addStretch(1);
  auto *hero = new QVBoxLayout(heroColumn_);
  hero->setContentsMargins(0, 0, 0, 0);
  hero->setSpacing(0);
  const int gaps[] = {20, 18, 20, 12, 24, 10, 12};
  int gap = 0;
  // Texts take the column's width (so they wrap); buttons keep their own. The gap
  // above an item goes with it, so a hidden item leaves none behind.
  auto addHero = [&](QWidget *w, Qt::Alignment align = {}) {
    const int above = hero->count() > 0 ? gaps[gap++] : 0;
    hero->addWidget(new GapAbove(w, above, align));
  };
  addHero(koLabel(QStringLiteral("第一次用，从这里开始"), {11, QFont::Medium, 2, 0, theme.palette.primary}));
  heroTitle_ = koLabel(QStringLiteral("选一段视频，\n开始第一次练习。"), {36, QFont::Medium, -1.2, 1.12, {}});
  heroTitle_->setObjectName(QStringLiteral("library-hero-title"));
  addHero(heroTitle_);
  auto *lead = koLabel(QStringLiteral("用老师示范或想学的舞蹈视频，放慢、反复看，再跟着练。"),
                       {15, QFont::Normal, 0, 1.7, theme.palette.secondaryText});
  addHero(lead);
  addHero(koLabel(QStringLiteral("选视频 → 慢放练一小段 → 录下来对照"), {14, QFont::Normal, 0, 1.6, {}}));
  addHero(koLabel(QStringLiteral("刚开始学？先选有老师讲解、能看清全身的基础动作视频。"),
                  {13, QFont::Normal, 0, 1.5, theme.palette.mutedText}));
  auto *pick = koButton(KoButtonRole::Filled, KoGlyph::Plus, QStringLiteral("选择练习视频"));
  pick->setObjectName(QStringLiteral("library-empty-import"));
  pick->setMinimumSize(190, 52);
  pick->setStyleSheet(QStringLiteral("QPushButton { font-size: 15px; font-weight: 700; min-width: 154px; min-height: 28px; }"));
  connect(pick, &QPushButton::clicked, this, [this] { openImport(); });
  addHero(pick, Qt::AlignLeft);
  auto *guide = koButton(KoButtonRole::Text, QStringLiteral("第一次用？看三步练习"));
  guide->setObjectName(QStringLiteral("library-empty-guide"));
  connect(guide, &QPushButton::clicked, this, [this] { showUsageGuide(); });
  addHero(guide, Qt::AlignLeft);
  guide->setVisible(bool(deps_.pages.usageGuide));
  addHero(koLabel(QStringLiteral("视频和录像保存在本机"), {12, QFont::Normal, 0, 0, theme.palette.mutedText}));
  return scrollPage(heroHolder, QStringLiteral("library-empty"));
}


QString MediaLibraryScreen::fmtMs(std::int64_t ms) { return ::fmtMs(ms); }
QString MediaLibraryScreen::fmtBytes(std::int64_t bytes) { return ::fmtBytes(bytes); }

QString MediaLibraryScreen::bodyName() const {
  QWidget *current = body_->currentWidget();
  if (current == emptyPage_) return QStringLiteral("empty");
  if (current == packsPage_) return QStringLiteral("packs");
  return QStringLiteral("loading");
}

QList<PackTile *> MediaLibraryScreen::tiles() const { return grid_->tiles(); }
int MediaLibraryScreen::columnCount() const { return grid_->columns(); }

void MediaLibraryScreen::rebuild() {
  if (!isVisible()) {
    // Hidden under another page: rebuilt when shown again.
    dirty_ = true;
    return;
  }
  dirty_ = false;
  ++rebuilds_;
  switch (state_->body()) {
    case MediaLibraryState::Body::Loading:
      body_->setCurrentWidget(loadingPage_);
      break;
    case MediaLibraryState::Body::Empty:
      if (!emptyPage_) {
        emptyPage_ = makeEmptyPage();
        body_->addWidget(emptyPage_);
        fitEmptyPage(width());
      }
      body_->setCurrentWidget(emptyPage_);
      grid_->setPacks({});
      break;
    case MediaLibraryState::Body::Packs:
      grid_->setPacks(state_->packs());
      body_->setCurrentWidget(packsPage_);
      break;
  }
}

void MediaLibraryScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (dirty_) rebuild();
}

void MediaLibraryScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const int width = event->size().width();
  tagline_->setVisible(width >= 700);
  if (emptyPage_) fitEmptyPage(width);
  grid_->setPageWidth(width);
}

void MediaLibraryScreen::fitEmptyPage(int width) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  const bool wide = width >= 700;
  setKoLabelText(heroTitle_, QStringLiteral("选一段视频，\n开始第一次练习。"), {wide ? 36 : 28, QFont::Medium, -1.2, 1.12, {}});
  QFont heroFont = theme.font(wide ? 36 : 28, QFont::Medium);
  heroFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
  heroTitle_->setFont(heroFont);
  // The hero's own side margins inside the body's.
  const int side = (wide ? 48 : 28) + (width >= 900 ? 40 : 18);
  if (QLayout *centre = emptyPage_->widget()->layout()) {
    if (auto *outer = qobject_cast<QHBoxLayout *>(centre->itemAt(1)->layout())) outer->setContentsMargins(side, 32, side, 32);
  }
}

void MediaLibraryScreen::openImport() {
  PageNavigator *navigator = PageNavigator::of(this);
  if (!navigator) return;
  ImportVideoDeps deps;
  deps.packs = deps_.packs;
  deps.picker = deps_.picker;
  deps.practice = deps_.pages.practice;
  navigator->push(new ImportVideoScreen(std::move(deps)));
}

void MediaLibraryScreen::showUsageGuide() {
  if (deps_.pages.usageGuide) deps_.pages.usageGuide(this, [self = QPointer<MediaLibraryScreen>(this)] {
      if (self) self->openImport();
    });
}

void MediaLibraryScreen::openSettings() {
  PageNavigator *navigator = PageNavigator::of(this);
  if (navigator && deps_.pages.settings) navigator->push(deps_.pages.settings());
}

void MediaLibraryScreen::openPractice(const QString &packId, bool resume) {
  PageNavigator *navigator = PageNavigator::of(this);
  if (navigator && deps_.pages.practice) navigator->push(deps_.pages.practice(packId, resume));
}

QCoro::Task<void> MediaLibraryScreen::manage(QPointer<PackTile> tile) {
  if (!tile) co_return;
  QPointer<MediaLibraryScreen> self = this;
  const QString id = tile->pack().id();
  QCoro::Task<std::optional<QString>> shown = showKoPanel<QString>(tile, [](KoModalRoute *route) -> QWidget * {
    const KolvanePalette &tones = colours();
    return koPanelRows(route,
                       {
                           {KoGlyph::Rename, tones.mutedText, QStringLiteral("重命名"), {}, QStringLiteral("rename")},
                           {KoGlyph::FindInPage, tones.mutedText, QStringLiteral("重新定位示范视频"),
                            QStringLiteral("文件被移走时可重新选择（仍存本机）"), QStringLiteral("relocate")},
                           {KoGlyph::Delete, tones.error, QStringLiteral("删除"), {}, QStringLiteral("delete")},
                           {std::nullopt, tones.mainText, QStringLiteral("取消"), {}, {}},
                       },
                       {QStringLiteral("pack-manage-panel"), QStringLiteral("pack-manage-row")});
  }, KoPanelOptions{colours().surface, true, std::nullopt});
  const std::optional<QString> word = co_await shown;
  if (!self || !tile || !word) co_return;
  MediaLibraryState *state = state_;
  if (*word == QStringLiteral("rename")) {
    QCoro::Task<void> renaming = state->renamePack(id);
    co_await renaming;
  } else if (*word == QStringLiteral("relocate")) {
    QCoro::Task<void> relocating = state->relocatePack(id);
    co_await relocating;
  } else if (*word == QStringLiteral("delete")) {
    QCoro::Task<void> deleting = state->deletePack(id);
    co_await deleting;
  }
}
