/*
 * Carries method calls from a channel to the handler registered under its name.
 * BinaryMessenger::send turns every outcome it handles into a MethodResult, and
 * MethodChannel::invokeMethod turns that back into a value or an exception for the caller.
 */
#include "infrastructure/channels/method_channel.h"

#include <QPointer>

// The base class is initialised first, so code and message are still intact when the text is built
// and are moved only afterwards. Code "busy" with message "no device" reads
// "PlatformException(busy, no device)"; the details are left out.
PlatformException::PlatformException(QString code, QString message, QVariant details)
    : std::runtime_error(("PlatformException(" + code + ", " + message + ")").toStdString()),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

MissingPluginException::MissingPluginException(const QString &channel, const QString &method)
    : std::runtime_error(
          ("MissingPluginException(No implementation found for method " + method + " on channel " + channel + ")")
              .toStdString()) {}

void BinaryMessenger::setHandler(const QString &channel, MethodCallHandler handler) {
  if (handler) {
    handlers_.insert(channel, std::move(handler));
  } else {
    handlers_.remove(channel);
  }
}

QCoro::Task<MethodResult> BinaryMessenger::send(QString channel, MethodCall call) {
  auto it = handlers_.constFind(channel);
  if (it == handlers_.constEnd()) {
    co_return MethodResult::notImplemented();
  }
  // Copy the handler: it may be replaced while the call is running.
  MethodCallHandler handler = it.value();
  try {
    MethodResult result = co_await handler(std::move(call));
    co_return result;
  } catch (const std::exception &e) {
    co_return MethodResult::error(QStringLiteral("error"), QString::fromUtf8(e.what()));
  }
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const {
  QPointer<BinaryMessenger> messenger = messenger_;
  if (!messenger) {
    throw MissingPluginException(name_, method);
  }
  // After the wait only local copies are used, so the MethodChannel itself may be gone by then.
  const QString channel = name_;
  MethodCall call{method, std::move(arguments)};
  MethodResult result = co_await messenger->send(channel, std::move(call));
  switch (result.kind()) {
    case MethodResult::Kind::Success:
      co_return result.value();
    case MethodResult::Kind::Error:
      throw PlatformException(result.errorCode(), result.errorMessage(), result.value());
    case MethodResult::Kind::NotImplemented:
      break;
  }
  throw MissingPluginException(channel, method);
}

// Without a messenger this does nothing, whereas invokeMethod throws.
void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (messenger_) {
    messenger_->setHandler(name_, std::move(handler));
  }
}
