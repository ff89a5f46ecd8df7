/*
 * Drives the backup page as a user would, with button presses, scripted dialogs and a real library
 * in a temporary folder, then checks the page's texts and what is left on disk. A BackupRig builds
 * the library and the home page; open() pushes the backup page over it and press() runs one
 * operation to its end. The page reaches free space and the save dialog through a fake messenger,
 * and the open dialog and confirmation through FakePrompts. Answers are queued before the press
 * that uses them, and an empty queue means the user cancelled. Replacements for prompts and reload
 * must be set before open(), which copies them into the page.
 */
#include <deque>
#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include "features/library_backup/backup_work_folder.h"
#include "features/library_backup/bridge_backup_host.h"
#include "features/library_backup/library_backup_screen.h"
#include "features/library_backup/library_backup_service.h"
#include "features/library_backup/library_fixtures.h"
#include "features/library_backup/no_follow_files.h"
#include "features/media_library/library_screen_fixture.h"
#include "features/media_library/media_library_screen.h"
#include "features/media_library/pack_tile.h"
#include "support/file_dialog_answer.h"
#include "support/file_fixtures.h"
#include "support/private_mount.h"
#include "ui/widgets/ko_app_bar.h"

using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Wraps a ready result in a task, so the messenger handler can stay a plain lambda and still
// return what a coroutine would. The result is taken by value and therefore lives in the coroutine
// frame, not in the caller's temporary.
QCoro::Task<MethodResult> answerWith(MethodResult result) { co_return result; }

// Each call takes one answer from the front of its queue. Once a queue is empty the answer is a
// cancel: no path for the archive, false for the confirmation. A test that queues nothing thus
// exercises the cancelled path.
struct FakePrompts : LibraryBackupPrompts {
  std::deque<std::optional<QString>> archives;
  std::deque<bool> confirms;
  QStringList questions;

  QCoro::Task<std::optional<QString>> chooseArchive() override {
    std::optional<QString> answer;
    if (!archives.empty()) {
      answer = archives.front();
      archives.pop_front();
    }
    co_return answer;
  }
  QCoro::Task<bool> confirmRestore(QString text) override {
    // Recorded whatever the answer is, so a test can check the wording of a declined question, or
    // that no question was asked.
    questions << text;
    bool answer = false;
    if (!confirms.empty()) {
      answer = confirms.front();
      confirms.pop_front();
    }
    co_return answer;
  }
};

