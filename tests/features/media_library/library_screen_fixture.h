#pragma once
// A library in a temporary folder (real pack and take repositories, covers drawn
// by a stand-in for the thumbnail tool), a picker that answers from a queue, and an
// overlay host with a page navigator for the screens.
#include <deque>
#include <functional>
#include <memory>
#include <variant>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTimer>

#include "core/ports/video_picker.h"
#include "features/media_library/local_pack_repository.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "support/run_task.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/page_navigator.h"

namespace fixtures {

// Writes a small JPEG cover per pack. While `held` is set, generate waits before it
// writes (a cover request still in flight).
class StandInCovers : public VideoThumbnailService {
 public:
  bool held = false;
  int generated = 0;
  QStringList deleted;

  QCoro::Task<std::optional<QString>> generate(QString packId, QString libraryRoot, QString videoPath) override {
    ++generated;
    while (held) {
      QTimer tick;
      tick.start(5);
      co_await tick;
    }
    if (!QFileInfo::exists(videoPath)) co_return std::nullopt;
    QDir().mkpath(libraryRoot + QStringLiteral("/pack_covers"));
    const QString cover = libraryRoot + QStringLiteral("/pack_covers/") + packId + QStringLiteral(".jpg");
    QImage image(160, 90, QImage::Format_RGB32);
    image.fill(QColor(0x30, 0x60, 0x90));
    image.save(cover, "JPEG");
    co_return cover;
  }
  QCoro::Task<QString> coversDir(QString libraryRoot) override {
    QDir().mkpath(libraryRoot + QStringLiteral("/pack_covers"));
    co_return libraryRoot + QStringLiteral("/pack_covers");
  }
  QCoro::Task<void> deleteCover(std::optional<QString> path) override {
    if (path && !path->isEmpty()) {
      deleted << *path;
      QFile::remove(*path);
    }
    co_return;
  }
};

// Answers each pick with the next queued path (none: cancelled; a thrown error: the
// dialog failed). An empty queue cancels.
class QueuePicker : public VideoPicker {
 public:
  struct Failure {};
  std::deque<std::variant<std::optional<QString>, Failure>> answers;
  QList<std::optional<QString>> titles;

  QCoro::Task<std::optional<QString>> pickPracticeVideo(std::optional<QString> dialogTitle) override {
    titles << dialogTitle;
    if (answers.empty()) co_return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    if (std::holds_alternative<Failure>(answer)) throw std::runtime_error("dialog failed");
    co_return std::get<std::optional<QString>>(answer);
  }
};

struct LibraryRig {
  QTemporaryDir dir;
  std::shared_ptr<StandInCovers> covers = std::make_shared<StandInCovers>();
  std::shared_ptr<QueuePicker> picker = std::make_shared<QueuePicker>();
  QString root = dir.filePath(QStringLiteral("kolvane"));
  LocalPackRepository packs{covers, root};
  LocalTakeRepository takes{root};
  KoOverlayHost host;
  PageNavigator *navigator = new PageNavigator;

  LibraryRig() {
    packs.setTakeRepository(&takes);
    host.setChild(navigator);
    host.resize(1000, 800);
  }

  // A file outside the library standing in for a video (the screens never decode it).
  QString sourceVideo(const QString &name) {
    const QString path = dir.filePath(QStringLiteral("src/") + name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(4096, 'v'));
    return path;
  }

  DancePack import(const QString &title) {
    return runTask(packs.importVideo(sourceVideo(title + QStringLiteral(".mp4")), title));
  }

  // The buttons of what is open on the overlay (dialogs and panels), by text.
  QAbstractButton *overlayButton(const QString &text) const {
    for (KoModalRoute *route : host.findChildren<KoModalRoute *>()) {
      if (route->isFinished()) continue;
      for (QAbstractButton *button : route->findChildren<QAbstractButton *>()) {
        if (button->text() == text || button->accessibleName() == text) return button;
      }
    }
    return nullptr;
  }
  // A child of what is open on the overlay, by type and name.
  template <typename W>
  W *overlayChild(const QString &name) const {
    for (KoModalRoute *route : host.findChildren<KoModalRoute *>()) {
      if (route->isFinished()) continue;
      if (W *found = route->findChild<W *>(name)) return found;
    }
    return nullptr;
  }
  bool overlayOpen() const {
    for (KoModalRoute *route : host.findChildren<KoModalRoute *>()) {
      if (!route->isFinished()) return true;
    }
    return false;
  }
  // Clicks the overlay button once it is there.
  bool clickOverlay(const QString &text) {
    QAbstractButton *button = nullptr;
    if (!waitUntil([&] { return (button = overlayButton(text)) != nullptr; })) return false;
    button->click();
    return true;
  }
};

}  // namespace fixtures
