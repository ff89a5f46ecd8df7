#include "app/kolvane_app.h"

#include <QCloseEvent>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "features/media_library/pack_repository_scope.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/desktop_window_frame.h"
#include "ui/widgets/ko_spinner.h"
#include "ui/widgets/page_navigator.h"

namespace {

QWidget *makeProgressPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("app-progress-page"));
  auto *layout = new QVBoxLayout(page);
  layout->addStretch(1);
  layout->addWidget(new KoSpinner(36), 0, Qt::AlignCenter);
  layout->addStretch(1);
  return page;
}

}  // namespace

KolvaneApp::KolvaneApp(KolvaneAppConfig config, QWidget *parent) : QWidget(parent), config_(std::move(config)) {
  setObjectName(QStringLiteral("kolvane-app"));
  const KolvaneTheme &theme = currentKolvaneTheme();

  slot_ = new QStackedWidget;
  slot_->setObjectName(QStringLiteral("app-home-slot"));
  progressPage_ = makeProgressPage();
  slot_->addWidget(progressPage_);

  errorPage_ = new QWidget;
  errorPage_->setObjectName(QStringLiteral("app-error-page"));
  auto *errorLayout = new QVBoxLayout(errorPage_);
  errorLayout->setContentsMargins(24, 24, 24, 24);
  errorLayout->addStretch(1);
  auto *errorText = new QLabel(kLibraryLoadError);
  errorText->setObjectName(QStringLiteral("app-error-text"));
  errorText->setAlignment(Qt::AlignCenter);
  errorText->setWordWrap(true);
  errorText->setFont(theme.font(theme.bodyMedium));
  errorLayout->addWidget(errorText);
  errorLayout->addSpacing(8);
  auto *retry = new QPushButton(kReloadLabel);
  retry->setObjectName(QStringLiteral("app-reload"));
  retry->setProperty("kind", QStringLiteral("text"));
  retry->setCursor(Qt::PointingHandCursor);
  connect(retry, &QPushButton::clicked, this, [this] { loadRepository(); });
  errorLayout->addWidget(retry, 0, Qt::AlignCenter);
  errorLayout->addStretch(1);
  slot_->addWidget(errorPage_);

  navigator_ = new PageNavigator;
  navigator_->push(slot_);
  frame_ = new DesktopWindowFrame(config_.messenger, navigator_, this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);

  // The pack scope is a child of the app, so every page, dialog and panel finds it.
  if (config_.repository) new PackRepositoryScope(config_.repository, this);
  // First initialisation: the take repository, then the first attempt (not awaited).
  if (config_.makeTakes) takes_ = config_.makeTakes();
  loadRepository();
}

QWidget *KolvaneApp::homeSlot() const { return slot_; }

QCoro::Task<void> KolvaneApp::loadRepository() {
  QPointer<KolvaneApp> self = this;
  loading_ = true;
  rebuild();
  // Copies: the steps must outlive this object if it goes away mid-attempt.
  AppStep prepare = config_.prepare;
  AppStep load = config_.load;
  bool failed = false;
  try {
    if (prepare) co_await prepare();
    if (load) {
      // The home page is made while the load waits on its workers, hidden under the
      // progress page, so it is ready to show when the library is.
      QCoro::Task<void> loading = load();
      if (self) makeHomePageSoon();
      co_await loading;
    }
  } catch (...) {
    // Whatever went wrong, the page says the same; the cause is not kept.
    failed = true;
  }
  if (!self) co_return;
  loading_ = false;
  if (failed) {
    error_ = kLibraryLoadError;
  } else {
    error_.reset();
  }
  rebuild();
}

void KolvaneApp::rebuild() {
  if (loading_) {
    slot_->setCurrentWidget(progressPage_);
  } else if (error_) {
    slot_->setCurrentWidget(errorPage_);
  } else {
    makeHomePage();
    slot_->setCurrentWidget(homePage_);
  }
  emit stateChanged();
}

void KolvaneApp::makeHomePageSoon() {
  // Not before the first frame is shown: the page would delay it.
  if (homePage_) return;
  if (!isVisible()) {
    homeWhenShown_ = true;
    return;
  }
  QTimer::singleShot(0, this, [this] { makeHomePage(); });
}

void KolvaneApp::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!homeWhenShown_) return;
  homeWhenShown_ = false;
  QTimer::singleShot(0, this, [this] { makeHomePage(); });
}

void KolvaneApp::makeHomePage() {
  if (homePage_) return;
  try {
    homePage_ = config_.home ? config_.home(this) : nullptr;
  } catch (const std::exception &e) {
    qDebug() << "home page could not be made:" << e.what();
  }
  if (!homePage_) homePage_ = new QWidget;
  homePage_->setObjectName(homePage_->objectName().isEmpty() ? QStringLiteral("app-home-page") : homePage_->objectName());
  slot_->addWidget(homePage_);
}

void KolvaneApp::closeEvent(QCloseEvent *event) {
  if (exitReady_ || !config_.beforeExit) {
    exitReady_ = true;
    event->accept();
    return;
  }
  event->ignore();
  if (!exiting_) {
    exiting_ = true;
    finishBeforeExit();
  }
}

QCoro::Task<void> KolvaneApp::finishBeforeExit() {
  QPointer<KolvaneApp> self = this;
  // Nothing takes input meanwhile; the disabled look and the cursor show the wait.
  setEnabled(false);
  setCursor(Qt::WaitCursor);
  // The pages go first: a page's last save (the practice page's progress) takes the
  // library's write gate now, before the exit step closes it for good.
  if (navigator_) navigator_->popAllNow();
  AppStep step = config_.beforeExit;
  try {
    co_await step();
  } catch (const std::exception &e) {
    qDebug() << "stopping the library's work failed:" << e.what();
  } catch (...) {
    qDebug() << "stopping the library's work failed";
  }
  if (!self) co_return;
  exitReady_ = true;
  // Later, from the event loop: with nothing in flight the step ends inside the first
  // close event, where Qt ignores a nested close of the same window.
  if (QPointer<QWidget> top = window(); top && top != this) {
    QTimer::singleShot(0, top, [top] { top->close(); });
  }
}

KolvaneApp *KolvaneApp::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (auto *app = qobject_cast<const KolvaneApp *>(w)) return const_cast<KolvaneApp *>(app);
  }
  return nullptr;
}