// Looks in the library's parent folder, where the page builds its archives, and goes by the name
// prefix alone. Hidden folders are included so that a dot in front of the name could not make a
// leftover pass unnoticed.
QStringList workFolders(const QString &root) {
  return QDir(QFileInfo(root).path()).entryList({kBackupWorkPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden);
}

// A library with two packs and a take on disk, the home page under the backup page, and
// a host that answers free space and the save dialog as the test says.
struct BackupRig : fixtures::LibraryRig {
  BinaryMessenger messenger;
  std::optional<qint64> freeBytes;         // none: the host cannot tell
  std::optional<qint64> destinationBytes;  // none: unknown
  std::deque<std::optional<QString>> savePaths;  // answers of the save dialog; none cancels
  QStringList savedNames;                  // the file names the dialog was offered
  // Runs while the page is still in the middle of its export, after the offered name is recorded
  // and before the answer is taken. It may look at the page or even delete it.
  std::function<void()> onSaveDialog;
  std::shared_ptr<FakePrompts> prompts = std::make_shared<FakePrompts>();
  // Empty by default, in which case a restore brings the rig's repository up to date by itself.
  // open() copies it, so a later change reaches only a page opened afterwards.
  LibraryBackupState::Reload reload;
  MediaLibraryScreen *home = nullptr;
  // Becomes null when the page is destroyed. state(), status(), error() and press() dereference
  // it, so they are off limits after a test has deleted the page.
  QPointer<LibraryBackupScreen> screen;
  QString outside = dir.filePath(QStringLiteral("Desktop"));

  BackupRig() {
    QDir().mkpath(outside);
    messenger.setHandler(LocalFileBridge::channelName(), [this](MethodCall call) {
      if (call.method == QLatin1String("availableSpace")) {
        // An error reply is how the host says it cannot tell; the page then skips the check
        // instead of refusing the export.
        if (!freeBytes) return answerWith(MethodResult::error(QStringLiteral("space_unavailable"), QStringLiteral("x")));
        return answerWith(MethodResult::success(QVariantMap{{QStringLiteral("availableBytes"), QVariant::fromValue(*freeBytes)}}));
      }
      if (call.method == QLatin1String("chooseExportPath")) {
        savedNames << call.arguments.toMap().value(QStringLiteral("fileName")).toString();
        if (onSaveDialog) onSaveDialog();
        std::optional<QString> path;
        if (!savePaths.empty()) {
          path = savePaths.front();
          savePaths.pop_front();
        }
        // A null value stands for a cancelled dialog, which is distinct from an error reply.
        return answerWith(MethodResult::success(path ? QVariant(*path) : QVariant()));
      }
      return answerWith(MethodResult::notImplemented());
    });
    // The order matters: the files must exist before the repository loads them, and the repository
    // must be loaded before the home page is shown and starts asking for covers.
    fixtures::makeLibrary(root, "h");
    runTask(packs.load());
    MediaLibraryDeps deps;
    deps.packs = &packs;
    deps.takes = &takes;
    deps.picker = picker;
    home = new MediaLibraryScreen(std::move(deps));
    navigator->push(home);
    host.show();
    // The home page asks for the missing cover; that write would change the library
    // under an export.
    EXPECT_TRUE(waitUntil([&] {
      for (const DancePack &pack : packs.packs()) {
        if (pack.coverPath().value_or(QString()).isEmpty()) return false;
      }
      // A cover path on each pack is not enough; the request itself must have ended too, or its
      // last writes could still overlap with the test.
      return !home->state()->isRequestingCover(QStringLiteral("pack_h2"));
    }));
  }

  // Can be called again once the earlier page is gone; screen then points to the new page. The
  // wait ends when the service is ready or an error is shown, so a failed start does not run into
  // the timeout.
  LibraryBackupScreen *open() {
    LibraryBackupDeps deps;
    deps.repository = &packs;
    // The path asked about is ignored: each destination gets the same answer, whatever
    // destinationBytes holds at that moment.
    deps.host = std::make_shared<BridgeBackupHost>(&messenger, root, [this](QString) { return destinationBytes; });
    deps.prompts = prompts;
    deps.reload = reload;
    screen = new LibraryBackupScreen(std::move(deps));
    navigator->push(screen);
    EXPECT_TRUE(waitUntil([&] { return state()->hasService() || state()->error(); }));
    return screen;
  }
  LibraryBackupState *state() const { return screen->state(); }
  // Presses a button and waits for its operation to end.
  void press(QPushButton *button) {
    // A click on a disabled button does nothing, and the wait below would then succeed at once.
    // This check turns that into a visible failure. Being an ASSERT in a helper, it leaves press()
    // only; the calling test goes on.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !state()->isBusy(); }, 60000));
  }
  // The placeholder keeps an absent text apart from an empty one and lets a failed comparison
  // print something readable.
  QString status() const { return state()->status().value_or(QStringLiteral("<none>")); }
  QString error() const { return state()->error().value_or(QStringLiteral("<none>")); }

  // An archive of another library (new packs and a take) outside this one.
  QString otherArchive(const std::string &tag, int mediaBytes = 1000) {
    // The tag ends up in the ids and paths of the made library: "n" gives pack_n1 and pack_n2,
    // which are new to the rig, while "h" repeats the rig's own names and so produces a clash.
    const QString other = dir.filePath(QString::fromStdString("other_" + tag + "/kolvane"));
    fixtures::makeLibrary(other, tag, mediaBytes);
    const QString archive = dir.filePath(QString::fromStdString(tag + ".kolvanebackup"));
    runTask(LibraryBackupService(other).exportTo(archive));
    return archive;
  }
};

// Permission bits only, without the file type. A failed stat gives -1, which no real mode can
// equal, so a missing folder cannot pass a comparison with 0700.
int modeOf(const QString &path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

TEST(LibraryBackupScreen, ExportBuildsAPrivateArchiveBesideTheLibraryAndSavesIt) {
  BackupRig rig;
  // 1 TiB, so the space check runs and passes.
  rig.freeBytes = qint64(1) << 40;
  rig.open();
  EXPECT_EQ(rig.screen->exportButton()->text(), kExportLabel);
  QString folderSeen;
  int modeSeen = -1;
  bool pagePoppable = true;
  // The dialog is the moment to look: the work folder exists and the page is busy, whereas both
  // are over by the time press() returns.
  rig.onSaveDialog = [&] {
    folderSeen = *rig.state()->exportFolder();
    modeSeen = modeOf(folderSeen);
    pagePoppable = rig.screen->mayPop() && !rig.screen->appBar()->backButton()->isVisibleTo(rig.screen);
  };
  const QString target = rig.outside + QStringLiteral("/mine.kolvanebackup");
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());

  EXPECT_EQ(rig.status(), kBackupSaved);
  EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
  ASSERT_EQ(rig.savedNames.size(), 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Kolvane-\\d{8}-\\d{6}\\.kolvanebackup$")).match(rig.savedNames[0]).hasMatch())
      << rig.savedNames[0].toStdString();
  // Built outside the root, on its own volume (the root's parent), readable by its owner only.
  EXPECT_EQ(QFileInfo(folderSeen).path(), QFileInfo(rig.root).path());
  EXPECT_TRUE(QFileInfo(folderSeen).fileName().startsWith(kBackupWorkPrefix));
  EXPECT_EQ(modeSeen, 0700);
  EXPECT_FALSE(pagePoppable) << "the page must refuse back while it exports";
  // The archive starts with this 12 byte signature: eleven characters and a newline.
  EXPECT_EQ(fixtures::readBytes(target).left(12), QByteArray("KOLVANEBK01\n"));
  // The saved archive is a whole backup of the library.
  const BackupPreview preview = runTask(LibraryBackupService(rig.root).inspect(target));
  // Inspected against the very library it came from, so its two packs and one take are counted
  // while no file is left to add.
  EXPECT_EQ(preview.packs, 2);
  EXPECT_EQ(preview.takes, 1);
  EXPECT_EQ(preview.filesToAdd, 0);
  // Saved (on this volume the built archive itself was moved there): the folder goes.
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }));
  // With the archive saved, the page no longer holds one, and so back is allowed again.
  EXPECT_FALSE(rig.state()->exported());
  EXPECT_TRUE(rig.screen->mayPop());
}

