#include "core/run_detached.h"

#include <exception>

#include <QDebug>

QCoro::Task<void> runDetached(QCoro::Task<void> task, QString what) {
  try {
    co_await std::move(task);
  } catch (const std::exception &error) {
    qWarning() << what << "failed:" << error.what();
  } catch (...) {
    qWarning() << what << "failed";
  }
}
