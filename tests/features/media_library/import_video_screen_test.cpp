#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "features/media_library/import_video_screen.h"
#include "features/media_library/library_screen_fixture.h"

using fixtures::waitUntil;

namespace {

struct ImportRig : fixtures::LibraryRig {
  ImportVideoScreen *screen = nullptr;
  QWidget *home = new QWidget;

  // Home goes underneath so that leaving the import page has somewhere to land. The flag decides
  // how a successful save ends: with a practice factory the new page takes this one's place,
  // without one the page just closes.
  ImportVideoScreen *open(bool withPractice) {
    fixtures::runTask(packs.load());
    ImportVideoDeps deps;
    deps.packs = &packs;
    deps.picker = picker;
    if (withPractice) {
      deps.practice = [](QString id, bool resume) {
        auto *page = new QWidget;
        page->setObjectName(QStringLiteral("practice:") + id + (resume ? QStringLiteral(":resume") : QString()));
        return page;
      };
    }
    navigator->push(home);
    screen = new ImportVideoScreen(std::move(deps));
    navigator->push(screen);
    host.show();
    return screen;
  }
  // A Failure makes the picker throw, nullopt cancels, and a string is the chosen path. Call open
  // first: isVisible, which selects the button here, is false until the host is shown.
  void pick(std::variant<std::optional<QString>, fixtures::QueuePicker::Failure> answer) {
    picker->answers.push_back(answer);
    QPushButton *button = screen->pickButton()->isVisible() ? screen->pickButton() : screen->repickButton();
    button->click();
    // An empty queue only shows that the picker took the answer; the event pass after it lets
    // pending work on the page run.
    ASSERT_TRUE(waitUntil([&] { return picker->answers.empty(); }));
    QCoreApplication::processEvents();
  }
  QString error() const { return screen->errorLabel()->isVisible() ? screen->errorLabel()->accessibleName() : QString(); }
};

}  // namespace

TEST(ImportVideoScreen, PickFillsTheNameOnceAndCancelKeepsThePick) {
  ImportRig rig;
  rig.open(false);
  EXPECT_TRUE(rig.screen->pickButton()->isVisible());
  EXPECT_FALSE(rig.screen->saveButton()->isVisible());
  EXPECT_FALSE(rig.screen->nameField()->isVisible());

  rig.pick(fixtures::QueuePicker::Failure{});
  EXPECT_EQ(rig.error(), QStringLiteral("无法选择视频，请重试。"));
  // An empty path is not a cancel: it has its own error, while nullopt below leaves none.
  rig.pick(std::optional<QString>(QString()));
  EXPECT_EQ(rig.error(), QStringLiteral("无法读取所选文件路径（请重试或换一个文件）"));
  EXPECT_FALSE(rig.screen->saveButton()->isVisible());

  const QString first = rig.sourceVideo(QStringLiteral("练习 01.mp4"));
  rig.pick(first);
  EXPECT_EQ(rig.error(), QString());
  EXPECT_EQ(rig.screen->nameField()->text(), QStringLiteral("练习 01"));
  EXPECT_EQ(rig.screen->pickedLabel()->accessibleName(), QStringLiteral("已选：练习 01.mp4"));
  EXPECT_TRUE(rig.screen->repickButton()->isVisible());
  EXPECT_TRUE(rig.screen->saveButton()->isVisible());
  EXPECT_EQ(rig.picker->titles.back(), QStringLiteral("选择想跟着练的舞蹈视频"));

  // A second pick keeps the name in the field; a complete base name keeps inner dots.
  rig.pick(rig.sourceVideo(QStringLiteral("take.two.mov")));
  EXPECT_EQ(rig.screen->nameField()->text(), QStringLiteral("练习 01"));
  rig.screen->nameField()->clear();
  // Calling clear does not emit textEdited, so the state gets its name directly. Two spaces count
  // as blank, which is why the next pick fills in take.two.
  rig.screen->state()->setName(QStringLiteral("  "));
  rig.pick(rig.sourceVideo(QStringLiteral("take.two.mov")));
  EXPECT_EQ(rig.screen->nameField()->text(), QStringLiteral("take.two"));

  // Cancel keeps the pick and the name; only an error line goes away.
  rig.pick(fixtures::QueuePicker::Failure{});
  ASSERT_FALSE(rig.error().isEmpty());
  rig.pick(std::nullopt);
  EXPECT_EQ(rig.error(), QString());
  EXPECT_EQ(rig.screen->state()->pickedPath(), rig.dir.filePath(QStringLiteral("src/take.two.mov")));
  EXPECT_EQ(rig.screen->nameField()->text(), QStringLiteral("take.two"));
}

