#pragma once
// The practice screen without its widgets, as one facade: the widgets and tests talk
// to this object only. It opens one pack (and relocates a missing video), holds the
// error page's state, the keys, fullscreen and the reaction to the window going away,
// and hands every other operation to the part of its concern (transport/, sections/,
// training/, beats/, annotations/, follow/, compare/, angles/, ghost/); each part's
// file begins with the operations of this class that it carries out. Widgets read the
// accessors and call the operations; they redraw on the four revision signals and on
// pageChanged().
//
// Every public operation is an entry point: it never throws. Failures become a status
// message or a notice, as each operation says. Asynchronous operations return a task
// that callers may drop; tests await it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include "core/completion.h"
#include "core/ports/practice_loop_engine.h"
#include "features/practice_screen/compare/compare_listen.h"
#include "core/records/video_focus.h"
#include "core/records/dance_pack.h"
#include "features/practice_screen/transport/playback_coordinator.h"
#include "features/practice_screen/transport/practice_session.h"
#include "features/practice_screen/transport/practice_view_model.h"
#include "features/practice_screen/follow/follow_recording_text.h"
#include "features/practice_screen/support/practice_prompts.h"
#include "features/practice_screen/support/practice_sheets.h"
#include "features/practice_screen/support/practice_timers.h"
#include "core/records/practice_take.h"
#include "core/records/recording_status.h"

class FollowCamHandle;
class FollowCameraService;
class BinaryMessenger;
class LocalPackRepository;
class RecordingViewModel;
class TakeRepository;
class TrainingQueue;
class VideoPicker;
class VideoPlayerAdapter;
class TransportPart;
class SectionsPart;
class TrainingPart;
class BeatsPart;
class AnnotationsPart;
class FollowPart;
class ComparePart;
class AnglesPart;
class GhostPart;

// What the screen is built from.
struct PracticeScreenDependencies {
  using PlayerFactory = std::function<std::unique_ptr<VideoPlayerAdapter>()>;
  using RecordingFactory = std::function<std::unique_ptr<RecordingViewModel>(TakeRepository &)>;

  LocalPackRepository *packs = nullptr;
  TakeRepository *takes = nullptr;
  std::shared_ptr<VideoPicker> picker;
  // Not owned; outlives the state.
  PracticePrompts *prompts = nullptr;
  // Steady timers when empty.
  std::shared_ptr<PracticeTimers> timers;
  PlayerFactory playerFactory;
  PlayerFactory comparePlayerFactory;
  // The comparison factory when empty.
  PlayerFactory ghostPlayerFactory;
  // A plain RecordingViewModel on the take repository when empty.
  RecordingFactory recordingFactory;
  // Pops the page; called at most once.
  std::function<void()> pop;
  // The keyboard focus lies in an editable text field.
  std::function<bool()> isEditingText;
  // The application is known to be in the background; empty counts as resumed.
  std::function<bool()> applicationSuspended;
  // The cameras the follow mode's preview opens (read by the page; the machine's when empty).
  std::shared_ptr<FollowCameraService> cameras;
  // Not owned; the training, progress-mark, beats and annotation panels.
  PracticeSheets *sheets = nullptr;
  // The beat-cue channel's messenger; no beat-cue sender without one.
  BinaryMessenger *messenger = nullptr;
};

// A key as the shortcut handler sees it.
struct PracticeKey {
  int key = 0;  // Qt::Key
  bool down = true;
  bool autoRepeat = false;
};

// The play button's face.
struct PlayButtonFace {
  enum class Kind { play, pause, cancelPreparation, cancelTransition };
  Kind kind = Kind::play;
  QString label;
  bool selected = false;  // the reference plays
  bool operator==(const PlayButtonFace &) const = default;
};

// The status line under the practice bar.
struct PracticeStatusLine {
  QString text;
  // A loop is on (drawn in the secondary colour).
  bool loopOn = false;
  bool operator==(const PracticeStatusLine &) const = default;
};

class PracticeScreenState : public QObject {
  Q_OBJECT
 public:
  // Texts the screen shows, for the widgets and the tests.
  static inline const QString kProgressSaveFailed = QStringLiteral("进度未能保存");

  // Creates the reference player and listens to it; nothing is opened until bootstrap().
  PracticeScreenState(QString packId, bool resume, PracticeScreenDependencies dependencies, QObject *parent = nullptr);
  // Runs dispose() when it has not run.
  ~PracticeScreenState() override;

