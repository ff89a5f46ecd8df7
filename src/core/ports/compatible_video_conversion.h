#pragma once
// One attempt to play a file that the platform player refused through a
// converted copy: `open` converts (or reuses the cached copy) and hands the
// copy to the callback; `cancel` gives the attempt up.
#include <functional>
#include <memory>

#include <QString>
#include <QCoroTask>

class CompatibleVideoConversion {
 public:
  using OpenCallback = std::function<QCoro::Task<void>(QString convertedFile)>;

  virtual ~CompatibleVideoConversion() = default;
  // Fails with StateError "已取消" once cancelled, "无法生成兼容视频" when the
  // conversion fails, or with the callback's own failure.
  virtual QCoro::Task<void> open(QString sourceFile, OpenCallback callback) = 0;
  // Once only; later calls do nothing.
  virtual void cancel() = 0;
};

using CompatibleVideoFactory = std::function<std::shared_ptr<CompatibleVideoConversion>()>;
