#pragma once
// What the home page shows and does, without widgets: the body state, the packs
// newest first, opening, renaming, relocating and deleting packs, and the cover
// requests of the cards.
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QCoroTask>

#include "core/records/dance_pack.h"
#include "features/media_library/library_prompts.h"

class LocalPackRepository;
class TakeRepository;
class VideoPicker;

// Where the home page leads. An empty hook leaves its action out.
struct MediaLibraryNavigation {
  std::function<void()> openImport;
  std::function<void(QString packId, bool resume)> openPractice;
  std::function<void()> openSettings;
};

class MediaLibraryState : public QObject {
  Q_OBJECT
 public:
  enum class Body { Loading, Empty, Packs };

  MediaLibraryState(LocalPackRepository *packs, TakeRepository *takes, std::shared_ptr<VideoPicker> picker,
                    LibraryPrompts *prompts, MediaLibraryNavigation navigation, QObject *parent = nullptr);

  Body body() const;
  QList<DancePack> packs() const;
  const MediaLibraryNavigation &navigation() const { return navigation_; }

  void openImport();
  // Opens practice, or the pick of a new main video when the video is missing.
  void openPack(const QString &id);
  QCoro::Task<void> renamePack(QString id);
  QCoro::Task<void> relocatePack(QString id);
  QCoro::Task<void> deletePack(QString id);
  // Asks the repository for a cover of the pack; one request per pack at a time,
  // every failure swallowed. The cover arrives through changed().
  QCoro::Task<void> requestCover(QString id);
  bool isRequestingCover(const QString &id) const { return coverRequests_.contains(id); }

  static DeletePackQuestion deleteQuestion(const QString &title, int takes, std::int64_t bytes);

 signals:
  void changed();

 private:
  std::optional<DancePack> pack(const QString &id) const;

  QPointer<LocalPackRepository> packs_;
  TakeRepository *takes_;
  std::shared_ptr<VideoPicker> picker_;
  LibraryPrompts *prompts_;
  MediaLibraryNavigation navigation_;
  QSet<QString> coverRequests_;
};

inline const QString kRelocatedNotice = QStringLiteral("已重新定位示范视频（仍保存在本机，不上传）");
inline const QString kRelocateFailedNotice = QStringLiteral("暂时无法读取视频，请重新选择。原文件和练习记录仍保留。");
// Opening practice failed: a StateError's text follows the prefix; any other failure
// shows the plain notice.
inline const QString kOpenFailedPrefix = QStringLiteral("无法开始练习：");
inline const QString kOpenFailedNotice = QStringLiteral("无法开始练习，请稍后再试。");
