#pragma once
// The app-information card's state without widgets: one request to the host, then the
// version text, or the failure, for the life of the card.
#include <functional>
#include <optional>

#include <QObject>
#include <QVariantMap>
#include <QCoroTask>

inline const QString kAppInfoLoading = QStringLiteral("正在读取版本…");
inline const QString kAppInfoFailed = QStringLiteral("暂时无法读取版本信息");
inline const QString kAppInfoCopied = QStringLiteral("版本与系统信息已复制，不包含素材或个人路径");

class AppInfoCardState : public QObject {
  Q_OBJECT
 public:
  using Request = std::function<QCoro::Task<QVariantMap>()>;

  explicit AppInfoCardState(Request request, QObject *parent = nullptr);

  // Asks the host once; later calls do nothing.
  QCoro::Task<void> load();

  bool isLoading() const { return !info_ && !failed_; }
  bool failed() const { return failed_; }
  // The version text once the map arrived.
  const std::optional<QString> &infoText() const { return info_; }
  // What the card shows now.
  QString text() const;

  // "Kolvane " + version + " (" + build + ")\n" + platform + " " + osVersion; a missing key
  // gives an empty piece.
  static QString infoText(const QVariantMap &map);

 signals:
  void changed();

 private:
  Request request_;
  bool started_ = false;
  bool failed_ = false;
  std::optional<QString> info_;
};
