#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include "local_files_channel.h"
#include "support/file_dialog_answer.h"
#include "support/run_task.h"
#include "infrastructure/storage/local_file_bridge.h"
#include "window_commands.h"

namespace {

// The handler answers with a task, so runTask drives it to its result and the tests can stay
// synchronous. Leaving out the arguments passes an invalid QVariant, the same as a call that
// carries none.
MethodResult call(const MethodCallHandler &handler, const QString &method, QVariant arguments = {}) {
  return fixtures::runTask(handler(MethodCall{method, std::move(arguments)}));
}

// Logs each command in order but changes no state: maximize() leaves `maximized` as it was, so a
// test has to set that flag itself before the call.
class FakeWindow : public WindowCommandTarget {
 public:
  bool maximized = false;
  // Empty means the menu was dismissed without a choice.
  std::optional<QString> menuChoice;
  QStringList calls;
  bool isMaximized() const override { return maximized; }
  void minimize() override { calls << "minimize"; }
  void maximize() override { calls << "maximize"; }
  void restore() override { calls << "restore"; }
  void postClose() override { calls << "postClose"; }
  void postStartMove() override { calls << "postStartMove"; }
  std::optional<QString> execMenu() override {
    // Logged before the choice is returned, so a dismissed menu still leaves its "menu" entry.
    calls << "menu";
    return menuChoice;
  }
  // The prefix tells a command posted from the menu ("post:maximize") from a direct maximize()
  // call ("maximize").
  void postMenuCommand(const QString &command) override { calls << "post:" + command; }
};

// Answers at once with `next`, which may be a cancel, a failure or a chosen path, and keeps the
// offered names. An empty `shownWith` therefore proves the dialog was never opened.
class StubDialog : public SaveDialog {
 public:
  Outcome next = Cancelled{};
  QStringList shownWith;
  Outcome chooseSavePath(const QString &fileName) override {
    shownWith << fileName;
    return next;
  }
};

class StubVolume : public DocumentsVolume {
 public:
  QString documents = QStringLiteral("/home/u/Documents");
  // Larger than 32 bits can hold (4,294,967,295), so a size narrowed on its way to the caller
  // would come out different.
  std::optional<qint64> bytes = 5'000'000'000LL;
  // Mutable because availableBytes() is const in the interface yet has to log its path.
  mutable QStringList askedFor;
  QString documentsPath() const override { return documents; }
  std::optional<qint64> availableBytes(const QString &path) const override {
    askedFor << path;
    return bytes;
  }
};

}  // namespace

// Each row gives the window's state, the method sent, and the exact calls expected on the target.
// "maximize" shows why the state matters: it calls maximize() on a normal window but restore() on
// a maximized one. Names match by exact case, and "restore" is no method of the channel although
// the target has a function of that name.
TEST(WindowCommands, EveryMethodAndUnknownOnes) {
  struct Row {
    const char *method;
    bool maximized;
    std::optional<QString> menuChoice;
    QStringList expectedCalls;
    MethodResult::Kind kind;
  };
  const Row rows[] = {
      {"minimize", false, {}, {"minimize"}, MethodResult::Kind::Success},
      {"maximize", false, {}, {"maximize"}, MethodResult::Kind::Success},
      {"maximize", true, {}, {"restore"}, MethodResult::Kind::Success},
      {"close", false, {}, {"postClose"}, MethodResult::Kind::Success},
      {"drag", false, {}, {"postStartMove"}, MethodResult::Kind::Success},
      {"menu", false, QStringLiteral("maximize"), {"menu", "post:maximize"}, MethodResult::Kind::Success},
      {"menu", true, std::nullopt, {"menu"}, MethodResult::Kind::Success},  // dismissed: nothing posted
      {"Minimize", false, {}, {}, MethodResult::Kind::NotImplemented},
      {"restore", false, {}, {}, MethodResult::Kind::NotImplemented},
      {"", false, {}, {}, MethodResult::Kind::NotImplemented},
  };
  for (const Row &row : rows) {
    // A new window for each row, so the log starts empty and holds that row's calls alone.
    auto window = std::make_shared<FakeWindow>();
    window->maximized = row.maximized;
    window->menuChoice = row.menuChoice;
    const MethodCallHandler handler = windowCommandHandler(window);
    // Arguments are ignored.
    const MethodResult result = call(handler, QString::fromLatin1(row.method), QVariantList{1, 2});
    EXPECT_EQ(result.kind(), row.kind) << row.method;
    // Holds for unknown methods as well as successful ones: neither kind carries a value.
    EXPECT_FALSE(result.value().isValid()) << row.method;
    EXPECT_EQ(window->calls, row.expectedCalls) << row.method;
  }
}