  // ---- lifecycle ----
  // Opens the pack unless an open is under way or the state was disposed. "重试打开"
  // (chooseFile false) and "重新选择示范视频" (chooseFile true) call it again.
  QCoro::Task<void> bootstrap(bool chooseFile = false);
  // The only way the page leaves: stops what runs, saves (forced) and pops once.
  QCoro::Task<void> leave();
  // A back request from outside: leaves fullscreen when it is on, else leave().
  QCoro::Task<void> backRequested();
  // The window was minimised or hidden: pause, cancel the countdown, disarm the loop.
  void applicationInactive();
  // Stops everything, starts the final save and releases the players. Idempotent.
  void dispose();
  bool disposed() const { return !mounted_; }
  // Finishes when every pack write queued so far (the final save included) has ended;
  // the repository's own drain.
  QCoro::Task<void> drainWrites();

  // ---- keys, controls and fullscreen ----
  // True when the key was handled: space, comma and period outside text fields (while
  // a recording is active they are swallowed without acting); other keys never.
  bool handleKey(PracticeKey key);
  void toggleChrome();
  void showChrome();
  void toggleFullscreen();

  // ---- transport ----
  QCoro::Task<void> togglePlay();
  QCoro::Task<void> setMode(PracticeMode mode);
  QCoro::Task<void> setSpeed(double speed, bool keepTraining = false);
  QCoro::Task<void> markA();
  QCoro::Task<void> markB();
  QCoro::Task<void> clearAb();
  // Opens the loop-range dialog with the proposal of loopRangeProposal().
  QCoro::Task<void> editLoopRange();
  void beginScrub();
  void previewScrub(std::chrono::milliseconds position);
  QCoro::Task<void> endScrub(std::chrono::milliseconds position);
  QCoro::Task<void> seekReference(std::chrono::milliseconds position);
  QCoro::Task<void> stepFrame(int direction);
  // The practice bar's own actions.
  void toggleMirror();
  QCoro::Task<void> toggleSound();
  QCoro::Task<void> setLoopSwitch(bool on);
  QCoro::Task<void> choosePreparationSeconds(int seconds);
  void flash(QString text);
  // The status line's text for `duration` instead of the usual 3 s.
  void flashFor(QString text, std::chrono::milliseconds duration);
  void schedulePersist();
  QCoro::Task<void> persistProgress(bool force = false);

  // ---- saved sections ----
  QCoro::Task<void> saveCurrentAbAsSlot();
  QCoro::Task<void> editSlot(std::optional<PracticeSlot> existing = std::nullopt, bool forceCaptureAb = false);
  QCoro::Task<void> deleteSlot(PracticeSlot slot);
  QCoro::Task<void> slotLongPress(PracticeSlot slot);
  QCoro::Task<void> quickRenameSlot(PracticeSlot slot);
  QCoro::Task<void> jumpSlot(PracticeSlot slot);
  QCoro::Task<void> updateActiveSlotBounds(bool clear = false);
  void hideSlotHint();

  // ---- follow recording ----
  // The main follow button and the countdown's cancel: starts, stops, cancels or retries.
  QCoro::Task<void> toggleFollowRecord();
  // Stops and saves the recording (or retries a failed save), then remembers the take
  // and, with showReview, opens its review.
  QCoro::Task<void> finishFollow(bool showReview = true);
  // A fresh output path in the temporary recordings folder (created on every call).
  QString followOutPath();
  // "回看": the newest take, else the last recording file, else a status message.
  QCoro::Task<void> reviewLastFollow();
  QCoro::Task<void> reviewTake(PracticeTake take);
  // The take history; a take chosen there opens beside the reference.
  QCoro::Task<void> showTakeHistory();
  // The history's delete: asks, deletes and reloads; true when the take is gone.
  QCoro::Task<bool> deleteTakeFromHistory(PracticeTake take);
  // The selfie preview's callbacks: a fatal camera error and the camera handle (or none).
  QCoro::Task<void> onFollowCameraFatal(QString text);
  void onFollowCamReady(FollowCamHandle *handle);
  void toggleSelfieMirror();

  // ---- training run and progress marks ----
  // The training chip: starts a run through the plan panel, or stops the running one.
  QCoro::Task<void> configureTraining();
  QCoro::Task<void> openProgressMatrix();
  // Cycles one mark and stores it; the pack as stored afterwards. StateError "舞段未就绪"
  // without a pack or repository.
  QCoro::Task<DancePack> cycleProgressMark(QString slotId, double speed);
  const TrainingQueue *trainingQueue() const;
  bool trainingResting() const;
  QString trainingLabel() const;

