/*
 * Exercises the shared widgets on real, shown windows: dialogs, panels and notices on an overlay,
 * then buttons, tabs, labels and confirmation questions. Overlay tests build a Layer, start a show
 * function, which hands back a task, pump events until the content stands, act on it, and then
 * await the task for its answer. A route has to be closed before that wait, since runTask throws
 * when its time is up. Looks are compared as grabbed images, either between two states of a
 * control or between two controls. Closed widgets disappear through deferred deletion, which
 * settle() carries out.
 */
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/run_task.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_action_button.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_button.h"
#include "ui/widgets/ko_confirm_dialog.h"
#include "ui/widgets/ko_dialog.h"
#include "ui/widgets/ko_elided_label.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_mode_tab.h"
#include "ui/widgets/ko_notice.h"
#include "ui/widgets/ko_overlay.h"

namespace {

// A window filled by an overlay host with an empty page in it. The layout gives the host to the
// window, so the raw pointers hold only as long as the Layer does.
struct Layer {
  QWidget window;
  KoOverlayHost *host;
  QWidget *page;
  Layer() {
    window.resize(1000, 700);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    host = new KoOverlayHost;
    page = new QWidget;
    host->setChild(page);
    layout->addWidget(host);
    window.show();
  }
};

// Runs pending events and the deletions they scheduled.
void settle(int ms = 5) {
  // Events come first because they may schedule deletions. Running events by hand does not carry
  // out deferred deletes, so these are sent explicitly afterwards.
  fixtures::pumpEvents(ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(KoDialog, HeadingCloseButtonAndActionBarFollowTheirInputs) {
  struct Row {
    const char *what;
    bool dismissible;
    const char *title;
    bool showClose;
    std::optional<int> actions;  // number of buttons, none for no list
    bool heading;
    bool close;
    bool bar;
  };
  // The rules behind the table: the close button needs both showClose and a dismissible route, the
  // heading row needs a title or that button, and the bar needs at least one action. An empty list
  // and no list both give no bar.
  const Row rows[] = {
      {"title and close", true, "重命名", true, 2, true, true, true},
      {"close only", true, "", true, {}, true, true, false},
      {"not dismissible hides close", false, "重命名", true, 1, true, false, true},
      {"not dismissible, no title: no heading", false, "", true, 1, false, false, true},
      {"empty action list: no bar", true, "标题", false, 0, true, false, false},
      {"nothing", true, "", false, {}, false, false, false},
  };
  for (const Row &row : rows) {
    Layer layer;
    // Filled in by the builder. It stays null if the builder did not run, which the ASSERT below
    // catches.
    KoDialog *dialog = nullptr;
    auto task = showKoModal(
        layer.page,
        [&](KoModalRoute *) {
          KoDialogOptions options;
          options.titleText = QString::fromUtf8(row.title);
          options.contentText = QStringLiteral("正文");
          options.showClose = row.showClose;
          if (row.actions) {
            QList<QWidget *> buttons;
            for (int i = 0; i < *row.actions; ++i) buttons << new QPushButton(QStringLiteral("按钮"));
            options.actions = buttons;
          }
          dialog = new KoDialog(options);
          return dialog;
        },
        row.dismissible);
    fixtures::pumpEvents(5);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->isDismissible(), row.dismissible) << row.what;
    EXPECT_EQ(dialog->hasHeadingRow(), row.heading) << row.what;
    // The close button exists in every row and is merely hidden, so it can be asked without a null
    // check.
    EXPECT_EQ(dialog->closeButton()->isVisible(), row.close) << row.what;
    EXPECT_EQ(dialog->hasActionBar(), row.bar) << row.what;
    // Ends the route so that the task completes while the layer and the captured variables are
    // still alive.
    KoModalRoute::of(dialog)->dismiss();
    fixtures::runTask(std::move(task));
  }
}

TEST(KoDialog, CloseButtonAndBarrierDismissButContentKeepsItOpen) {
  Layer layer;
  KoDialog *dialog = nullptr;
  auto task = showKoModal(layer.page, [&](KoModalRoute *) {
    KoDialogOptions options;
    options.titleText = QStringLiteral("标题");
    options.contentText = QStringLiteral("正文");
    options.showClose = true;
    dialog = new KoDialog(options);
    return dialog;
  });
  fixtures::pumpEvents(5);
  EXPECT_EQ(dialog->closeButton()->toolTip(), QStringLiteral("关闭面板"));
  EXPECT_LE(dialog->width(), 520);
  KoModalRoute *route = KoModalRoute::of(dialog);
  // The middle of the dialog near its lower edge, away from the close button in the heading.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(dialog->width() / 2, dialog->height() - 10));
  EXPECT_FALSE(route->isFinished()) << "a tap on the dialog itself does not close it";
  dialog->closeButton()->click();
  // Closing without a choice answers with no value, not with an error.
  EXPECT_FALSE(fixtures::runTask(std::move(task)).has_value());
  // Removes the finished route, so that the search below can only find the second one.
  settle();

  // A tap outside closes a dismissible dialog.
  auto second = showKoModal(layer.page, [](KoModalRoute *) { return new KoDialog(KoDialogOptions{}); });
  fixtures::pumpEvents(5);
  auto *barrier = layer.host->findChild<KoModalRoute *>();
  ASSERT_NE(barrier, nullptr);
  // The corner of the barrier, well away from the dialog.
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(fixtures::runTask(std::move(second)).has_value());
}

// A builder that throws takes its route with it: no empty barrier stays over the page.
TEST(KoOverlay, ThrowingBuilderLeavesNoRouteBehind) {
  Layer layer;
  // The return type has to be spelled out: a body that only throws would be deduced as void and
  // would not fit the builder type.
  const KoRouteBuilder throwing = [](KoModalRoute *) -> QWidget * { throw std::runtime_error("no content"); };
  // Dialogs and panels go through the same checks, each wrapped as a function that starts it on
  // demand.
  const std::vector<std::function<QCoro::Task<std::optional<QVariant>>()>> shows{
      [&] { return showKoModal(layer.page, throwing); },
      [&] { return showKoPanelValue(layer.page, throwing); },
  };
  for (const auto &show : shows) {
    // The builder's exception travels through the task, and runTask throws it again here.
    EXPECT_THROW(fixtures::runTask(show()), std::runtime_error);
    // The route may be waiting for deferred deletion, so this must run before looking for
    // leftovers.
    settle();
    EXPECT_EQ(layer.host->findChild<KoModalRoute *>(), nullptr);
  }
}

// A dialog or panel torn down with its layer (the page or window going) still ends the
// code that awaits it, without a value.
TEST(KoOverlay, ARouteDeletedWhileAwaitedEndsItsWaiter) {
  const std::vector<std::function<QCoro::Task<std::optional<QVariant>>(QWidget *)>> shows{
      [](QWidget *page) { return showKoModal(page, [](KoModalRoute *) { return new KoDialog(KoDialogOptions{}); }); },
      [](QWidget *page) { return showKoPanelValue(page, [](KoModalRoute *) { return new QLabel(QStringLiteral("面板")); }); },
  };
  for (const auto &show : shows) {
    Layer layer;
    auto shown = show(layer.page);
    fixtures::pumpEvents(5);
    // Deleted directly, without dismiss(), as happens when a parent takes its children with it.
    delete layer.host->findChild<KoModalRoute *>();
    // A waiter that is not woken makes runTask throw after 10 seconds, which fails the test
    // instead of hanging it.
    EXPECT_FALSE(fixtures::runTask(std::move(shown), 10000).has_value());
  }
}

TEST(KoPanel, DesktopFormIsCentredLimitedAndReturnsItsValue) {
  Layer layer;
  // The limits below hold for the desktop form only, so the layer must be wide enough to get it.
  ASSERT_TRUE(usesDesktopPanels(layer.page));
  QWidget *frame = nullptr;
  QScrollArea *scroll = nullptr;
  auto task = showKoPanel<int>(layer.page, [&](KoModalRoute *route) {
    scroll = new QScrollArea;
    auto *tall = new QWidget;
    // Larger than the panel may become in both directions: wider than 720, and taller than 85 % of
    // the 700 high layer, about 595.
    tall->setMinimumSize(900, 3000);
    scroll->setWidget(tall);
    // Lets the scroll area shrink, so that the tall content does not force the panel to its own
    // height.
    scroll->setMinimumSize(10, 10);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(scroll);
    auto *ok = new QPushButton(QStringLiteral("好"), box);
    layout->addWidget(ok);
    // With the route as context, the connection ends together with the route.
    QObject::connect(ok, &QPushButton::clicked, route, [route] { route->close(7); });
    return box;
  });
  fixtures::pumpEvents(5);
  // The scroll area sits in the builder's box, and the box in the frame. The name check below
  // confirms that this step up was right.
  frame = scroll->parentWidget()->parentWidget();
  ASSERT_EQ(frame->objectName(), QStringLiteral("ko-panel-frame"));
  const QRect g = frame->geometry();
  EXPECT_LE(g.width(), 720);
  EXPECT_LE(g.height(), int(layer.host->height() * 0.85));
  // One pixel of tolerance, because the centre of an even width falls between two pixels and is
  // rounded.
  EXPECT_NEAR(g.center().x(), layer.host->width() / 2, 1);
  EXPECT_NEAR(g.center().y(), layer.host->height() / 2, 1);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible() || scroll->verticalScrollBar()->maximum() > 0)
      << "a tall panel scrolls inside";
  frame->findChild<QPushButton *>()->click();
  // The 7 given to close() comes back as the int that showKoPanel was asked for.
  EXPECT_EQ(fixtures::runTask(std::move(task)), std::optional<int>(7));
}

TEST(KoActionButton, LookFollowsSelectedAndPrimary) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  struct Row {
    bool selected;
    bool primary;
    bool icon;
    bool leadingIcon;
    QColor fg;
    QColor bg;
    qreal radius;
  };
  // Primary outranks selected: with both set, the colours, the radius and the missing check mark
  // are those of a primary button.
  const Row rows[] = {
      {false, false, false, false, p.mainText, Qt::transparent, 10},
      {true, false, false, true, p.primary, p.selectedBackground, 10},  // check mark stands in
      {false, true, false, false, Qt::white, p.mainText, 24},           // primary: no check mark
      {true, true, false, false, Qt::white, p.mainText, 24},
      {false, false, true, true, p.mainText, Qt::transparent, 10},
  };
  for (const Row &row : rows) {
    KoActionButtonOptions options;
    options.label = QStringLiteral("循环");
    options.selected = row.selected;
    options.primary = row.primary;
    // An empty QIcon still counts as given. The leading icon depends on whether the option is set,
    // not on whether the icon can draw anything.
    if (row.icon) options.icon = QIcon();
    KoActionButton button(options);
    SCOPED_TRACE(testing::Message() << "selected " << row.selected << " primary " << row.primary << " icon " << row.icon);
    EXPECT_EQ(button.showsLeadingIcon(), row.leadingIcon);
    EXPECT_EQ(button.foreground(), row.fg);
    EXPECT_EQ(button.background(), row.bg);
    EXPECT_EQ(button.cornerRadius(), row.radius);
    EXPECT_GE(button.sizeHint().width(), 44);
    EXPECT_GE(button.sizeHint().height(), 44);
    // The checked state follows selected even on a primary button, where no check mark shows it.
    EXPECT_EQ(button.isChecked(), row.selected);
  }
}