TEST(LibraryBackupScreen, ACancelledSaveKeepsTheArchiveForTheNextPressUntilThePageIsLeft) {
  BackupRig rig;
  rig.open();  // the host cannot tell the free space: no check
  // No save path is queued, so the dialog answers with a cancel after the archive has been built.
  rig.press(rig.screen->exportButton());
  EXPECT_EQ(rig.status(), kBackupNotSaved);
  ASSERT_TRUE(rig.state()->exported());
  const QString built = *rig.state()->exported();
  // Contents and modification time are kept from the first build; an archive built anew would give
  // itself away in at least one of them.
  const QByteArray builtBytes = fixtures::readBytes(built);
  const QDateTime builtAt = QFileInfo(built).lastModified();
  EXPECT_EQ(builtBytes.left(12), QByteArray("KOLVANEBK01\n"));
  EXPECT_EQ(rig.screen->exportButton()->text(), kSaveBuiltLabel);

  // The next press goes straight to the save dialog with the same archive, untouched.
  QDateTime offeredAt;
  // The time is read while the dialog is open because a successful save takes the built file away.
  rig.onSaveDialog = [&] { offeredAt = QFileInfo(built).lastModified(); };
  const QString target = rig.outside + QStringLiteral("/again.kolvanebackup");
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());
  EXPECT_EQ(rig.status(), kBackupSaved);
  ASSERT_EQ(rig.savedNames.size(), 2);
  EXPECT_EQ(rig.savedNames[1], rig.savedNames[0]);
  EXPECT_EQ(offeredAt, builtAt);
  EXPECT_EQ(fixtures::readBytes(target), builtBytes);
  EXPECT_EQ(rig.screen->exportButton()->text(), kExportLabel);
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }));

  // Built, not saved, then the page is left: the archive goes with it.
  rig.press(rig.screen->exportButton());
  ASSERT_EQ(workFolders(rig.root).size(), 1);
  EXPECT_TRUE(rig.navigator->pop());
  // Delivers pending deferred deletions by hand, since the test body does not return to an event
  // loop that would do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }));
}

TEST(LibraryBackupScreen, QuittingRemovesAnUnsavedArchiveAndTheNextStartALeftoverOne) {
  BackupRig rig;
  rig.open();
  rig.press(rig.screen->exportButton());
  ASSERT_EQ(workFolders(rig.root).size(), 1);
  // Fires the signal by name without quitting the application. The next line checks without
  // waiting, so the removal has to be finished by the time the signal returns; in a real quit no
  // event loop would be left to complete it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
  EXPECT_TRUE(workFolders(rig.root).isEmpty());

  // What a crash leaves goes: the page's private folders with its archives in them. A link
  // with the prefix, and folders of the user's with similar names or other contents, stay.
  const QString parent = QFileInfo(rig.root).path();
  const QString left = makeBackupWorkFolder(rig.root);
  fixtures::writeBytes(left + QStringLiteral("/Kolvane-20261231-120000.kolvanebackup"), "built");
  fixtures::writeBytes(left + QStringLiteral("/Kolvane-20261231-120001.kolvanebackup.ab.partial"), "partial");
  // A real work folder by name, but with a file in it that is not an archive. The name alone must
  // not be enough to delete it.
  const QString holdsOther = makeBackupWorkFolder(rig.root);
  fixtures::writeBytes(holdsOther + QStringLiteral("/notes.txt"), "mine");
  fixtures::writeBytes(parent + QStringLiteral("/kolvane_backup_2025/Kolvane-old.kolvanebackup"), "mine");
  fixtures::writeBytes(parent + QStringLiteral("/keep/file"), "kept");
  QFile::link(parent + QStringLiteral("/keep"), parent + QStringLiteral("/kolvane_backup_link01"));
  // Four entries could be mistaken for leftovers here: left, holdsOther, the 2025 folder and the
  // link. Only the first has both the right name and the right contents, hence 1.
  EXPECT_EQ(removeLeftoverBackupWorkFolders(rig.root), 1);
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_EQ(fixtures::readBytes(holdsOther + QStringLiteral("/notes.txt")), QByteArray("mine"));
  EXPECT_EQ(fixtures::readBytes(parent + QStringLiteral("/kolvane_backup_2025/Kolvane-old.kolvanebackup")), QByteArray("mine"));
  // Had the clean-up followed the link, this file would be gone.
  EXPECT_EQ(fixtures::readBytes(parent + QStringLiteral("/keep/file")), QByteArray("kept"));
  EXPECT_TRUE(QFileInfo(parent + QStringLiteral("/kolvane_backup_link01")).isSymLink());
  EXPECT_TRUE(QFileInfo(rig.root + QStringLiteral("/packs_index.json")).isFile());
}