  // ---- beats and eight-count ----
  QCoro::Task<void> seekToCount(int beat, bool half);
  // The strip's "上8" / "下8" (the keys "," and "." do the same).
  QCoro::Task<void> stepEight(int delta);
  QCoro::Task<void> onEightCountTap();
  bool eightCountLoop() const { return session().loopMode() == PracticeLoopMode::eightCount; }
  QCoro::Task<void> setCount1Here();
  void toggleHalfCounts();
  bool showHalfCounts() const;
  bool beatsReady() const;
  QCoro::Task<void> editBpm();
  // The new bpm, or none; quiet from the BPM panel.
  QCoro::Task<std::optional<double>> analyzeBeatsFromVideo(bool applyQuietly = false);
  QCoro::Task<void> importBeatsJson();
  bool beatCuesEnabled() const;
  bool beatCueTimerRunning() const;

  // ---- annotations ----
  QCoro::Task<void> openAnnotations();
  // "primary", or the active camera angle.
  QString annotationSourceId() const;
  // The panel's store: the repository's pack with the other sources' annotations, then
  // `list` (the source is `opened`'s). Fails when the store fails.
  QCoro::Task<void> saveAnnotations(DancePack opened, QList<PracticeAnnotation> list);
  // The panel's jump: pauses the reference and seeks it.
  QCoro::Task<void> seekForAnnotation(std::int64_t ms);
  // A failure as the screen shows it after its prefix ("Bad state: " for state errors).
  static QString failureMessage(const std::exception_ptr &failure);
  // The whole failure, for the log.
  static QString failureDetail(const std::exception_ptr &failure);

  // ---- side-by-side comparison ----
  // Right while no right player exists: the status message and nothing changes.
  QCoro::Task<void> setCompareListen(CompareListen listen);
  // The offset slider's handler (every reported value): pause, reseek both, resume.
  QCoro::Task<void> applyComparisonOffset(double offsetSec);
  // A take beside its reference (from the review and take history).
  QCoro::Task<void> openTakeComparison(PracticeTake take);
  // "选第二路": attach a second video, prepared in a player before the pack keeps it.
  QCoro::Task<void> pickCompareVideo();
  // "同片": drop the second video and compare the clip with itself.
  QCoro::Task<void> clearCompareVideo();
  // "录像镜面": flip the compared take's mirror flag.
  void toggleComparedTakeMirror();
  // Restarts the comparison's (or the ghost's) own 400 ms calibration save.
  void schedulePersistTakeCalibration(bool ghost = false);
  // Where the right player belongs for a reference position, and its speed.
  std::chrono::milliseconds comparisonPosition(std::chrono::milliseconds reference) const;
  double comparisonSpeed() const;
  // The pack's second video when it is set and was found on disk, else its main video.
  QString compareSourcePath(const DancePack &pack) const;
  bool compareSameClip() const;
  // The pack's second video was found on disk at the last check.
  bool compareVideoOnDisk() const;
  // What the right side shows: "我的录像（可微调）", "第二路", "同片" or "未选择录像".
  QString compareSourceLabel() const;

  // ---- camera angles and zoom ----
  // Adds an angle video labelled "侧" or "背"; not switched to.
  QCoro::Task<void> pickAngle(QString label);
  // Reopens the reference on the angle (none: the main video) at the same moment.
  QCoro::Task<void> switchAngle(std::optional<QString> angleId);
  // The stored focus of what the reference shows; none while another file is open.
  std::optional<VideoFocus> referenceFocus() const;
  QCoro::Task<void> saveVideoFocus(std::optional<VideoFocus> focus);

  // ---- ghost overlay ----
  QCoro::Task<void> toggleGhost();
  std::optional<PracticeTake> resolveGhostTake() const;
  // The ghost offset slider's handler.
  QCoro::Task<void> applyGhostOffset(double offsetSec);
  std::chrono::milliseconds ghostPosition(std::chrono::milliseconds reference) const;
  double ghostSpeed() const;
  double ghostOffsetSec() const;
  const std::optional<PracticeTake> &ghostTake() const;