TEST(KoActionButton, TapRunsTheActionAndWithoutOneIsIgnored) {
  int taps = 0;
  KoActionButtonOptions options;
  options.label = QStringLiteral("标记 A");
  options.tooltip = QStringLiteral("把当前位置设为 A");
  options.onTap = [&] { ++taps; };
  KoActionButton button(options);
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(taps, 2);
  EXPECT_FALSE(button.isChecked()) << "a tap never toggles the selected state";
  EXPECT_EQ(button.toolTip(), options.tooltip);

  // The same options with the action taken out, so the two buttons differ in nothing else.
  options.onTap = {};
  KoActionButton inert(options);
  inert.show();
  const QImage before = inert.grab().toImage();
  QTest::mouseClick(&inert, Qt::LeftButton);
  // Without an action the button is not disabled. It just takes the click, and its picture stays
  // the same.
  EXPECT_TRUE(inert.isEnabled());
  EXPECT_EQ(inert.grab().toImage(), before);
}

TEST(KoModeTab, SelectedTabIsPrimaryAndUnderlined) {
  int presses = 0;
  KoModeTab selected(QStringLiteral("跟练"), true, [&] { ++presses; });
  KoModeTab plain(QStringLiteral("对比"), false);
  const KolvanePalette &p = currentKolvaneTheme().palette;
  EXPECT_EQ(selected.textColour(), p.primary);
  EXPECT_EQ(selected.underlineColour(), p.mainText);
  EXPECT_EQ(plain.textColour(), p.secondaryText);
  // The plain tab has an underline colour too, but a fully transparent one.
  EXPECT_EQ(plain.underlineColour().alpha(), 0);
  EXPECT_GE(plain.sizeHint().width(), 56 + 6);
  EXPECT_GE(plain.sizeHint().height(), 44);
  // Both tabs carry the same text, so the extra width can only come from the selected state.
  EXPECT_GT(selected.sizeHint().width(), KoModeTab(QStringLiteral("跟练"), false).sizeHint().width()) << "room for the check";
  selected.show();
  QTest::mouseClick(&selected, Qt::LeftButton);
  EXPECT_EQ(presses, 1);
}