TEST(LibraryBackupScreen, LeavingDuringAnExportDropsTheArchiveWhenTheExportEnds) {
  BackupRig rig;
  // 64 MiB make the export last long enough for the page to be deleted while it is still running.
  fixtures::writeBytes(rig.root + QStringLiteral("/pack_videos/big.mp4"), QByteArray(64 << 20, 'z'));
  rig.open();
  rig.screen->exportButton()->click();
  // Waits until the export has really begun; deleting the page earlier would test nothing but an
  // idle page.
  ASSERT_TRUE(waitUntil([&] { return rig.state()->exportFolder().has_value(); }, 30000));
  EXPECT_FALSE(rig.navigator->pop()) << "back is refused while busy";
  EXPECT_EQ(rig.navigator->top(), rig.screen.data());
  delete rig.screen.data();  // the window closes under it
  // Goes by the disk alone, since the page and its state no longer exist.
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }, 60000));
  // Gives a late save dialog the chance to turn up before the check that there was none.
  fixtures::pumpEvents(50);
  EXPECT_TRUE(rig.savedNames.isEmpty()) << "a page that was left offers no save dialog";

  // Left while its save dialog is open: the save still completes from the built archive,
  // which goes only afterwards.
  rig.open();
  const QString target = rig.outside + QStringLiteral("/left.kolvanebackup");
  rig.savePaths.push_back(target);
  rig.onSaveDialog = [&] { delete rig.screen.data(); };
  // A bare click instead of press(), which would ask the deleted page whether it is still busy.
  rig.screen->exportButton()->click();
  ASSERT_TRUE(waitUntil([&] { return QFileInfo(target).isFile(); }, 60000));
  EXPECT_EQ(fixtures::readBytes(target).left(12), QByteArray("KOLVANEBK01\n"));
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }));
}

