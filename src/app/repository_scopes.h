#pragma once
// Pages reach the library's two repositories through the app that holds them.
// Each lookup fails with std::logic_error when the widget is not inside the app.
class LocalPackRepository;
class LocalTakeRepository;
class QWidget;

class PackRepositoryScope {
 public:
  static LocalPackRepository &of(const QWidget *widget);
  static LocalPackRepository *maybeOf(const QWidget *widget);
};

class TakeRepositoryScope {
 public:
  static LocalTakeRepository &of(const QWidget *widget);
  static LocalTakeRepository *maybeOf(const QWidget *widget);
};
