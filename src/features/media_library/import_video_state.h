#pragma once
// What the import page shows and does, without widgets: the picked video, the
// proposed name, the busy flag while the import runs and the error line.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QCoroTask>

#include "core/records/dance_pack.h"

class LocalPackRepository;
class VideoPicker;

inline const QString kPickDialogTitle = QStringLiteral("选择想跟着练的舞蹈视频");
inline const QString kPickFailed = QStringLiteral("无法选择视频，请重试。");
inline const QString kPickNoPath = QStringLiteral("无法读取所选文件路径（请重试或换一个文件）");
inline const QString kPickFirst = QStringLiteral("请先选择视频");
inline const QString kImportFailed = QStringLiteral("添加失败，请检查视频文件后重试。");

class ImportVideoState : public QObject {
  Q_OBJECT
 public:
  // `onImported` runs with the new pack after a successful import.
  ImportVideoState(LocalPackRepository *packs, std::shared_ptr<VideoPicker> picker,
                   std::function<void(DancePack)> onImported, QObject *parent = nullptr);

  const std::optional<QString> &pickedPath() const { return pickedPath_; }
  const QString &name() const { return name_; }
  bool isBusy() const { return busy_; }
  const std::optional<QString> &error() const { return error_; }

  // The name field as the user edits it.
  void setName(const QString &name);

  QCoro::Task<void> pick();
  QCoro::Task<void> save();

 signals:
  void changed();

 private:
  QPointer<LocalPackRepository> packs_;
  std::shared_ptr<VideoPicker> picker_;
  std::function<void(DancePack)> onImported_;
  std::optional<QString> pickedPath_;
  QString name_;
  bool busy_ = false;
  std::optional<QString> error_;
};