TEST(KoNotice, ShowsOnTheLayerReplacesTheOldOneAndGoesAway) {
  Layer layer;
  int actions = 0;
  // A QPointer turns null when its notice is deleted, so the test can watch each one disappear.
  QPointer<KoNotice> first = showKoNotice(layer.page, QStringLiteral("已保存"));
  // The notice belongs to the overlay host, not to the page that was passed in.
  EXPECT_EQ(first->parentWidget(), layer.host);
  // Long enough to outlast the checks on a loaded machine; the short one below goes by itself.
  QPointer<KoNotice> second =
      showKoNotice(layer.page, QStringLiteral("已删除"), KoNoticeAction{QStringLiteral("撤销"), [&] { ++actions; }}, 60000);
  // The second notice has replaced the first by now; this carries out the deletion of the old one.
  settle();
  EXPECT_TRUE(first.isNull());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(KoNotice::current(layer.host), second.data());
  EXPECT_EQ(second->text(), QStringLiteral("已删除"));
  EXPECT_LE(second->geometry().bottom(), layer.host->height());
  QPointer<KoNotice> brief = showKoNotice(layer.page, QStringLiteral("已撤销"), std::nullopt, 60);
  EXPECT_TRUE(fixtures::waitUntil([&] {
    // waitUntil only runs events, so the condition itself has to carry out the deferred deletion,
    // or the notice would not go.
    settle();
    return brief.isNull();
  }));
  // Gone because the brief notice took its place: its own 60 seconds are far from over.
  EXPECT_TRUE(second.isNull());
  EXPECT_EQ(KoNotice::current(layer.host), nullptr);
  // Neither being replaced nor running out of time may count as pressing the undo button.
  EXPECT_EQ(actions, 0);
}