TEST(LibraryBackupScreen, SpaceIsCheckedOnTheLibraryVolumeAndOnTheDestination) {
  struct Case {
    qint64 required;
    std::optional<qint64> available;
    std::optional<std::pair<qint64, qint64>> refused;  // need, available
  };
  // First row: 5 % of 94371840 is 4718592, less than the 16 MiB minimum, so 94371840 + 16777216 =
  // 111149056 is needed. Second and third: 5 % of 1048576000 is 52428800, which exceeds the
  // minimum and gives 1101004800; one byte less is refused and exactly that much is accepted.
  const Case cases[] = {
      {94371840, 104857600, std::pair<qint64, qint64>{111149056, 104857600}},  // 16 MiB minimum margin
      {1048576000, 1101004799, std::pair<qint64, qint64>{1101004800, 1101004799}},  // 5 % margin
      {1048576000, 1101004800, std::nullopt},
      {1048576000, std::nullopt, std::nullopt},  // the host does not say: no check
  };
  for (const Case &c : cases) {
    // A return without an exception is right only where no refusal is expected, and an exception
    // only where one is; its two numbers feed the message the user sees, so both are compared.
    try {
      LibraryBackupState::checkSpace(c.required, c.available);
      EXPECT_FALSE(c.refused) << c.required;
    } catch (const InsufficientSpace &e) {
      ASSERT_TRUE(c.refused) << c.required;
      EXPECT_EQ(e.required, c.refused->first);
      EXPECT_EQ(e.available, c.refused->second);
    }
  }
  // Units are binary: 111149056 / 1048576 = 106.0.
  EXPECT_EQ(LibraryBackupState::sizeText(111149056), QStringLiteral("106.0 MB"));
  // A plain copy to the destination needs the archive's size and a small fixed slack.
  const Case destinationCases[] = {
      {482345, 1048576, std::nullopt},  // 0.46 MB onto a volume with 1 MiB free
      {482345, 482345 + LibraryBackupState::kDestinationSlack, std::nullopt},
      {482345, 482344 + LibraryBackupState::kDestinationSlack,
       std::pair<qint64, qint64>{482345 + LibraryBackupState::kDestinationSlack, 482344 + LibraryBackupState::kDestinationSlack}},
      {1048576000, 1048576000 + LibraryBackupState::kDestinationSlack, std::nullopt},  // no 5 % margin
  };
  // The second and third rows differ by one byte of free space, which pins the limit: size plus
  // slack is accepted, one byte less is refused. The first row also caps the slack at 1048576 -
  // 482345 = 566231 bytes.
  for (const Case &c : destinationCases) {
    try {
      LibraryBackupState::checkDestinationSpace(c.required, c.available);
      EXPECT_FALSE(c.refused) << c.required;
    } catch (const InsufficientSpace &e) {
      ASSERT_TRUE(c.refused) << c.required;
      EXPECT_EQ(e.required, c.refused->first);
      EXPECT_EQ(e.available, c.refused->second);
    }
  }

  BackupRig rig;
  rig.freeBytes = 104857600;  // the small library's estimate plus the margin does not fit ...
  // The file alone is 94 MiB, and the 16 MiB minimum margin brings the need to at least 110 MiB,
  // above the 100 MiB free. That is why the message below is expected to start its figure with a
  // 1; the exact figure depends on the rest of the library.
  fixtures::writeBytes(rig.root + QStringLiteral("/pack_videos/big.mp4"), QByteArray(94 << 20, 'z'));
  rig.open();
  rig.press(rig.screen->exportButton());
  EXPECT_TRUE(rig.error().startsWith(QStringLiteral("空间不足：预计需要 1"))) << rig.error().toStdString();
  EXPECT_TRUE(rig.error().endsWith(QStringLiteral("MB，当前可用 100.0 MB。请先腾出空间。"))) << rig.error().toStdString();
  EXPECT_EQ(rig.status(), QStringLiteral("<none>")) << "a failed export is no longer under way";
  EXPECT_TRUE(workFolders(rig.root).isEmpty()) << "nothing is built";
  EXPECT_TRUE(rig.savedNames.isEmpty());

  // ... then it fits. Saved on another volume it is copied, so that volume must have room.
  rig.freeBytes = qint64(1) << 40;
  // Rounds to the 0.0 MB expected in the message below.
  rig.destinationBytes = 1000;
  QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kolvane-backup-test-XXXXXX"));
  struct stat here {}, there {};
  // Comparing device numbers tells whether the two folders are on different volumes. On the same
  // one the archive would simply be moved and the destination check never reached, so the rest is
  // skipped.
  if (!elsewhere.isValid() || ::stat(QFile::encodeName(rig.root).constData(), &here) != 0 ||
      ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second volume for the destination check";
  }
  const QString target = elsewhere.filePath(QStringLiteral("full.kolvanebackup"));
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());
  EXPECT_TRUE(rig.error().startsWith(QStringLiteral("空间不足："))) << rig.error().toStdString();
  EXPECT_TRUE(rig.error().contains(QStringLiteral("当前可用 0.0 MB"))) << rig.error().toStdString();
  EXPECT_FALSE(QFileInfo::exists(target));
  // A refused destination does not cost the user the finished archive: it stays, and the button
  // offers to save it.
  ASSERT_TRUE(rig.state()->exported());
  const QString built = *rig.state()->exported();
  EXPECT_TRUE(QFileInfo(built).isFile());
  EXPECT_EQ(rig.screen->exportButton()->text(), kSaveBuiltLabel);

  // With room there, the same archive is copied.
  const QByteArray builtBytes = fixtures::readBytes(built);
  // Unknown room means no check, so the copy goes ahead. Equal bytes in the target show that it is
  // the archive built earlier.
  rig.destinationBytes.reset();
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());
  EXPECT_EQ(rig.status(), kBackupSaved);
  EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
  EXPECT_EQ(fixtures::readBytes(target), builtBytes);
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); }));
}

// A small archive is saved onto another volume with 1 MiB free.
TEST(LibraryBackupScreen, ASmallArchiveIsSavedWhereLittleRoomIsLeft) {
  BackupRig rig;
  // 1 MiB would fail the export check with its 16 MiB minimum margin; a plain copy must be held
  // only to the small slack. freeBytes stays unset, so the library volume is not checked at all.
  rig.destinationBytes = qint64(1) << 20;
  QTemporaryDir elsewhere(QStringLiteral("/dev/shm/kolvane-backup-test-XXXXXX"));
  struct stat here {}, there {};
  if (!elsewhere.isValid() || ::stat(QFile::encodeName(rig.root).constData(), &here) != 0 ||
      ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second volume for the destination check";
  }
  rig.open();
  const QString target = elsewhere.filePath(QStringLiteral("small.kolvanebackup"));
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());
  EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
  EXPECT_EQ(rig.status(), kBackupSaved);
  EXPECT_EQ(fixtures::readBytes(target).left(12), QByteArray("KOLVANEBK01\n"));
}

