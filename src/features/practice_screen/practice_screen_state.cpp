#include "features/practice_screen/practice_screen_state.h"

#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/recording/recording_view_model.h"

PracticeScreenState::PracticeScreenState(QString packId, bool resume, PracticeScreenDependencies dependencies, QObject *parent)
    : QObject(parent), packId_(std::move(packId)), resume_(resume), deps_(std::move(dependencies)) {
  viewModel_ = new PracticeViewModel({}, this);
  timers_ = deps_.timers ? deps_.timers : makeSteadyPracticeTimers();
  if (deps_.playerFactory) primary_ = deps_.playerFactory();
}

PracticeScreenState::~PracticeScreenState() { dispose(); }

QCoro::Task<void> PracticeScreenState::bootstrap(bool chooseFile) { co_return; }
QCoro::Task<void> PracticeScreenState::leave() { co_return; }
QCoro::Task<void> PracticeScreenState::backRequested() { co_return; }
QCoro::Task<void> PracticeScreenState::drainWrites() { co_return; }
QCoro::Task<void> PracticeScreenState::togglePlay() { co_return; }
QCoro::Task<void> PracticeScreenState::setMode(PracticeMode mode) { co_return; }
QCoro::Task<void> PracticeScreenState::setSpeed(double speed, bool keepTraining) { co_return; }
QCoro::Task<void> PracticeScreenState::markA() { co_return; }
QCoro::Task<void> PracticeScreenState::markB() { co_return; }
QCoro::Task<void> PracticeScreenState::clearAb() { co_return; }
QCoro::Task<void> PracticeScreenState::editLoopRange() { co_return; }
QCoro::Task<void> PracticeScreenState::endScrub(std::chrono::milliseconds position) { co_return; }
QCoro::Task<void> PracticeScreenState::seekReference(std::chrono::milliseconds position) { co_return; }
QCoro::Task<void> PracticeScreenState::stepFrame(int direction) { co_return; }
QCoro::Task<void> PracticeScreenState::toggleSound() { co_return; }
QCoro::Task<void> PracticeScreenState::setLoopSwitch(bool on) { co_return; }
QCoro::Task<void> PracticeScreenState::choosePreparationSeconds(int seconds) { co_return; }
QCoro::Task<void> PracticeScreenState::persistProgress(bool force) { co_return; }
QCoro::Task<void> PracticeScreenState::saveCurrentAbAsSlot() { co_return; }
QCoro::Task<void> PracticeScreenState::editSlot(std::optional<PracticeSlot> existing, bool forceCaptureAb) { co_return; }
QCoro::Task<void> PracticeScreenState::deleteSlot(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::slotLongPress(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::quickRenameSlot(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::jumpSlot(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::updateActiveSlotBounds(bool clear) { co_return; }
QCoro::Task<void> PracticeScreenState::openPractice(bool chooseFile) { co_return; }
QCoro::Task<bool> PracticeScreenState::relocateMissingPackVideo(QString message) { co_return false; }
QCoro::Task<void> PracticeScreenState::leaveImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::togglePlayImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::setModeImpl(PracticeMode mode) { co_return; }
QCoro::Task<void> PracticeScreenState::setSpeedImpl(double speed, bool keepTraining) { co_return; }
QCoro::Task<void> PracticeScreenState::markAImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::markBImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::clearAbImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::editLoopRangeImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::endScrubImpl(std::chrono::milliseconds position) { co_return; }
QCoro::Task<void> PracticeScreenState::stepFrameImpl(int direction) { co_return; }
QCoro::Task<void> PracticeScreenState::toggleSoundImpl() { co_return; }
QCoro::Task<void> PracticeScreenState::setLoopSwitchImpl(bool on) { co_return; }
QCoro::Task<void> PracticeScreenState::choosePreparationSecondsImpl(int seconds) { co_return; }
QCoro::Task<void> PracticeScreenState::persistProgressImpl(bool force) { co_return; }
QCoro::Task<void> PracticeScreenState::editSlotImpl(std::optional<PracticeSlot> existing, bool forceCaptureAb) { co_return; }
QCoro::Task<void> PracticeScreenState::deleteSlotImpl(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::slotLongPressImpl(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::quickRenameSlotImpl(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::jumpSlotImpl(PracticeSlot slot) { co_return; }
QCoro::Task<void> PracticeScreenState::updateActiveSlotBoundsImpl(bool clear) { co_return; }
QCoro::Task<void> PracticeScreenState::returnToLoopStart(std::int64_t targetMs) { co_return; }
QCoro::Task<void> PracticeScreenState::resumePlayers(int generation) { co_return; }
QCoro::Task<void> PracticeScreenState::pausePlayers() { co_return; }
QCoro::Task<void> PracticeScreenState::storeSectionChange(DancePack changed) { co_return; }
QCoro::Task<void> PracticeScreenState::nudgeEightWindow(int direction) { co_return; }
QCoro::Task<void> PracticeScreenState::loadTakes() { co_return; }
QCoro::Task<void> PracticeScreenState::finishFollow(bool showReview) { co_return; }
QCoro::Task<void> PracticeScreenState::disposeSecondary() { co_return; }
QCoro::Task<void> PracticeScreenState::ensureSecondary() { co_return; }
QCoro::Task<void> PracticeScreenState::applyCompareAudio() { co_return; }
void PracticeScreenState::applicationInactive() {}
void PracticeScreenState::dispose() { mounted_ = false; }
bool PracticeScreenState::handleKey(PracticeKey) { return false; }
void PracticeScreenState::toggleChrome() {}
void PracticeScreenState::showChrome() {}
void PracticeScreenState::toggleFullscreen() {}
void PracticeScreenState::beginScrub() {}
void PracticeScreenState::previewScrub(std::chrono::milliseconds) {}
void PracticeScreenState::toggleMirror() {}
void PracticeScreenState::flash(QString) {}
void PracticeScreenState::schedulePersist() {}
void PracticeScreenState::hideSlotHint() {}
const PracticeSession &PracticeScreenState::session() const { return viewModel_->current(); }
bool PracticeScreenState::recordingActive() const { return false; }
std::optional<LoopRange> PracticeScreenState::activeLoopRange() const { return std::nullopt; }
bool PracticeScreenState::loopEnabled() const { return false; }
std::optional<PracticeSlot> PracticeScreenState::slotById(const std::optional<QString> &) const { return std::nullopt; }
std::int64_t PracticeScreenState::positionMs() const { return 0; }
std::int64_t PracticeScreenState::durationMs() const { return 0; }
bool PracticeScreenState::playing() const { return false; }
double PracticeScreenState::referenceSpeed() const { return 1.0; }
std::int64_t PracticeScreenState::shownPositionMs() const { return 0; }
PlayButtonFace PracticeScreenState::playButton() const { return {}; }
bool PracticeScreenState::showsPlaybackPreparation() const { return false; }
std::optional<PracticeStatusLine> PracticeScreenState::statusLine() const { return std::nullopt; }
bool PracticeScreenState::soundOff() const { return false; }
bool PracticeScreenState::speedControlEnabled() const { return true; }
std::optional<LoopRangeRequest> PracticeScreenState::loopRangeProposal() const { return std::nullopt; }
QString PracticeScreenState::proposedSlotName() const { return {}; }
void PracticeScreenState::onPrimaryTick() {}
void PracticeScreenState::cancelPreparation() {}
void PracticeScreenState::bumpTransport() {}
void PracticeScreenState::bumpCount() {}
void PracticeScreenState::bumpCompare() {}
void PracticeScreenState::setMirrorView(bool) {}
bool PracticeScreenState::playingNow() const { return false; }
DancePack::Changes PracticeScreenState::progressChanges(const DancePack &, bool) const { return {}; }
QList<PracticeSlot> PracticeScreenState::slotsWithCurrentAb(const DancePack &pack) const { return pack.practiceSlots(); }
void PracticeScreenState::applySlotToSession(const std::optional<QString> &, const QList<PracticeSlot> &) {}
void PracticeScreenState::finalSave() {}
void PracticeScreenState::reportFailure(const char *, const std::exception_ptr &) {}
PlaybackCoordinator::PlayOptions PracticeScreenState::playOptions(std::function<bool()>, bool) const { return {}; }
void PracticeScreenState::onRecordingChanged() {}
bool PracticeScreenState::followBusy() const { return false; }