TEST(KoDialog, ActionsStackEndAlignedWhenTheRowDoesNotFit) {
  // One width where the three labels fit side by side and one where they do not.
  for (int width : {1000, 360}) {
    Layer layer;
    layer.window.resize(width, 700);
    // The new window size must have reached the layer before the dialog is laid out in it.
    settle();
    QList<QWidget *> buttons;
    for (const char *label : {"不保存直接离开", "继续编辑这个练习", "保存并离开"}) {
      auto *b = new QPushButton(QString::fromUtf8(label));
      b->setProperty("kind", QStringLiteral("text"));
      buttons << b;
    }
    auto task = showKoModal(layer.page, [&](KoModalRoute *) {
      KoDialogOptions options;
      options.titleText = QStringLiteral("离开前保存？");
      options.contentText = QStringLiteral("正文");
      options.actions = buttons;
      return new KoDialog(options);
    });
    settle();
    // Strictly growing y for all three means a column. For a row, the first and last share their y
    // and x grows.
    const bool stacked = buttons[0]->y() < buttons[1]->y() && buttons[1]->y() < buttons[2]->y();
    const bool oneRow = buttons[0]->y() == buttons[2]->y() && buttons[0]->x() < buttons[1]->x();
    EXPECT_EQ(stacked, width == 360) << width;
    EXPECT_EQ(oneRow, width == 1000) << width;
    // End-aligned either way: the last button's right edge is 24 from the bar's end.
    QWidget *bar = buttons[2]->parentWidget();
    // The extra 1 comes from QRect::right(), which is x + width - 1. In a bar 400 wide, a button
    // ending 24 before the edge has a right() of 375.
    EXPECT_EQ(buttons[2]->geometry().right(), bar->width() - 24 - 1) << width;
    if (stacked) {
      EXPECT_EQ(buttons[0]->geometry().right(), bar->width() - 24 - 1);
    }
    KoModalRoute::of(bar)->dismiss();
    fixtures::runTask(std::move(task));
  }
}