TEST(WindowCommands, QtTargetTogglesMaximiseAndClosesLater) {
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  // An explicit normal size to come back to when the second "maximize" restores the window.
  window.resize(400, 300);
  window.show();
  const MethodCallHandler handler = windowCommandHandler(std::make_shared<QtWindowCommandTarget>(&window));
  call(handler, QStringLiteral("maximize"));
  EXPECT_TRUE(window.isMaximized());
  call(handler, QStringLiteral("maximize"));
  EXPECT_FALSE(window.isMaximized());
  call(handler, QStringLiteral("close"));
  EXPECT_TRUE(window.isVisible()) << "the close is posted, after the answer";
  // Runs the event loop so that the posted close is delivered; until then the window stays
  // visible.
  fixtures::pumpEvents(20);
  EXPECT_FALSE(window.isVisible());
}

TEST(LocalFilesChannel, ChooseExportPathArgumentsAndOutcomes) {
  const QVariant noArgument;
  // The right name in the wrong container: arguments have to be a map, so this is refused like a
  // missing name.
  const QVariant list = QVariantList{QStringLiteral("a.kolvanebackup")};
  const QVariant absent = QVariantMap{{QStringLiteral("name"), QStringLiteral("a.kolvanebackup")}};
  const QVariant number = QVariantMap{{QStringLiteral("fileName"), 5}};
  const QVariant empty = QVariantMap{{QStringLiteral("fileName"), QString()}};
  // 0xD800 is the first half of a surrogate pair with no second half after it, so the string has
  // no valid UTF-8 form. It gets its own message, apart from the one for a missing name.
  const QVariant loneSurrogate = QVariantMap{{QStringLiteral("fileName"), QString(QChar(0xD800)) + "x.kolvanebackup"}};
  const QString goodName = QStringLiteral("Kolvane 备份 2026.kolvanebackup");
  const QVariant good = QVariantMap{{QStringLiteral("fileName"), goodName}};
  const QString missing = QStringLiteral("Missing backup filename");

  struct Row {
    const char *what;
    QVariant arguments;
    SaveDialog::Outcome dialog;
    MethodResult::Kind kind;
    QString code;
    QString message;
    QVariant value;
    // False for every refused argument: the name is checked before the dialog is opened, so a bad
    // call never bothers the user.
    bool dialogShown;
  };
  const QString chosen = QStringLiteral("/home/u/备份/b.kolvanebackup");
  // Cancelling is a success without a value, not an error. A chosen path that is a lone surrogate
  // (0xDC00) is also a success, but with an empty string as its value, so a caller can tell the
  // two apart.
  const Row rows[] = {
      {"no argument", noArgument, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name", missing, {}, false},
      {"a list", list, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name", missing, {}, false},
      {"fileName absent", absent, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name", missing, {}, false},
      {"fileName 5", number, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name", missing, {}, false},
      {"empty fileName", empty, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name", missing, {}, false},
      {"unpaired surrogate", loneSurrogate, SaveDialog::Cancelled{}, MethodResult::Kind::Error, "invalid_name",
       "Invalid filename", {}, false},
      {"cancelled", good, SaveDialog::Cancelled{}, MethodResult::Kind::Success, {}, {}, {}, true},
      {"chosen", good, chosen, MethodResult::Kind::Success, {}, {}, chosen, true},
      {"bad chosen path", good, QString(QChar(0xDC00)), MethodResult::Kind::Success, {}, {}, QString(), true},
      {"dialog failed", good, SaveDialog::Failed{}, MethodResult::Kind::Error, "export_unavailable",
       "Cannot open system save dialog", {}, true},
  };
  for (const Row &row : rows) {
    auto dialog = std::make_shared<StubDialog>();
    dialog->next = row.dialog;
    const MethodCallHandler handler = localFilesHandler({dialog, std::make_shared<StubVolume>()});
    const MethodResult result = call(handler, QStringLiteral("chooseExportPath"), row.arguments);
    EXPECT_EQ(result.kind(), row.kind) << row.what;
    EXPECT_EQ(result.errorCode(), row.code) << row.what;
    EXPECT_EQ(result.errorMessage(), row.message) << row.what;
    if (row.kind == MethodResult::Kind::Success) {
      // Validity is compared by itself because it is what separates a cancel (invalid QVariant)
      // from an empty path (valid QVariant holding an empty string).
      EXPECT_EQ(result.value().isValid(), row.value.isValid()) << row.what;
      EXPECT_EQ(result.value(), row.value) << row.what;
    }
    EXPECT_EQ(dialog->shownWith, row.dialogShown ? QStringList{goodName} : QStringList{}) << row.what;
  }
}

// The backup's save dialog itself, answered as a user would.
TEST(LocalFilesChannel, TheRealSaveDialogOffersTheNameAndGivesTheChosenPath) {
  QWidget window;
  window.show();
  QTemporaryDir dir;
  QtSaveDialog dialog(&window);
  const QString name = QStringLiteral("Kolvane-20270101-080000.kolvanebackup");
  {
    // The inner block ends this cancelling answer before the next one, which chooses a file, is
    // set up.
    fixtures::FileDialogAnswer cancel(std::nullopt);
    EXPECT_TRUE(std::holds_alternative<SaveDialog::Cancelled>(dialog.chooseSavePath(name)));
    EXPECT_EQ(cancel.acceptMode(), QFileDialog::AcceptSave);
    // value(0) yields an empty string when nothing was offered, so the check fails instead of
    // reading past the end. Only the file name is compared, since the folder is left to the
    // dialog.
    EXPECT_EQ(QFileInfo(cancel.offered().value(0)).fileName(), name);
  }
  const QString target = dir.filePath(QStringLiteral("备份.kolvanebackup"));
  fixtures::FileDialogAnswer choose(target);
  const SaveDialog::Outcome outcome = dialog.chooseSavePath(name);
  // Must stop here on a mismatch: std::get below throws when the variant holds something else.
  ASSERT_TRUE(std::holds_alternative<QString>(outcome));
  EXPECT_EQ(std::get<QString>(outcome), target);
  EXPECT_FALSE(QFileInfo::exists(target)) << "the dialog only chooses";
}

TEST(LocalFilesChannel, AvailableSpaceAppInfoAndUnknownMethods) {
  auto volume = std::make_shared<StubVolume>();
  const MethodCallHandler handler = localFilesHandler({std::make_shared<StubDialog>(), volume});

  MethodResult space = call(handler, QStringLiteral("availableSpace"));
  ASSERT_EQ(space.kind(), MethodResult::Kind::Success);
  const QVariant bytes = space.value().toMap().value(QStringLiteral("availableBytes"));
  // The type is checked before the number because toLongLong() would also convert an int, a double
  // or a string.
  EXPECT_EQ(bytes.typeId(), QMetaType::LongLong);
  EXPECT_EQ(bytes.toLongLong(), 5'000'000'000LL);
  // One query, made with the documents path itself.
  EXPECT_EQ(volume->askedFor, QStringList{QStringLiteral("/home/u/Documents")});

  volume->bytes.reset();
  space = call(handler, QStringLiteral("availableSpace"));
  EXPECT_EQ(space.errorCode(), QStringLiteral("space_unavailable"));
  EXPECT_EQ(space.errorMessage(), QStringLiteral("Cannot read available storage"));
  // `bytes` is still empty here, so the changed message shows that the missing path is noticed
  // before the size is asked for. Both failures share one error code.
  volume->documents.clear();
  space = call(handler, QStringLiteral("availableSpace"));
  EXPECT_EQ(space.errorCode(), QStringLiteral("space_unavailable"));
  EXPECT_EQ(space.errorMessage(), QStringLiteral("Cannot locate application data volume"));

  const MethodResult info = call(handler, QStringLiteral("appInfo"));
  ASSERT_EQ(info.kind(), MethodResult::Kind::Success);
  const QVariantMap map = info.value().toMap();
  // QMap returns its keys in ascending order, so the expected list is alphabetical.
  EXPECT_EQ(map.keys(), (QStringList{"build", "osVersion", "platform", "version"}));
  EXPECT_EQ(map.value("version"), QStringLiteral("1.0.0"));
  EXPECT_EQ(map.value("build"), QStringLiteral("22"));
  EXPECT_EQ(map.value("platform"), QStringLiteral("Linux"));
  EXPECT_FALSE(map.value("osVersion").toString().isEmpty());
  for (const QVariant &v : map) EXPECT_EQ(v.typeId(), QMetaType::QString);

  // A wrong case, a key of the reply used as a method, a method of the window channel, and an
  // empty name.
  for (const char *method : {"chooseexportpath", "availableBytes", "minimize", ""}) {
    EXPECT_EQ(call(handler, QString::fromLatin1(method)).kind(), MethodResult::Kind::NotImplemented) << method;
  }
}

// None of the levels in not/made/Documents exists, yet the free space of the volume that would
// hold them must still be found.
TEST(LocalFilesChannel, RealVolumeOfAFolderNotMadeYet) {
  QTemporaryDir dir;
  QtDocumentsVolume volume;
  const std::optional<qint64> bytes = volume.availableBytes(dir.filePath(QStringLiteral("not/made/Documents")));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_GT(*bytes, 0);
}

// The app's client against the host's handler: both ends of the same wire.
TEST(LocalFilesChannel, AppClientAgainstTheHostHandler) {
  QTemporaryDir dir;
  const QString backup = dir.filePath(QStringLiteral("library.kolvanebackup"));
  {
    // The block closes the file, which flushes its bytes to disk before the export reads them.
    QFile f(backup);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("archive bytes");
  }
  BinaryMessenger messenger;
  auto dialog = std::make_shared<StubDialog>();
  auto volume = std::make_shared<StubVolume>();
  // The channel object is a temporary; the handler stays registered with the messenger, where the
  // bridge's calls find it.
  MethodChannel(&messenger, kLocalFilesChannelName).setMethodCallHandler(localFilesHandler({dialog, volume}));
  const LocalFileBridge bridge(&messenger, dir.filePath(QStringLiteral("kolvane")));

  EXPECT_EQ(fixtures::runTask(bridge.availableSpace()), std::optional<qint64>(5'000'000'000LL));
  EXPECT_EQ(fixtures::runTask(bridge.appInfo()).value(QStringLiteral("build")), QStringLiteral("22"));

  dialog->next = SaveDialog::Cancelled{};
  EXPECT_FALSE(fixtures::runTask(bridge.exportFile(backup)));
  // The bridge offers the bare file name without its folder. Checked before the second export,
  // which adds another entry to the log.
  EXPECT_EQ(dialog->shownWith, QStringList{QStringLiteral("library.kolvanebackup")});
  const QString target = dir.filePath(QStringLiteral("saved.kolvanebackup"));
  // The stub only names a path, so the bytes read back below were written by the export.
  dialog->next = target;
  EXPECT_TRUE(fixtures::runTask(bridge.exportFile(backup)));
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), QByteArray("archive bytes"));

  volume->documents.clear();
  // The handler's error result reaches the client's caller as an exception, not as an empty
  // optional.
  EXPECT_THROW(fixtures::runTask(bridge.availableSpace()), PlatformException);
}
