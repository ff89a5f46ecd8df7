// The page's comparison widgets: the ghost drawn over the reference, the comparison bar,
// the angles strip and the zoomable reference.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "core/records/pack_angle.h"
#include "features/playback/player_view.h"
#include "features/practice_screen/compare/practice_comparison_widgets.h"
#include "features/practice_screen/ghost/ghost_layer.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "practice_screen_fixture.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/video_frame_widget.h"

using namespace std::chrono_literals;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Adds an opened practice page to the common rig, so that tests can reach its state and its stage.
struct PiecesRig : fixtures::PracticeRig {
  // A guarded pointer, because the page is handed to the navigator and may be destroyed there
  // first. It is then null, and the delete in the destructor does nothing.
  QPointer<PracticeScreen> page;

  // The page has to go while the library of the base rig still exists, and only afterwards can the
  // wait cover the writes the page may have started. The base members are destroyed after this
  // body.
  ~PiecesRig() {
    delete page.data();
    library.packs.waitForPendingWrites(std::chrono::seconds(10));
  }

  // An empty widget is pushed first so that the page is not the bottom entry of the navigator. The
  // body is built asynchronously, so the page is returned only once it reports "normal". A failed
  // wait is recorded with `EXPECT` because `ASSERT` cannot be used in a function that returns a
  // value.
  PracticeScreen *open(const DancePack &pack) {
    PracticeScreenDependencies deps = baseDependencies();
    page = new PracticeScreen(pack.id(), false, std::move(deps));
    library.navigator->push(new QWidget);
    library.navigator->push(page);
    library.host.resize(1000, 800);
    library.host.show();
    EXPECT_TRUE(waitUntil([&] { return page->bodyName() == QStringLiteral("normal"); }));
    return page;
  }

  PracticeScreenState &state() { return *page->state(); }
  PracticeStage &stage() { return *page->stage(); }

  // A single colour throughout, so one pixel of a grabbed picture is enough to tell how two frames
  // were mixed.
  static QImage solid(QColor colour) {
    QImage image(320, 180, QImage::Format_RGB32);
    image.fill(colour);
    return image;
  }
};

TEST(GhostLayer, IsDrawnTranslucentOverTheReferenceAndNotInCompareMode) {
  PiecesRig rig;
  const QString recording = rig.library.sourceVideo(QStringLiteral("recording.mp4"));
  // The stored follow recording gives the ghost something to play.
  rig.open(rig.store(rig.import(), {.lastFollowRecordingPath = recording}));
  runTask(rig.state().toggleGhost());
  ASSERT_TRUE(rig.state().ghostOn());
  auto *layer = rig.page->findChild<GhostLayer *>();
  ASSERT_TRUE(layer);
  ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && layer->view(); }));
  EXPECT_EQ(layer->badge()->text(), QStringLiteral("实验叠影 · 1.0×"));

  auto *reference = qobject_cast<VideoFrameWidget *>(rig.stage().referenceView()->contentWidget());
  auto *ghost = qobject_cast<VideoFrameWidget *>(layer->view()->contentWidget());
  ASSERT_TRUE(reference && ghost);
  reference->setFrame(PiecesRig::solid(Qt::red));
  ghost->setFrame(PiecesRig::solid(Qt::blue));
  // After the reference repaints a new frame, the ghost still lies over it.
  reference->setFrame(PiecesRig::solid(Qt::red));
  // The centre pixel is checked as a blend: blue at opacity k over red gives blue k and red 1 - k.
  // A ghost hidden under the new frame would give a blue of 0, and an opaque one a red of 0.
  const QImage shot = rig.stage().frame()->grab().toImage();
  const QColor middle = shot.pixelColor(shot.rect().center());
  EXPECT_NEAR(middle.blueF(), GhostLayer::kOpacity, 0.05) << middle.name().toStdString();
  EXPECT_NEAR(middle.redF(), 1 - GhostLayer::kOpacity, 0.05) << middle.name().toStdString();

  EXPECT_FALSE(ghost->isVisible()) << "the reference's view paints both pictures";

  // Switching the mode takes the overlay off the reference but leaves the player alone, so going
  // back to solo shows the ghost again without another toggle.
  runTask(rig.state().setMode(PracticeMode::compare));
  EXPECT_FALSE(layer->isVisible());
  EXPECT_FALSE(reference->hasOverlay());
  EXPECT_TRUE(rig.state().ghost()) << "the ghost player keeps running in compare mode";
  runTask(rig.state().setMode(PracticeMode::solo));
  EXPECT_TRUE(layer->isVisible());
  EXPECT_TRUE(reference->hasOverlay());

  runTask(rig.state().toggleGhost());
  EXPECT_FALSE(reference->hasOverlay());
}

