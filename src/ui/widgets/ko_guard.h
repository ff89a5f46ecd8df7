#pragma once
// Runs a callback that Qt invoked (a tap, a timer) so that no exception escapes
// into the event loop, which would end the program.
#include <exception>
#include <functional>

#include <QDebug>

inline void koRunGuarded(const std::function<void()> &callback, const char *where) {
  if (!callback) return;
  try {
    callback();
  } catch (const std::exception &e) {
    qDebug() << where << "failed:" << e.what();
  } catch (...) {
    qDebug() << where << "failed";
  }
}
