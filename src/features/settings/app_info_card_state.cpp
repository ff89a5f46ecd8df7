/*
 * Requests the app information once and turns the answer into either the version text or a failure
 * flag, from which text() picks what to show.
 */
#include "features/settings/app_info_card_state.h"

#include <QDebug>
#include <QPointer>

AppInfoCardState::AppInfoCardState(Request request, QObject *parent) : QObject(parent), request_(std::move(request)) {}

QString AppInfoCardState::infoText(const QVariantMap &map) {
  const auto piece = [&](const char *key) { return map.value(QLatin1String(key)).toString(); };
  return QStringLiteral("Kolvane ") + piece("version") + QStringLiteral(" (") + piece("build") + QStringLiteral(")\n") +
         piece("platform") + QLatin1Char(' ') + piece("osVersion");
}

QString AppInfoCardState::text() const {
  if (failed_) return kAppInfoFailed;
  return info_.value_or(kAppInfoLoading);
}

QCoro::Task<void> AppInfoCardState::load() {
  if (started_) co_return;
  // Set before the await, so a call made while the request is pending returns at once.
  started_ = true;
  QPointer<AppInfoCardState> self = this;
  // The local copy keeps the callable alive if the card is destroyed during the await.
  const Request request = request_;
  try {
    // Thrown inside the try, so an empty request ends as an ordinary failure.
    if (!request) throw std::logic_error("no app information request");
    QCoro::Task<QVariantMap> asking = request();
    const QVariantMap map = co_await asking;
    if (!self) co_return;
    info_ = infoText(map);
  } catch (const std::exception &failure) {
    qDebug() << "reading the app information failed:" << failure.what();
    if (!self) co_return;
    failed_ = true;
  }
  emit changed();
}