// The bar grows with its stacked buttons: at every window width each action lies
// inside the bar and inside the dialog, and a click on it reaches it.
TEST(KoDialog, EveryActionLiesInsideTheBarAndTakesClicksAtAnyWidth) {
  const std::vector<std::vector<const char *>> actionSets = {
      {"取消", "删除"},
      {"取消", "删除舞段但保留录像", "全部删除"},
  };
  for (const auto &labels : actionSets) {
    // From narrower than a phone to a wide desktop, so that both the stacked and the one-row form
    // occur.
    for (int width : {300, 330, 360, 390, 420, 520, 700, 1280}) {
      Layer layer;
      layer.window.resize(width, 700);
      settle();
      QList<QWidget *> buttons;
      int clicks = 0;
      for (const char *label : labels) {
        auto *b = new QPushButton(QString::fromUtf8(label));
        QObject::connect(b, &QPushButton::clicked, [&clicks] { ++clicks; });
        buttons << b;
      }
      KoDialog *dialog = nullptr;
      auto task = showKoModal(layer.page, [&](KoModalRoute *) {
        KoDialogOptions options;
        options.titleText = QStringLiteral("删除舞段");
        options.contentText = QStringLiteral("确定删除「示范」？\n示范视频与封面会移除。");
        options.actions = buttons;
        options.showClose = true;
        dialog = new KoDialog(options);
        return dialog;
      });
      settle();
      ASSERT_NE(dialog, nullptr);
      QWidget *bar = buttons[0]->parentWidget();
      // The bar's rectangle in the dialog's coordinates, so that the two can be compared directly.
      const QRect barInDialog(bar->mapTo(dialog, QPoint(0, 0)), bar->size());
      EXPECT_TRUE(dialog->rect().contains(barInDialog)) << width << " bar " << bar->height();
      for (QWidget *b : buttons) {
        const QString what = QStringLiteral("%1 px, %2").arg(width).arg(static_cast<QPushButton *>(b)->text());
        EXPECT_TRUE(b->isVisible()) << what.toStdString();
        // A button's geometry is already in the coordinates of its parent, the bar.
        EXPECT_TRUE(bar->rect().contains(b->geometry())) << what.toStdString();
        const QPoint centre = b->mapTo(&layer.window, b->rect().center());
        // Asks the window which widget lies at the button's centre. The clicks below are sent
        // straight to the button and would succeed even if something covered it.
        EXPECT_EQ(layer.window.childAt(centre), b) << what.toStdString();
      }
      for (QWidget *b : buttons) QTest::mouseClick(b, Qt::LeftButton);
      // Each button was clicked once, so a lost or doubled click changes the sum.
      EXPECT_EQ(clicks, int(labels.size())) << width;
      KoModalRoute::of(bar)->dismiss();
      fixtures::runTask(std::move(task));
    }
  }
}

// Every kit control, drawn with the app's theme, looks different once disabled.
TEST(KoTheme, EveryControlHasADisabledLook) {
  QApplication *app = qApp;
  // The theme is set on the whole application, so the old look is kept here and put back at the
  // end. The checks in between are EXPECTs, which do not leave the test early and skip that.
  const QPalette oldPalette = app->palette();
  const QString oldSheet = app->styleSheet();
  applyKolvaneTheme(app, kolvaneLightTheme());
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  struct Row {
    const char *what;
    std::function<QWidget *()> make;
  };
  // Gives back a factory, so that each control is built inside the loop, after the theme is in
  // place. A null kind leaves the property unset, which stands for the filled button.
  auto pushButton = [](const char *kind, QString sheet = {}) {
    return [kind, sheet]() -> QWidget * {
      auto *b = new QPushButton(QStringLiteral("换一个视频"));
      if (kind) b->setProperty("kind", QString::fromLatin1(kind));
      if (!sheet.isEmpty()) b->setStyleSheet(sheet);
      return b;
    };
  };
  const Row rows[] = {
      {"filled button", pushButton(nullptr)},
      {"outlined button", pushButton("outlined")},
      {"text button", pushButton("text")},
      {"chip", pushButton("chip")},
      {"filled button with its own colour", pushButton(nullptr, koFilledButtonSheet(palette.secondary, palette.onSecondary))},
      {"text button with its own colour", pushButton("text", koTextButtonSheet(palette.error))},
      {"text field", [] { return new QLineEdit(QStringLiteral("练习 01")); }},
      {"icon button", [&palette] {
         auto *b = new QToolButton;
         b->setIcon(koGlyphIcon(KoGlyph::Back, 22, palette.mainText));
         b->setIconSize(QSize(22, 22));
         return b;
       }},
      {"action button", [] { return new KoActionButton({{}, std::nullopt, QStringLiteral("镜像"), [] {}, false, false}); }},
      {"primary action button", [] { return new KoActionButton({{}, std::nullopt, QStringLiteral("播放"), [] {}, false, true}); }},
      {"selected mode tab", [] { return new KoModeTab(QStringLiteral("跟练"), true, [] {}); }},
  };
  for (const Row &row : rows) {
    QWidget page;
    // A fixed page keeps the control at one size, so the two pictures differ only by the disabled
    // look.
    page.resize(240, 80);
    auto *layout = new QVBoxLayout(&page);
    QWidget *control = row.make();
    layout->addWidget(control);
    page.show();
    settle();
    const QImage enabled = control->grab().toImage();
    control->setEnabled(false);
    // Lets the style react to the change before the second picture is taken.
    settle();
    const QImage disabled = control->grab().toImage();
    EXPECT_NE(enabled, disabled) << row.what;
  }
  app->setStyleSheet(oldSheet);
  app->setPalette(oldPalette);
}