// Failures that have nothing to do with space say what they are about; a status that
// said the work was under way goes with them.
TEST(LibraryBackupScreen, FailuresThatAreNotAboutSpaceSayWhatHappened) {
  BackupRig rig;
  rig.open();
  // Opening a pipe for reading blocks until someone writes to it. The page has to refuse it
  // instead of hanging, and press() would time out if it did not.
  const fixtures::Fifo fifo(rig.dir.filePath(QStringLiteral("pipe.kolvanebackup")));
  const QString folder = rig.dir.filePath(QStringLiteral("folder.kolvanebackup"));
  QDir().mkpath(folder);
  for (const QString &archive : {fifo.path(), folder}) {
    SCOPED_TRACE(archive.toStdString());
    rig.prompts->archives.push_back(archive);
    rig.press(rig.screen->chooseButton());
    EXPECT_EQ(rig.error(), QStringLiteral("不是Kolvane备份文件"));
    EXPECT_EQ(rig.status(), QStringLiteral("<none>"));
    EXPECT_FALSE(rig.state()->preview());
  }

  struct Case {
    QString target;
    QString error;
  };
  // The first name has 300 characters plus the suffix, beyond the usual limit of 255 bytes for a
  // file name. The second target lies in a folder that was never made, and the message must name
  // that folder, not the file.
  std::vector<Case> cases = {
      {rig.outside + QStringLiteral("/") + QString(300, QLatin1Char('a')) + QStringLiteral(".kolvanebackup"),
       kBackupFailurePrefix + QStringLiteral("文件名或路径过长；请换一个较短的名称或位置。")},
      {rig.outside + QStringLiteral("/gone/x.kolvanebackup"),
       kBackupFailurePrefix + QStringLiteral("找不到文件夹“") + rig.outside + QStringLiteral("/gone”。")},
  };
  // Even root may not make files in /sys: a folder that refuses access.
  if (::mkdir("/sys/kolvane-test", 0755) == 0) {
    ::rmdir("/sys/kolvane-test");
  } else if (errno == EACCES) {
    // Added only where the attempt above failed with EACCES. Where /sys is mounted read-only the
    // error is a different one, and this text would not apply.
    cases.push_back({QStringLiteral("/sys/x.kolvanebackup"),
                     kBackupFailurePrefix + QStringLiteral("没有权限访问文件夹“/sys”；请换一个位置或检查权限。")});
  }
  // Only the first round builds an archive; the later ones try to save that same one, so each
  // failure must leave it in place.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target.toStdString());
    rig.savePaths.push_back(c.target);
    rig.press(rig.screen->exportButton());
    EXPECT_EQ(rig.error(), c.error);
    EXPECT_EQ(rig.status(), kBackupBuilt) << "built, and still waiting for a place";
    EXPECT_FALSE(QFileInfo::exists(c.target));
    EXPECT_EQ(rig.screen->exportButton()->text(), kSaveBuiltLabel);
  }
}

// Read-only folders are named as such: a read-only volume chosen for the save, and a
// library whose folder became read-only for the restore. Runs in a private mount namespace.
TEST(LibraryBackupScreen, ReadOnlyFoldersAreNamedAsSuch) {
  const char *const variable = "KOLVANE_TEST_READ_ONLY_VOLUME";
  const QString readOnly = qEnvironmentVariable(variable);
  // The test runs twice. Without the variable it starts itself again inside a private mount
  // namespace and returns; in that second run the variable holds the path of the read-only volume
  // and the checks below take place.
  if (readOnly.isEmpty()) {
    return fixtures::rerunWithPrivateMount(variable, QStringLiteral("mount -t tmpfs -o size=1m,ro kolvane-test \"$0\""));
  }
  const auto readOnlyText = [](const QString &folder) {
    return kBackupFailurePrefix + QStringLiteral("文件夹“") + folder + QStringLiteral("”是只读的，无法写入；请换一个位置。");
  };
  BackupRig rig;
  const QString archive = rig.otherArchive("o");
  // If the page asked for the room first, it would report a lack of space here in place of the
  // read-only folder.
  rig.destinationBytes = 0;  // what a full volume reports; a read-only one is not asked
  rig.open();
  const QString target = readOnly + QStringLiteral("/x.kolvanebackup");
  rig.savePaths.push_back(target);
  rig.press(rig.screen->exportButton());
  EXPECT_EQ(rig.error(), readOnlyText(readOnly));
  EXPECT_EQ(rig.status(), kBackupBuilt);

  rig.prompts->archives.push_back(archive);
  rig.press(rig.screen->chooseButton());
  ASSERT_TRUE(rig.state()->preview()) << rig.error().toStdString();
  const QString folder = rig.dir.path();
  const auto mount = [](const QStringList &arguments) { return QProcess::execute(QStringLiteral("mount"), arguments); };
  // Only a mount point can be remounted read-only, so the folder is first bound onto itself. This
  // happens after the preview, so that the restore, not the check of the archive, is what meets
  // the read-only folder.
  ASSERT_EQ(mount({QStringLiteral("--bind"), folder, folder}), 0);
  ASSERT_EQ(mount({QStringLiteral("-o"), QStringLiteral("remount,ro,bind"), folder}), 0);
  const auto before = fixtures::listing(rig.root);
  rig.prompts->confirms.push_back(true);
  rig.press(rig.screen->restoreButton());
  EXPECT_EQ(rig.error(), readOnlyText(folder));
  EXPECT_EQ(rig.status(), QStringLiteral("<none>")) << "the restore is no longer under way";
  // A restore that cannot write must leave the library exactly as it was.
  EXPECT_EQ(fixtures::listing(rig.root), before);
  // Makes the folder writable again, so the temporary directory can be removed when the rig goes.
  EXPECT_EQ(QProcess::execute(QStringLiteral("umount"), {folder}), 0);
}

