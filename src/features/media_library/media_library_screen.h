#pragma once
// The home page: the top bar and, by the library's state, a progress indicator,
// the first-use hero or the grid of pack cards newest first. Its behaviour lives
// in MediaLibraryState; this widget draws it and forwards input. While another
// page lies on top, changes of the library are only noted; the page rebuilds once
// it is shown again.
#include <functional>
#include <memory>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "features/media_library/media_library_state.h"

class CoverImageLoader;
class LocalPackRepository;
class PackTile;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class TakeRepository;
class VideoPicker;

// Pages the home page leads to that live elsewhere. An empty factory leaves its
// entry out (the practice and settings screens and the usage guide come later).
struct MediaLibraryPages {
  std::function<QWidget *(QString packId, bool resume)> practice;
  std::function<QWidget *()> settings;
  std::function<void(QWidget *context, std::function<void()> onImport)> usageGuide;
};

struct MediaLibraryDeps {
  LocalPackRepository *packs = nullptr;
  TakeRepository *takes = nullptr;
  std::shared_ptr<VideoPicker> picker;
  MediaLibraryPages pages;
};

class MediaLibraryScreen : public QWidget {
  Q_OBJECT
 public:
  explicit MediaLibraryScreen(MediaLibraryDeps deps, QWidget *parent = nullptr);
  ~MediaLibraryScreen() override;

  static QString fmtMs(std::int64_t ms);
  static QString fmtBytes(std::int64_t bytes);

  MediaLibraryState *state() const { return state_; }
  // The body page now shown: "loading", "empty" or "packs".
  QString bodyName() const;
  // The cards built now: those of the rows in view and one row on either side, in
  // the order of the packs.
  QList<PackTile *> tiles() const;
  int columnCount() const;
  // How often the body was rebuilt (a hidden page does not rebuild).
  int rebuildCount() const { return rebuilds_; }

  void openImport();
  // The management panel of a card; runs the chosen action while the card lives.
  QCoro::Task<void> manage(QPointer<PackTile> tile);

 signals:
  // Every card in view has been drawn with its cover (or its placeholder); sent again
  // when cards that came into view are all drawn.
  void cardsDrawn();

 protected:
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  class Prompts;
  class Grid;

  void rebuild();
  QScrollArea *makeEmptyPage();
  // The hero's title size and margins for the page width.
  void fitEmptyPage(int width);
  void showUsageGuide();
  void openSettings();
  void openPractice(const QString &packId, bool resume);

  MediaLibraryDeps deps_;
  std::unique_ptr<Prompts> prompts_;
  MediaLibraryState *state_;
  CoverImageLoader *covers_;
  QWidget *topBar_;
  QLabel *tagline_ = nullptr;
  QStackedWidget *body_;
  QWidget *loadingPage_;
  QScrollArea *emptyPage_ = nullptr;  // made when first shown
  QLabel *heroTitle_ = nullptr;
  QWidget *heroColumn_ = nullptr;
  QScrollArea *packsPage_;
  Grid *grid_;
  bool dirty_ = true;
  int rebuilds_ = 0;
};