// Squeezed below its text's width, a kit control draws its label cut with an ellipsis
// inside its padding: its outer columns look as they do with no label at all.
TEST(KoKit, SqueezedControlsEndTheirLabelsInAnEllipsis) {
  const QString longText = QStringLiteral("删除舞段但保留录像并且返回首页继续练习");
  struct Row {
    const char *what;
    std::function<QWidget *(const QString &)> make;
  };
  const Row rows[] = {
      {"action button", [](const QString &t) { return new KoActionButton({{}, std::nullopt, t, [] {}, false, false}); }},
      {"primary action button", [](const QString &t) { return new KoActionButton({{}, std::nullopt, t, [] {}, false, true}); }},
      {"mode tab", [](const QString &t) { return new KoModeTab(t, false, [] {}); }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // These controls have no parent, so the unique_ptr owns them.
    std::unique_ptr<QWidget> labelled(row.make(longText));
    std::unique_ptr<QWidget> blank(row.make(QString()));
    // The long label makes up most of the hint, so at half the width it cannot fit.
    const QSize size(labelled->sizeHint().width() / 2, labelled->sizeHint().height());
    labelled->resize(size);
    blank->resize(size);
    const QImage shown = labelled->grab().toImage();
    const QImage empty = blank->grab().toImage();
    ASSERT_EQ(shown.size(), empty.size());
    const int dpr = int(shown.devicePixelRatio());
    // Only the middle third of the height is compared, where a line of text lies, and only the
    // four outermost columns on each side. Text cut off without regard to the padding would leave
    // ink there.
    for (int y = shown.height() / 3; y < 2 * shown.height() / 3; ++y) {
      for (int x : {0, 1, 2, 3, shown.width() - 4, shown.width() - 3, shown.width() - 2, shown.width() - 1}) {
        // Grabbed images count device pixels, so the message divides by the ratio to give widget
        // coordinates.
        ASSERT_EQ(shown.pixel(x, y), empty.pixel(x, y)) << "ink at " << x / dpr << "," << y / dpr;
      }
    }
  }
  KoAppBar bar(longText + longText);
  // The bar's smallest width must not grow with its title, or a long title would keep the window
  // from narrowing.
  EXPECT_LT(bar.minimumSizeHint().width(), 200) << "a long title lets the bar narrow";
}

// At its own size hint a kit control draws its whole label: the advances of these
// labels are fractional, and a hint made from the rounded-down advance left the label
// a fraction too wide for its own button ("+侧" drew as "…"). Drawn at its hint, the
// control looks as the middle of the same control made 40 wider, where nothing is cut.
TEST(KoKit, ControlsAtTheirOwnSizeKeepTheirWholeLabel) {
  const QStringList labels{QStringLiteral("+侧"), QStringLiteral("+背"), QStringLiteral("录像历史（3）"),
                           QStringLiteral("镜面关"), QStringLiteral("声音开"), QStringLiteral("准备中·点取消"),
                           QStringLiteral("上一帧"), QStringLiteral("AB 循环"), QStringLiteral("0.75×")};
  struct Row {
    const char *what;
    std::function<QWidget *(const QString &)> make;
    int corner;  // the background's rounded ends, left out of the comparison
  };
  const Row rows[] = {
      {"action button", [](const QString &t) { return new KoActionButton({{}, std::nullopt, t, [] {}, false, false}); }, 10},
      {"selected action button", [](const QString &t) { return new KoActionButton({{}, std::nullopt, t, [] {}, true, false}); },
       10},
      {"primary action button", [](const QString &t) { return new KoActionButton({{}, std::nullopt, t, [] {}, false, true}); },
       22},
      {"mode tab", [](const QString &t) { return new KoModeTab(t, false, [] {}); }, 0},
      {"selected mode tab", [](const QString &t) { return new KoModeTab(t, true, [] {}); }, 0},
  };
  // Counts the cases where the whole-number advance is smaller than the real one, the only ones in
  // which a hint made from it would be too narrow.
  int fractional = 0;
  for (const Row &row : rows) {
    for (const QString &label : labels) {
      SCOPED_TRACE(testing::Message() << row.what << " " << label.toStdString());
      std::unique_ptr<QWidget> atHint(row.make(label));
      std::unique_ptr<QWidget> wider(row.make(label));
      const QFont font = atHint->font();
      if (QFontMetricsF(font).horizontalAdvance(label) > QFontMetrics(font).horizontalAdvance(label)) ++fractional;
      const QSize hint = atHint->sizeHint();
      atHint->resize(hint);
      // 40 more in width puts 20 on each side of the centred label.
      wider->resize(hint.width() + 40, hint.height());
      const QImage shown = atHint->grab().toImage();
      const int dpr = int(shown.devicePixelRatio());
      const int inset = row.corner * dpr;
      // Leaves out the rounded ends, which lie elsewhere in the wider control. With a hint of 100,
      // a corner of 10 and a ratio of 1, these are columns 10 to 89, and the matching ones in the
      // control 140 wide are 30 to 109.
      const QImage middle = shown.copy(inset, 0, shown.width() - 2 * inset, shown.height());
      const QImage reference = wider->grab().toImage().copy(20 * dpr + inset, 0, middle.width(), middle.height());
      EXPECT_EQ(middle, reference);
    }
  }
  // Without such a label the comparisons above would pass even with a rounded-down hint.
  EXPECT_GT(fractional, 0) << "the table needs labels whose advance is not whole in this font";

  // The plain one-line label: at its hint it draws as a QLabel does, uncut.
  for (const QString &label : labels) {
    KoElidedLabel elided(label);
    QLabel plain(label);
    // The font must be set before the hint is asked for, since the hint depends on it.
    elided.setFont(currentKolvaneTheme().font(13, QFont::Medium));
    plain.setFont(elided.font());
    elided.resize(elided.sizeHint());
    // The QLabel takes the other label's size, not its own hint, so that both pictures have the
    // same dimensions.
    plain.resize(elided.size());
    EXPECT_EQ(elided.grab().toImage(), plain.grab().toImage()) << label.toStdString();
  }
}

// Each role takes focus one way: dialog actions by Tab and click, buttons whose work
// disables them by Tab only, controls of the practice page never.
TEST(KoButton, EachRoleTakesFocusItsOwnWay) {
  const struct {
    KoButtonRole role;
    Qt::FocusPolicy focus;
    const char *kind;
  } rows[] = {
      {KoButtonRole::Filled, Qt::StrongFocus, ""},
      {KoButtonRole::Text, Qt::StrongFocus, "text"},
      {KoButtonRole::Destructive, Qt::StrongFocus, "text"},
      {KoButtonRole::Operation, Qt::TabFocus, ""},
      {KoButtonRole::OperationOutlined, Qt::TabFocus, "outlined"},
      {KoButtonRole::OperationText, Qt::TabFocus, "text"},
      {KoButtonRole::BarText, Qt::NoFocus, "text"},
      {KoButtonRole::BarChip, Qt::NoFocus, ""},
  };
  for (const auto &row : rows) {
    // The two forms of koButton: text with an object name, and glyph with text. Both must treat
    // the role alike.
    std::unique_ptr<QPushButton> plain(koButton(row.role, QStringLiteral("按钮"), QStringLiteral("named")));
    std::unique_ptr<QPushButton> withGlyph(koButton(row.role, KoGlyph::Plus, QStringLiteral("按钮")));
    for (QPushButton *button : {plain.get(), withGlyph.get()}) {
      EXPECT_EQ(button->focusPolicy(), row.focus) << int(row.role);
      // An unset property reads as an empty string, so "" in the table means that the button
      // carries no kind.
      EXPECT_EQ(button->property("kind").toString(), QString::fromLatin1(row.kind)) << int(row.role);
    }
    EXPECT_EQ(plain->objectName(), QStringLiteral("named"));
    EXPECT_TRUE(plain->icon().isNull());
    EXPECT_EQ(withGlyph->iconSize(), QSize(kKolvaneMetrics.buttonIconSize, kKolvaneMetrics.buttonIconSize));
  }
  std::unique_ptr<QToolButton> bar(koIconButton(KoIconButtonRole::Bar, KoGlyph::Back, QStringLiteral("返回"), 20));
  std::unique_ptr<QToolButton> step(koIconButton(KoIconButtonRole::Control, KoGlyph::Minus, QStringLiteral("减慢"), 18));
  EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(step->focusPolicy(), Qt::TabFocus);
  // The button shows only a glyph, so the accessible name is what tells a screen reader its
  // purpose.
  EXPECT_EQ(step->accessibleName(), QStringLiteral("减慢"));
}

// The confirmation answers true only for its confirm button; cancel, the close button
// and a tap beside it all answer false.
TEST(KoConfirmDialog, AnswersTrueOnlyWhenConfirmed) {
  enum class Act { Confirm, Cancel, Close, Barrier };
  const struct {
    Act act;
    bool destructive;
    bool confirmed;
  } rows[] = {{Act::Confirm, true, true}, {Act::Confirm, false, true}, {Act::Cancel, true, false},
              {Act::Close, true, false},  {Act::Barrier, false, false}};
  for (const auto &row : rows) {
    Layer layer;
    // The last three strings are object names: the dialog's, then the cancel button's, then the
    // confirm button's. The searches below depend on that order.
    auto task = koConfirmDialog(layer.page, {QStringLiteral("删除这条？"), QStringLiteral("不可撤销。"), QStringLiteral("删除"),
                                             row.destructive, QStringLiteral("confirm-dialog"), QStringLiteral("no"),
                                             QStringLiteral("yes")});
    fixtures::pumpEvents(5);
    auto *dialog = layer.host->findChild<KoDialog *>(QStringLiteral("confirm-dialog"));
    ASSERT_NE(dialog, nullptr);
    auto *yes = dialog->findChild<QPushButton *>(QStringLiteral("yes"));
    auto *no = dialog->findChild<QPushButton *>(QStringLiteral("no"));
    ASSERT_NE(yes, nullptr);
    ASSERT_NE(no, nullptr);
    EXPECT_EQ(yes->text(), QStringLiteral("删除"));
    EXPECT_EQ(no->text(), QStringLiteral("取消"));
    // A destructive confirm button is drawn as a text button; otherwise it is the filled one,
    // which has no kind.
    EXPECT_EQ(yes->property("kind").toString(), row.destructive ? QStringLiteral("text") : QString());
    EXPECT_LE(dialog->width(), kKolvaneMetrics.dialogMaxWidth);
    switch (row.act) {
      case Act::Confirm: yes->click(); break;
      case Act::Cancel: no->click(); break;
      case Act::Close: dialog->closeButton()->click(); break;
      case Act::Barrier:
        // The corner of the barrier lies outside the centred dialog.
        QTest::mouseClick(layer.host->findChild<KoModalRoute *>(), Qt::LeftButton, {}, QPoint(5, 5));
        break;
    }
    // The task gives a plain bool, so being dismissed cannot be told apart from pressing cancel.
    EXPECT_EQ(fixtures::runTask(std::move(task)), row.confirmed) << int(row.act);
    settle();
  }
}

// With more choices the dialog answers the chosen one's word; one without a word dismisses it.
TEST(KoConfirmDialog, ChoiceDialogAnswersTheChosenWord) {
  for (int pick : {0, 1, 2}) {
    Layer layer;
    // The first choice is given no word of its own, so picking it ends like a dismissal. The
    // object names c0 to c2 let the loop find a button by its index.
    KoChoiceQuestion question{QStringLiteral("删除舞段"), QStringLiteral("确定删除？"),
                              {{QStringLiteral("取消"), {}, KoButtonRole::Text, QStringLiteral("c0")},
                               {QStringLiteral("保留录像"), QStringLiteral("keep"), KoButtonRole::Text, QStringLiteral("c1")},
                               {QStringLiteral("全部删除"), QStringLiteral("all"), KoButtonRole::Destructive, QStringLiteral("c2")}},
                              {}};
    auto task = koChoiceDialog(layer.page, question);
    fixtures::pumpEvents(5);
    auto *button = layer.host->findChild<QPushButton *>(QStringLiteral("c%1").arg(pick));
    ASSERT_NE(button, nullptr);
    button->click();
    const std::optional<QString> answer = fixtures::runTask(std::move(task));
    // Indexed by pick, so the order must match the choices above.
    const std::optional<QString> expected[] = {std::nullopt, QStringLiteral("keep"), QStringLiteral("all")};
    EXPECT_EQ(answer, expected[pick]) << pick;
    settle();
  }
  // With no widget to show it on, the question must end at once without a value instead of waiting
  // for a click.
  EXPECT_FALSE(fixtures::runTask(koChoiceDialog(nullptr, {})).has_value()) << "no context, no dialog";
}
