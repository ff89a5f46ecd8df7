// A card's cover request that is still running when the user deletes or renames
// the pack must neither bring the pack back nor undo the rename.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QLineEdit>
#include <QToolButton>

#include "features/media_library/library_screen_fixture.h"
#include "features/media_library/media_library_screen.h"
#include "features/media_library/pack_tile.h"

using fixtures::waitUntil;

namespace {

struct RaceRig : fixtures::LibraryRig {
  MediaLibraryScreen *screen = nullptr;
  DancePack pack{DancePack::Fields{}};

  // A pack without a cover on an open home page whose cover request is held.
  void start() {
    fixtures::runTask(packs.load());
    covers->held = true;
    DancePack::Fields f;
    f.id = QStringLiteral("pack_1");
    f.title = QStringLiteral("原名");
    f.videoPath = sourceVideo(QStringLiteral("a.mp4"));
    pack = DancePack(f);
    fixtures::runTask(packs.upsert(pack));
    MediaLibraryDeps deps;
    deps.packs = &packs;
    deps.takes = &takes;
    deps.picker = picker;
    screen = new MediaLibraryScreen(std::move(deps));
    navigator->push(screen);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return covers->generated == 1; }));
    ASSERT_TRUE(screen->state()->isRequestingCover(pack.id()));
  }

  void manage(const QString &row) {
    ASSERT_EQ(screen->tiles().size(), 1);
    screen->tiles()[0]->manageButton()->click();
    ASSERT_TRUE(clickOverlay(row));
  }

  QStringList coverFiles() const {
    QStringList files;
    QDirIterator it(root + QStringLiteral("/pack_covers"), QDir::Files);
    while (it.hasNext()) files << it.next();
    return files;
  }
};

}  // namespace

TEST(CoverRace, DeletedPackStaysDeletedAndItsLateCoverIsDropped) {
  RaceRig rig;
  rig.start();
  rig.manage(QStringLiteral("删除"));
  ASSERT_TRUE(rig.clickOverlay(QStringLiteral("删除")));
  // The list drops the pack at once; the screen follows when the index has been written.
  ASSERT_TRUE(waitUntil([&] { return rig.screen->bodyName() == QStringLiteral("empty"); }));
  ASSERT_TRUE(rig.screen->state()->isRequestingCover(rig.pack.id()));

  rig.covers->held = false;
  ASSERT_TRUE(waitUntil([&] { return !rig.screen->state()->isRequestingCover(rig.pack.id()); }));
  fixtures::pumpEvents(50);
  EXPECT_FALSE(rig.packs.byId(rig.pack.id()).has_value());
  EXPECT_EQ(rig.screen->bodyName(), QStringLiteral("empty"));
  EXPECT_TRUE(rig.coverFiles().isEmpty()) << rig.coverFiles().join(' ').toStdString();
  // And on disk.
  LocalPackRepository reread(rig.covers, rig.root);
  fixtures::runTask(reread.load());
  EXPECT_TRUE(reread.packs().isEmpty());
}

TEST(CoverRace, RenameDuringTheRequestSurvivesAndTheCoverStillArrives) {
  RaceRig rig;
  rig.start();
  rig.manage(QStringLiteral("重命名"));
  QLineEdit *field = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (field = rig.overlayChild<QLineEdit>(QStringLiteral("rename-field"))) != nullptr; }));
  field->setText(QStringLiteral("新名"));
  ASSERT_TRUE(rig.clickOverlay(QStringLiteral("保存")));
  ASSERT_TRUE(waitUntil([&] { return rig.packs.byId(rig.pack.id())->title() == QStringLiteral("新名"); }));

  rig.covers->held = false;
  // The request ends once the cover is in the index on disk.
  ASSERT_TRUE(waitUntil([&] { return !rig.screen->state()->isRequestingCover(rig.pack.id()); }));
  ASSERT_TRUE(rig.packs.byId(rig.pack.id())->coverPath().has_value());
  fixtures::pumpEvents(50);
  const DancePack now = *rig.packs.byId(rig.pack.id());
  EXPECT_EQ(now.title(), QStringLiteral("新名"));
  EXPECT_EQ(now.videoPath(), rig.pack.videoPath());
  EXPECT_EQ(rig.packs.packs().size(), 1);
  ASSERT_TRUE(waitUntil([&] { return rig.screen->tiles()[0]->showsCoverImage(); }));
  LocalPackRepository reread(rig.covers, rig.root);
  fixtures::runTask(reread.load());
  ASSERT_EQ(reread.packs().size(), 1);
  EXPECT_EQ(reread.packs()[0].title(), QStringLiteral("新名"));
  EXPECT_EQ(reread.packs()[0].coverPath(), now.coverPath());
}