// A restore rolled back after the library was moved aside keeps its merged copy beside
// the library; the page says where it is and how large.
TEST(LibraryBackupScreen, AMergedCopyKeptBesideTheLibraryIsShown) {
  BackupRig rig;
  const QString archive = rig.otherArchive("k");
  {
    LibraryBackupService service(rig.root);
    // Throws at the step named here to cut the restore short at a fixed point. The surrounding
    // block ends this service before the page opens its own on the same library.
    service.setStepHook([](const QString &step) {
      if (step == QLatin1String("restore.stageMoved")) throw std::runtime_error("killed");
    });
    EXPECT_THROW(runTask(service.restore(archive)), std::runtime_error);
  }
  const QStringList stages = QDir(rig.dir.path()).entryList({QStringLiteral("*.stage")}, QDir::Dirs | QDir::Hidden);
  ASSERT_EQ(stages.size(), 1);
  const QString stage = rig.dir.filePath(stages[0]);
  rig.open();
  const QString line = QStringLiteral("上次恢复未完成，已还原原练习库；合并后的副本保留在本机：") + stage + QStringLiteral("（") +
                       LibraryBackupState::sizeText(treeBytes(stage)) + QStringLiteral("）");
  EXPECT_EQ(rig.state()->keptCopyLines(), QStringList{line});
  EXPECT_TRUE(rig.screen->keptCopiesLabel()->isVisibleTo(rig.screen));
  // Zero width spaces are taken out before comparing, so the label may hold break points inside
  // the long path.
  EXPECT_EQ(QString(rig.screen->keptCopiesLabel()->accessibleName()).remove(QChar(0x200B)), line);

  // Gone once the user removed it.
  deleteTree(stage);
  // A fresh page has to find out the state of the disk again, which shows that the line follows
  // the folder and is not remembered.
  rig.navigator->pop();
  rig.open();
  EXPECT_TRUE(rig.state()->keptCopyLines().isEmpty());
  EXPECT_FALSE(rig.screen->keptCopiesLabel()->isVisibleTo(rig.screen));
}

TEST(LibraryBackupScreen, ARestoreMergesAfterConfirmationAndEveryPageShowsTheMergedLibrary) {
  BackupRig rig;
  const QString archive = rig.otherArchive("n");
  rig.open();
  // Leaves an unsaved archive on purpose, to see further down that a successful restore disposes
  // of it.
  rig.press(rig.screen->exportButton());  // built, save cancelled
  ASSERT_TRUE(rig.state()->exported());

  // A cancelled open dialog leaves no preview and no status.
  rig.press(rig.screen->chooseButton());
  EXPECT_FALSE(rig.state()->preview());
  EXPECT_FALSE(rig.state()->status());

  rig.prompts->archives.push_back(archive);
  rig.press(rig.screen->chooseButton());
  ASSERT_TRUE(rig.state()->preview()) << rig.error().toStdString();
  EXPECT_EQ(rig.screen->previewTexts().value(0), QStringLiteral("备份内：2 条素材，1 条录像，0.0 MB"));
  EXPECT_EQ(rig.screen->previewTexts().value(1), QStringLiteral("新增：2 条素材，1 条录像；0 个文件可复用"));
  // The texts at 0 to 2 are always about the archive's contents; a remark would be a fourth one,
  // at index 3.
  EXPECT_EQ(rig.screen->previewTexts().size(), 3) << "no remark when something new can be restored";
  ASSERT_TRUE(rig.screen->restoreButton()->isEnabled());

  // Closing the confirmation changes nothing.
  rig.press(rig.screen->restoreButton());
  EXPECT_EQ(rig.prompts->questions.value(0),
            QStringLiteral("将新增 2 条素材、1 条录像。已有记录保留当前修改，并在本机保留恢复前副本。"));
  EXPECT_TRUE(rig.state()->preview());
  // Nothing was queued in confirms, so the question was declined: the preview stays for another
  // try and the library keeps its two packs.
  EXPECT_EQ(rig.packs.packs().size(), 2);

  rig.prompts->confirms.push_back(true);
  rig.press(rig.screen->restoreButton());
  EXPECT_EQ(rig.status(), kBackupRestored);
  EXPECT_EQ(rig.error(), QStringLiteral("<none>"));
  EXPECT_FALSE(rig.state()->preview());
  EXPECT_FALSE(rig.state()->chosen());
  EXPECT_EQ(rig.screen->exportButton()->text(), kExportLabel);
  EXPECT_TRUE(waitUntil([&] { return workFolders(rig.root).isEmpty(); })) << "the unsaved archive goes after a restore";
  // The rig's two packs and the two from the archive. The repository shared with the home page
  // already knows them, without the application being started again.
  EXPECT_EQ(rig.packs.packs().size(), 4);

  rig.navigator->pop();
  EXPECT_TRUE(waitUntil([&] { return rig.home->tiles().size() == 4; }));
  QStringList ids;
  for (PackTile *tile : rig.home->tiles()) ids << tile->pack().id();
  // Sorted first, because this test is about which packs are shown and not about their order.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{"pack_h1", "pack_h2", "pack_n1", "pack_n2"}));
}