TEST(ImportVideoScreen, BusyWhileImportingThenPracticeReplacesThePage) {
  ImportRig rig;
  rig.open(true);
  rig.pick(rig.sourceVideo(QStringLiteral("dance.mp4")));
  rig.screen->nameField()->setText(QStringLiteral("我的舞"));
  // setText emits textChanged but not textEdited, so the signal is sent by hand to stand for
  // typing.
  emit rig.screen->nameField()->textEdited(QStringLiteral("我的舞"));
  rig.covers->held = true;  // the import waits at its cover
  rig.screen->saveButton()->click();
  // The count rises on entry to generate, before its wait, so the import is now inside the cover
  // step and stays there.
  ASSERT_TRUE(waitUntil([&] { return rig.covers->generated == 1; }));
  EXPECT_TRUE(rig.screen->state()->isBusy());
  EXPECT_FALSE(rig.screen->backButton()->isEnabled());
  EXPECT_FALSE(rig.screen->repickButton()->isEnabled());
  EXPECT_FALSE(rig.screen->nameField()->isEnabled());
  EXPECT_FALSE(rig.screen->saveButton()->isEnabled());
  EXPECT_TRUE(rig.screen->showsSpinner());
  // Qt ignores click on a disabled button, so the page must still be on top.
  rig.screen->backButton()->click();
  EXPECT_EQ(rig.navigator->top(), rig.screen);

  rig.covers->held = false;
  ASSERT_TRUE(waitUntil([&] { return rig.navigator->top() != rig.screen; }));
  ASSERT_EQ(rig.packs.packs().size(), 1);
  const DancePack pack = rig.packs.packs()[0];
  EXPECT_EQ(pack.title(), QStringLiteral("我的舞"));
  // No ":resume" suffix: practice was opened with resume false.
  EXPECT_EQ(rig.navigator->top()->objectName(), QStringLiteral("practice:") + pack.id());
  // Back from practice reaches the home page.
  EXPECT_EQ(rig.navigator->depth(), 2);
  rig.navigator->pop();
  EXPECT_EQ(rig.navigator->top(), rig.home);
}

TEST(ImportVideoScreen, FailedImportKeepsThePickAndTheName) {
  ImportRig rig;
  rig.open(false);
  const QString source = rig.sourceVideo(QStringLiteral("clip.mp4"));
  rig.pick(source);
  rig.screen->nameField()->setText(QStringLiteral("自己起的名"));
  emit rig.screen->nameField()->textEdited(QStringLiteral("自己起的名"));
  // Removed after the pick succeeded, so the failure comes from the import itself.
  QFile::remove(source);
  rig.screen->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !rig.error().isEmpty(); }));
  EXPECT_EQ(rig.error(), QStringLiteral("添加失败，请检查视频文件后重试。"));
  EXPECT_FALSE(rig.screen->state()->isBusy());
  EXPECT_TRUE(rig.screen->saveButton()->isEnabled());
  EXPECT_FALSE(rig.screen->showsSpinner());
  EXPECT_EQ(rig.screen->state()->pickedPath(), source);
  EXPECT_EQ(rig.screen->nameField()->text(), QStringLiteral("自己起的名"));
  EXPECT_TRUE(rig.packs.packs().isEmpty());
  EXPECT_EQ(rig.navigator->top(), rig.screen);

  // Pressing again once the file is back works; without a practice page the page closes.
  rig.sourceVideo(QStringLiteral("clip.mp4"));
  // No second pick is made: the same path was written again, and the state still holds it.
  rig.screen->saveButton()->click();
  ASSERT_TRUE(waitUntil([&] { return rig.navigator->top() == rig.home; }));
  EXPECT_EQ(rig.packs.packs().size(), 1);
}