TEST(CompareBar, NamesTheRightSideAndShowsTheOffset) {
  PiecesRig rig;
  rig.open(rig.import());
  auto *bar = rig.page->findChild<CompareBar *>();
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible()) << "compare mode only";
  runTask(rig.state().setMode(PracticeMode::compare));
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->line()->text(), QStringLiteral("并排：左=参考 · 右=未选择录像（声音互斥，默认只听一路）"));
  EXPECT_EQ(bar->offset()->valueText()->text(), QStringLiteral("+0.00s"));
  // Choosing nothing and clearing the choice are different states: the first text says that no
  // recording is selected, the second that the right side shows the same clip.
  runTask(rig.state().clearCompareVideo());
  EXPECT_EQ(bar->line()->text(), QStringLiteral("并排：左=参考 · 右=同片（声音互斥，默认只听一路）"));
  // The sign is written for positive values and zero too, with two decimals.
  EXPECT_EQ(OffsetSlider::offsetText(-0.5), QStringLiteral("-0.50s"));
  EXPECT_EQ(OffsetSlider::offsetText(0.25), QStringLiteral("+0.25s"));

  // A slider step is a tenth of a second on the right player.
  bar->offset()->slider()->setValue(5);
  // The slider's change reaches the player asynchronously, so the offset is read only after the
  // transport is idle. Five steps make 0.5 s, which moves the mapped position from 10000 to 10500.
  ASSERT_TRUE(waitUntil([&] { return !rig.state().transportBusy(); }));
  EXPECT_DOUBLE_EQ(rig.state().compareOffsetSec(), 0.5);
  EXPECT_EQ(bar->offset()->valueText()->text(), QStringLiteral("+0.50s"));
  EXPECT_EQ(rig.state().comparisonPosition(10000ms), 10500ms);
}

TEST(ZoomableReference, WheelZoomShowsTheResetButtonAndStoresTheFocusOfTheAngle) {
  PiecesRig rig;
  const DancePack pack = rig.store(rig.import(), {.angles = QList<PackAngle>{PackAngle(
      QStringLiteral("angle_1"), QStringLiteral("侧"), rig.library.sourceVideo(QStringLiteral("side.mp4")))}});
  rig.open(pack);
  ZoomableVideo *zoom = rig.stage().referenceZoom();
  // The aspect ratio is known only after the clip has been opened, and `refreshZoom()` must come
  // after that to pick it up.
  ASSERT_TRUE(waitUntil([&] { return rig.state().primary()->sourceAspectRatio().has_value(); }));
  rig.stage().refreshZoom();
  QWidget *taps = rig.stage().tapArea();
  const QPoint centre = taps->rect().center();
  // Qt counts wheel angles in eighths of a degree, so 480 is four notches of a usual mouse. The
  // event is sent at the centre, which is why the stored focus is expected near 0.5.
  QWheelEvent wheel(centre, taps->mapToGlobal(centre), {}, QPoint(0, 480), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(taps, &wheel);
  EXPECT_TRUE(zoom->zoomed());
  EXPECT_TRUE(zoom->resetButton()->isVisible());
  // The focus is saved when the gesture ends, and the write finishes later, so the stored pack is
  // polled.
  zoom->endGesture();
  ASSERT_TRUE(waitUntil([&] { return rig.stored(pack.id()).videoFocus().contains(QStringLiteral("primary")); }));
  EXPECT_NEAR(rig.stored(pack.id()).videoFocus().value(QStringLiteral("primary"))->x(), 0.5, 0.01);

  zoom->reset();
  EXPECT_FALSE(zoom->resetButton()->isVisible());
  // A reset removes the angle's entry altogether and does not store a centred focus in its place.
  ASSERT_TRUE(waitUntil([&] { return !rig.stored(pack.id()).videoFocus().contains(QStringLiteral("primary")); }));
}

}  // namespace