TEST(LibraryBackupScreen, ThePagesOwnOpenDialogChoosesTheArchive) {
  BackupRig rig;
  const QString archive = rig.otherArchive("d");
  // Without prompts the page falls back to its own file dialog, which the answers below operate.
  rig.prompts = nullptr;
  rig.open();
  {
    fixtures::FileDialogAnswer cancel(std::nullopt);
    rig.screen->chooseButton()->click();
    // Waiting for the answer as well as for the page to be idle proves that a dialog really
    // appeared; an idle page alone could also mean that the click did nothing.
    ASSERT_TRUE(waitUntil([&] { return cancel.answered() && !rig.state()->isBusy(); }, 20000));
    EXPECT_EQ(cancel.title(), QStringLiteral("选择 Kolvane 备份"));
  }
  EXPECT_FALSE(rig.state()->preview());
  EXPECT_FALSE(rig.state()->status());

  fixtures::FileDialogAnswer choose(archive);
  rig.screen->chooseButton()->click();
  ASSERT_TRUE(waitUntil([&] { return rig.state()->preview().has_value(); }, 20000)) << rig.error().toStdString();
  EXPECT_EQ(rig.screen->previewTexts().value(0), QStringLiteral("备份内：2 条素材，1 条录像，0.0 MB"));
}

TEST(LibraryBackupScreen, PreviewsThatOfferNoRestore) {
  BackupRig rig;
  const QString own = rig.dir.filePath(QStringLiteral("own.kolvanebackup"));
  runTask(LibraryBackupService(rig.root).exportTo(own));
  // Same paths as this library's files with other contents.
  const QString clash = rig.otherArchive("h", 500);
  const QString corrupt = rig.dir.filePath(QStringLiteral("corrupt.kolvanebackup"));
  fixtures::writeBytes(corrupt, "not an archive at all");
  // Taken after the archives are made, so any difference at the end comes from the page's own
  // checks.
  const auto before = fixtures::listing(rig.root);
  rig.open();

  struct Case {
    QString archive;
    QString remark;  // empty: no preview, error instead
    QString error;
  };
  // The unreadable archive comes last, after two that gave a preview, so its round also shows that
  // a failed check clears the preview of the one before.
  const Case cases[] = {
      {own, QStringLiteral("当前练习库已包含这份备份，无需重复恢复。"), {}},
      {clash, QStringLiteral("发现同名但内容不同的文件，不能直接合并；当前库未修改。"), {}},
      {corrupt, {}, QStringLiteral("不是Kolvane备份文件")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.archive.toStdString());
    rig.prompts->archives.push_back(c.archive);
    rig.press(rig.screen->chooseButton());
    if (c.remark.isEmpty()) {
      EXPECT_FALSE(rig.state()->preview());
      EXPECT_EQ(rig.error(), c.error);
      EXPECT_EQ(rig.status(), QStringLiteral("<none>")) << "the check is over";
      EXPECT_TRUE(rig.screen->previewBlock()->isHidden());
    } else {
      ASSERT_TRUE(rig.state()->preview()) << rig.error().toStdString();
      // Index 3 holds the remark, after the three lines describing the contents.
      EXPECT_EQ(rig.screen->previewTexts().value(3), c.remark);
      EXPECT_FALSE(rig.screen->restoreButton()->isEnabled());
      rig.screen->restoreButton()->click();  // refused at once, no dialog
      EXPECT_TRUE(rig.prompts->questions.isEmpty());
    }
  }
  EXPECT_EQ(fixtures::listing(rig.root), before);
}

TEST(LibraryBackupScreen, ARestoreWhoseReloadFailsSaysSoAndKeepsTheListShown) {
  BackupRig rig;
  const QString archive = rig.otherArchive("r");
  // The co_return that is never reached makes the lambda a coroutine. The exception is therefore
  // stored in the task and surfaces when the page awaits it, as with a real reload, and is not
  // thrown by the call itself.
  rig.reload = []() -> QCoro::Task<void> {
    throw std::runtime_error("index unreadable");
    co_return;
  };
  rig.open();
  rig.prompts->archives.push_back(archive);
  rig.press(rig.screen->chooseButton());
  rig.prompts->confirms.push_back(true);
  rig.press(rig.screen->restoreButton());
  // Status and error are both set: the merge itself succeeded, and only the refresh after it
  // failed.
  EXPECT_EQ(rig.status(), kBackupRestored);
  EXPECT_EQ(rig.error(), kBackupReloadFailed);
  EXPECT_FALSE(rig.state()->preview()) << "the archive was merged; offering it again would be wrong";
  // The merged library is on disk; the pages keep the list they had, never an empty one.
  EXPECT_EQ(fixtures::idsOf(fixtures::readIndex(rig.root, "packs_index.json")).size(), 4u);
  // The disk has four packs, the repository still its old two, because the reload that would have
  // brought them together threw.
  EXPECT_EQ(rig.packs.packs().size(), 2);
}

