#pragma once
// Named method channels between the app and the host program. A call carries a
// method name and QVariant arguments; the reply is a value, an error with a code
// and a message, or "not implemented" (no handler, or the handler does not know
// the method).
#include <functional>
#include <stdexcept>

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QCoroTask>

struct MethodCall {
  QString method;
  QVariant arguments;
};

class MethodResult {
 public:
  enum class Kind { Success, Error, NotImplemented };

  static MethodResult success(QVariant value = {}) { return MethodResult(Kind::Success, std::move(value), {}, {}); }
  static MethodResult error(QString code, QString message, QVariant details = {}) {
    return MethodResult(Kind::Error, std::move(details), std::move(code), std::move(message));
  }
  static MethodResult notImplemented() { return MethodResult(Kind::NotImplemented, {}, {}, {}); }

  Kind kind() const { return kind_; }
  // The value on success, the details on error.
  const QVariant &value() const { return value_; }
  const QString &errorCode() const { return code_; }
  const QString &errorMessage() const { return message_; }

 private:
  MethodResult(Kind kind, QVariant value, QString code, QString message)
      : kind_(kind), value_(std::move(value)), code_(std::move(code)), message_(std::move(message)) {}
  Kind kind_;
  QVariant value_;
  QString code_;
  QString message_;
};

// The error a caller sees when the handler answered with an error.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(QString code, QString message, QVariant details = {});
  const QString &code() const { return code_; }
  const QString &message() const { return message_; }
  const QVariant &details() const { return details_; }

 private:
  QString code_;
  QString message_;
  QVariant details_;
};

// The error a caller sees when nobody implements the method.
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const QString &channel, const QString &method);
};

using MethodCallHandler = std::function<QCoro::Task<MethodResult>(MethodCall)>;

// Routes calls by channel name to the handler registered for it. One instance is
// shared by the host program (which registers handlers) and the app (which calls).
class BinaryMessenger : public QObject {
  Q_OBJECT
 public:
  explicit BinaryMessenger(QObject *parent = nullptr) : QObject(parent) {}

  // An empty handler removes the registration.
  void setHandler(const QString &channel, MethodCallHandler handler);
  bool hasHandler(const QString &channel) const { return handlers_.contains(channel); }

  // Delivers the call; a missing handler answers "not implemented". A handler that
  // throws answers an error with code "error" and the exception's text.
  QCoro::Task<MethodResult> send(QString channel, MethodCall call);

 private:
  QHash<QString, MethodCallHandler> handlers_;
};

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger *messenger, QString name) : messenger_(messenger), name_(std::move(name)) {}

  const QString &name() const { return name_; }

  // Returns the handler's value; throws PlatformException on an error reply and
  // MissingPluginException when the method is not implemented.
  QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

  void setMethodCallHandler(MethodCallHandler handler) const;

 private:
  BinaryMessenger *messenger_;
  QString name_;
};
