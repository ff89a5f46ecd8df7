/*
 * Checks how a method call travels over a channel and back: invokeMethod reaches the registered
 * handler through the shared BinaryMessenger, and the handler's result returns as a value or as an
 * exception. The handler answers after a 5 ms timer, so the replies arrive asynchronously and
 * runTask has to wait for them.
 */
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QTimer>
#include "support/run_task.h"

#include "infrastructure/channels/method_channel.h"

namespace {

QCoro::Task<MethodResult> echoLater(MethodCall call) {
  QTimer t;
  t.start(5);
  co_await t;
  if (call.method == QLatin1String("echo")) {
    co_return MethodResult::success(call.arguments);
  }
  if (call.method == QLatin1String("fail")) {
    co_return MethodResult::error(QStringLiteral("bad_arguments"), QStringLiteral("Bad arguments"));
  }
  // A plain exception carries no code: the caller sees the code "error", with the text of what()
  // as the message.
  if (call.method == QLatin1String("throw")) {
    throw std::runtime_error("boom");
  }
  co_return MethodResult::notImplemented();
}

}  // namespace

TEST(MethodChannel, RepliesValueErrorAndNotImplemented) {
  BinaryMessenger messenger;
  MethodChannel channel(&messenger, QStringLiteral("test/channel"));
  channel.setMethodCallHandler(echoLater);

  const QVariantMap args{{QStringLiteral("fileName"), QStringLiteral("a.kolvanebackup")}};
  EXPECT_EQ(fixtures::runTask(channel.invokeMethod(QStringLiteral("echo"), args)).toMap(), args);

  try {
    fixtures::runTask(channel.invokeMethod(QStringLiteral("fail")));
    FAIL() << "expected an error reply";
  } catch (const PlatformException &e) {
    EXPECT_EQ(e.code(), QStringLiteral("bad_arguments"));
    EXPECT_EQ(e.message(), QStringLiteral("Bad arguments"));
  }
  try {
    fixtures::runTask(channel.invokeMethod(QStringLiteral("throw")));
    FAIL() << "expected an error reply";
  } catch (const PlatformException &e) {
    EXPECT_EQ(e.code(), QStringLiteral("error"));
    EXPECT_EQ(e.message(), QStringLiteral("boom"));
  }
  // A notImplemented reply ends in the same exception as a channel that has no handler.
  EXPECT_THROW(fixtures::runTask(channel.invokeMethod(QStringLiteral("unknown"))), MissingPluginException);
}

TEST(MethodChannel, UnregisteredChannelIsNotImplemented) {
  BinaryMessenger messenger;
  MethodChannel channel(&messenger, QStringLiteral("kolvane/beat_cues"));
  EXPECT_THROW(fixtures::runTask(channel.invokeMethod(QStringLiteral("activate"))), MissingPluginException);
  channel.setMethodCallHandler(echoLater);
  EXPECT_TRUE(messenger.hasHandler(QStringLiteral("kolvane/beat_cues")));
  // An empty handler unregisters the channel, so the messenger must no longer list its name.
  channel.setMethodCallHandler({});
  EXPECT_FALSE(messenger.hasHandler(QStringLiteral("kolvane/beat_cues")));
}