  // ---- what the widgets read ----
  const QString &packId() const { return packId_; }
  bool resume() const { return resume_; }
  VideoPlayerAdapter *primary() const { return primary_.get(); }
  VideoPlayerAdapter *comparison() const;
  VideoPlayerAdapter *candidateComparison() const;
  VideoPlayerAdapter *ghost() const;
  const std::optional<DancePack> &pack() const { return pack_; }
  PracticeViewModel *viewModel() const { return viewModel_; }
  const PracticeSession &session() const;
  RecordingViewModel *recording() const;
  // countdown, starting, recording, stopping or saving.
  bool recordingActive() const;
  const std::optional<QString> &openError() const { return openError_; }
  bool ready() const { return ready_; }
  bool bootstrapping() const { return bootstrapping_; }
  bool transportBusy() const;
  bool loopReturning() const;
  bool loopArmedAtEnd() const;
  int preparationRemaining() const;
  const std::optional<std::chrono::milliseconds> &scrubPreview() const;
  const std::optional<QString> &flashText() const;
  bool chromeHidden() const { return chromeHidden_; }
  bool fullscreen() const { return fullscreen_; }
  // Fullscreen as the page shows it: set, open and without an error.
  bool showsFullscreen() const { return fullscreen_ && ready_ && !openError_; }
  bool showSlotHint() const;
  CompareListen compareListen() const;
  double compareOffsetSec() const;
  const std::optional<QString> &followStatus() const;
  const std::optional<QString> &primaryPath() const { return primaryPath_; }
  const QList<PracticeTake> &packTakes() const;
  const std::optional<PracticeTake> &comparedTake() const;
  bool comparedTakeMirrored() const;
  bool ghostOn() const;
  bool selfieMirrored() const;
  int followPipCounter() const;
  // The status is recording.
  bool followRecording() const;
  bool followIsBusy() const;
  FollowMainButton followMainButtonFace() const;
  FollowCamHandle *followCam() const;
  bool handlingCameraLoss() const;
  // The last recording's file was found when the takes were last read.
  bool lastFollowFileExists() const;
  const std::optional<QString> &lastFollowPath() const;
  bool mirrorView() const;
  std::optional<int> liveCount() const;
  bool liveCountHalf() const;
  int transportRevision() const { return transportRevision_; }
  int countRevision() const { return countRevision_; }
  int compareRevision() const { return compareRevision_; }

  // (A, B) while a loop mode is on, both are set and 0 <= A < B.
  std::optional<LoopRange> activeLoopRange() const;
  bool loopEnabled() const;
  std::optional<PracticeSlot> slotById(const std::optional<QString> &id) const;
  std::optional<PracticeSlot> currentSlot() const { return slotById(session().slotId()); }
  // Reference position, duration (whole ms) and playing flag; 0/false without a player.
  std::int64_t positionMs() const;
  std::int64_t durationMs() const;
  bool playing() const;
  // The speed the reference player holds (the speed control shows it).
  double referenceSpeed() const;
  // The drag preview, else the reference position.
  std::int64_t shownPositionMs() const;
  PlayButtonFace playButton() const;
  // The reference prepares a gapless loop, or a transition runs without a drag preview
  // while the reference is not playing.
  bool showsPlaybackPreparation() const;
  // None when no line is shown.
  std::optional<PracticeStatusLine> statusLine() const;
  // Sound counts as off (compare: listen mute; else the reference muted).
  bool soundOff() const;
  // The speed control, loop switch, A/B menu and "调整片段" accept input.
  bool speedControlEnabled() const;
  bool loopControlsEnabled() const { return !recordingActive(); }
  // What the loop-range dialog would open with; none while the duration is 0.
  std::optional<LoopRangeRequest> loopRangeProposal() const;
  // The name a new section is offered.
  QString proposedSlotName() const;

 signals:
  // The practice bar, status line, stage overlays and fullscreen row.
  void transportRevisionChanged(int revision);
  // The count display.
  void countRevisionChanged(int revision);
  // The comparison offset bar.
  void compareRevisionChanged(int revision);
  // The stage's mode content (it hands the mirror flag to the views).
  void mirrorViewChanged(bool mirrored);
  // Everything else: page state, pack, sections, session. Never re-create video
  // views on it.
  void pageChanged();

 private:
  // Each concern of the screen is a part with its own fields and steps; the parts reach
  // the screen's shared state and each other through it.
  friend class TransportPart;
  friend class SectionsPart;
  friend class TrainingPart;
  friend class BeatsPart;
  friend class AnnotationsPart;
  friend class FollowPart;
  friend class ComparePart;
  friend class AnglesPart;
  friend class GhostPart;
  // Helpers both followers (the comparison and the ghost) use.
  friend class FollowerSync;
  friend class TakeCalibrationSave;
  TransportPart &transportPart() const { return *transportPart_; }
  SectionsPart &sectionsPart() const { return *sectionsPart_; }
  TrainingPart &trainingPart() const { return *trainingPart_; }
  BeatsPart &beatsPart() const { return *beatsPart_; }
  AnnotationsPart &annotationsPart() const { return *annotationsPart_; }
  FollowPart &followPart() const { return *followPart_; }
  ComparePart &comparePart() const { return *comparePart_; }
  AnglesPart &anglesPart() const { return *anglesPart_; }
  GhostPart &ghostPart() const { return *ghostPart_; }

  // Internal steps; these may throw and are wrapped by the public operations.
  QCoro::Task<void> openPractice(bool chooseFile);
  QCoro::Task<bool> relocateMissingPackVideo(QString message);
  QCoro::Task<void> leaveImpl();
  QCoro::Task<void> resumePlayers(int generation);
  QCoro::Task<void> pausePlayers();
  // The pause of every player, started now and awaited later.
  std::shared_ptr<Completion<void>> startPause();

  // Copied into every coroutine: after an await the state may be gone.
  struct Life {
    std::shared_ptr<bool> alive;
    const PracticeScreenState *state;
    bool destroyed() const { return !*alive; }
    bool gone() const { return !*alive || state->disposed(); }
  };
  Life life() const { return Life{alive_, this}; }

  void cancelPreparation();
  void bumpTransport();
  void bumpCount();
  void bumpCompare();
  void setMirrorView(bool mirrored);
  void rebuild() { emit pageChanged(); }
  bool playingNow() const;
  // The session with A and B (unset clears) and the ab loop on exactly when A < B.
  PracticeSession withBounds(std::optional<std::int64_t> a, std::optional<std::int64_t> b) const;
  void reportFailure(const char *where, const std::exception_ptr &error);
  // A public operation's body: awaits the started step and turns its failure into the
  // screen's message. `life` is taken before the step starts.
  QCoro::Task<void> guarded(Life life, const char *where, QCoro::Task<void> step);
  PlaybackCoordinator::PlayOptions playOptions(std::function<bool()> shouldContinue, bool loopRestart = false) const;


  // upsert of a plan, mark, beats or annotation change. On failure the screen's pack is
  // the repository's copy again, and `failurePrefix` + the failure is shown; false.
  // With rethrow the failure passes on instead of the notice.
  QCoro::Task<bool> storePackChange(DancePack changed, QString failurePrefix, bool rethrow = false);
  // A change of the beats shown at once and stored; the live count, the transport and the
  // count follow it either way, the page is rebuilt when it was stored. True when it was
  // stored and the screen is still there.
  QCoro::Task<bool> storeBeatsChange(DancePack changed, QString failurePrefix);
  // The notice of the beats and annotation panels, or the prompts' notice without them.
  void snackbar(QString text, std::chrono::milliseconds duration = PracticeSheets::kDefaultNotice);
  // The speed the dancer chose: the one from before a running training run (its passes
  // have their own), else the reference's. The progress save stores it as the last speed.
  double chosenSpeed() const;
  // Sets the speed of the reference and of the followers (at the ratio of their takes).
  QCoro::Task<void> setPlayerSpeeds(double speed);

  // ---- the screen itself: what every part reads ----
  const QString packId_;
  const bool resume_;
  PracticeScreenDependencies deps_;
  std::shared_ptr<PracticeTimers> timers_;
  bool mounted_ = true;
  bool popped_ = false;
  bool leaving_ = false;
  std::unique_ptr<VideoPlayerAdapter> primary_;
  // The file open in the reference (the main video or an angle).
  std::optional<QString> primaryPath_;
  QPointer<LocalPackRepository> packRepository_;
  std::optional<DancePack> pack_;
  PracticeViewModel *viewModel_ = nullptr;
  std::optional<QString> openError_;
  bool ready_ = false;
  bool bootstrapping_ = false;
  int transportRevision_ = 0;
  int compareRevision_ = 0;
  int countRevision_ = 0;
  bool chromeHidden_ = false;
  bool fullscreen_ = false;


  // ---- the parts (built last, gone first) ----
  std::unique_ptr<TransportPart> transportPart_;
  std::unique_ptr<SectionsPart> sectionsPart_;
  std::unique_ptr<TrainingPart> trainingPart_;
  std::unique_ptr<BeatsPart> beatsPart_;
  std::unique_ptr<AnnotationsPart> annotationsPart_;
  std::unique_ptr<FollowPart> followPart_;
  std::unique_ptr<ComparePart> comparePart_;
  std::unique_ptr<AnglesPart> anglesPart_;
  std::unique_ptr<GhostPart> ghostPart_;

  // Cleared by the destructor; detached continuations check it first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
