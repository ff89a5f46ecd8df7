/*
 * Turns one theme value into what Qt widgets understand: fonts, a QPalette and a style sheet, all
 * drawn from the same palette. applyKolvaneTheme keeps its argument in a single static object,
 * then installs style, palette, font and sheet on the application. The two button sheet helpers
 * read that stored theme when called, so a sheet made earlier keeps the colours it was built with.
 */
#include "ui/theme/kolvane_theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// Style sheet colours are text, with alpha written here as 0 to 255 rather than as a fraction: the
// hairline colour becomes rgba(174, 183, 196, 85).
QString rgba(const QColor &c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Settled at compile time. A target without a branch of its own, such as a BSD, reports Linux.
ThemePlatform buildPlatform() {
#if defined(Q_OS_WIN)
  return ThemePlatform::Windows;
#elif defined(Q_OS_MACOS)
  return ThemePlatform::MacOS;
#elif defined(Q_OS_ANDROID)
  return ThemePlatform::Android;
#elif defined(Q_OS_IOS)
  return ThemePlatform::IOS;
#else
  return ThemePlatform::Linux;
#endif
}

// Tooltip delay and the other hints a style sheet cannot express.
class KolvaneStyle : public QProxyStyle {
 public:
  // The proxy takes ownership of the Fusion style it wraps. Hints not handled below come from that
  // style, so controls start from the same base look on each platform.
  explicit KolvaneStyle(int tooltipDelayMs) : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), delay_(tooltipDelayMs) {}
  int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                QStyleHintReturn *returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return delay_;
    // Zero leaves no grace period after a tooltip closes: moving on to the next button waits the
    // full delay again instead of showing its tip at once.
    if (hint == SH_ToolTip_FallAsleepDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

 private:
  int delay_;
};

KolvaneTheme &storedTheme() {
  // Built on first use, so it is ready whichever function asks first and does not depend on
  // start-up order across source files.
  static KolvaneTheme theme = kolvaneLightTheme();
  return theme;
}

}  // namespace

QFont KolvaneTheme::font(int pixelSize, int weight) const {
  QFont f;
  f.setFamilies(fontFamilies);
  f.setPixelSize(pixelSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

// A QFont has no room for line height or colour, so code that draws with a text style must apply
// those two itself.
QFont KolvaneTheme::font(const KolvaneTextStyle &style) const {
  QFont f = font(style.pixelSize, style.weight);
  if (style.letterSpacing != 0.0) f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  return f;
}

QPalette KolvaneTheme::toPalette() const {
  const KolvanePalette &p = palette;
  QPalette q;
  // Active and inactive get equal colours, so widgets look the same when their window loses focus.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    q.setColor(group, QPalette::Window, p.pageBackground);
    q.setColor(group, QPalette::WindowText, p.mainText);
    q.setColor(group, QPalette::Base, p.surface);
    q.setColor(group, QPalette::AlternateBase, p.pageBackground);
    q.setColor(group, QPalette::Text, p.mainText);
    q.setColor(group, QPalette::PlaceholderText, p.mutedText);
    q.setColor(group, QPalette::Button, p.surface);
    q.setColor(group, QPalette::ButtonText, p.mainText);
    q.setColor(group, QPalette::Highlight, p.primary);
    q.setColor(group, QPalette::HighlightedText, p.onPrimary);
    q.setColor(group, QPalette::ToolTipBase, p.darkBackdrop);
    q.setColor(group, QPalette::ToolTipText, p.onDark);
    q.setColor(group, QPalette::Link, p.primary);
    q.setColor(group, QPalette::Mid, p.lines);
    q.setColor(group, QPalette::Dark, p.mutedText);
  }
  q.setColor(QPalette::Disabled, QPalette::WindowText, p.mutedText);
  q.setColor(QPalette::Disabled, QPalette::Text, p.disabledContent);
  q.setColor(QPalette::Disabled, QPalette::ButtonText, p.disabledContent);
  q.setColor(QPalette::Disabled, QPalette::Button, p.lines);
  q.setColor(QPalette::Disabled, QPalette::Window, p.pageBackground);
  q.setColor(QPalette::Disabled, QPalette::Base, p.surface);
  return q;
}

QString KolvaneTheme::styleSheet() const {
  const KolvanePalette &p = palette;
  // An argument's place in arg() must match its %n. The button block has nine colours: the first
  // call fills %1 to %6, the second takes the lowest ones left, %7 to %9. A focused field trades
  // padding for border, 2 + 12 = 1 + 13 vertically and 2 + 14 = 1 + 15 horizontally, so its text
  // does not jump. The kind selectors are matched when a button is polished; a kind set later
  // needs a repolish to show.
  QString s;
  // Text fields: filled, outlined, thicker primary border when focused.
  s += QStringLiteral(
           "QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox {"
           " background: %1; color: %2; border: 1px solid %3; border-radius: 10px; padding: 13px 15px;"
           " selection-background-color: %4; selection-color: white; }"
           "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus {"
           " border: 2px solid %4; padding: 12px 14px; }"
           "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QSpinBox:disabled, QDoubleSpinBox:disabled {"
           " background: transparent; color: %5; border: 1px solid %6; }")
           .arg(rgba(p.surface), rgba(p.mainText), rgba(p.lines), rgba(p.primary), rgba(p.disabledContent),
                rgba(p.hairline));
  // Filled buttons by default; "text", "outlined" and "chip" through the kind property.
  s += QStringLiteral(
           "QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
           " padding: 12px 18px; min-width: 8px; min-height: 20px; font-weight: 600; font-size: 14px; }"
           "QPushButton:disabled { background: %2; color: %3; }"
           "QPushButton[kind=\"text\"] { background: transparent; color: %4; padding: 12px 12px; }"
           "QPushButton[kind=\"text\"]:hover { background: %5; }"
           "QPushButton[kind=\"text\"]:disabled { background: transparent; color: %9; }"
           "QPushButton[kind=\"outlined\"] { background: transparent; color: %1; border: 1px solid %6; }"
           "QPushButton[kind=\"outlined\"]:hover { background: %5; }"
           "QPushButton[kind=\"outlined\"]:disabled { background: transparent; color: %9; border: 1px solid %6; }"
           "QPushButton[kind=\"chip\"] { background: %7; color: %1; border-radius: 9px; padding: 6px 12px;"
           " min-height: 20px; font-weight: 500; }"
           "QPushButton[kind=\"chip\"]:checked { background: %8; }"
           "QPushButton[kind=\"chip\"]:disabled { color: %9; }"
           "QToolButton { background: transparent; color: %3; border: none; border-radius: 22px; min-width: 44px; min-height: 44px; }"
           "QToolButton:hover { background: %5; }"
           "QToolButton:disabled { color: %9; }")
           .arg(rgba(p.mainText), rgba(p.lines), rgba(p.mutedText), rgba(p.primary),
                rgba(QColor(p.primary.red(), p.primary.green(), p.primary.blue(), 0x14)), rgba(p.hairline))
           .arg(rgba(p.surface), rgba(p.selectedBackground), rgba(p.disabledContent));
  s += QStringLiteral(
           "QToolTip { background: %1; color: %2; border: none; border-radius: 7px; padding: 7px 10px; font-size: 12px; }"
           "QMenu { background: %3; color: %4; border: 1px solid %5; padding: 6px 0px; }"
           "QMenu::item { padding: 8px 24px; }"
           "QMenu::item:selected { background: %6; }"
           "QMenu::item:disabled { color: %7; }"
           "QMenu::separator { height: 1px; background: %5; margin: 4px 0px; }")
           .arg(rgba(p.darkBackdrop), rgba(p.onDark), rgba(p.surface), rgba(p.mainText), rgba(p.hairline),
                rgba(p.selectedBackground), rgba(p.mutedText));
  // The 20 px handle overhangs the 4 px groove through its negative margin: 4 + 8 + 8 = 20. Half
  // of that as radius makes it a circle.
  s += QStringLiteral(
           "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
           "QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
           "QSlider::handle:horizontal { background: %2; width: 20px; height: 20px; margin: -8px 0px; border-radius: 10px; }"
           "QSlider::sub-page:horizontal:disabled, QSlider::handle:horizontal:disabled { background: %1; }"
           "QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; text-align: center; }"
           "QProgressBar::chunk { background: %2; border-radius: 2px; }"
           "QScrollArea { background: transparent; border: none; }"
           "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
           "QScrollBar::handle:vertical { background: %3; border-radius: 3px; min-height: 24px; }"
           "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
           "QScrollBar::handle:horizontal { background: %3; border-radius: 3px; min-width: 24px; }"
           "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
           .arg(rgba(p.lines), rgba(p.primary), rgba(p.lines));
  return s;
}

KolvaneTheme kolvaneLightTheme() {
  KolvaneTheme t;
  t.fontFamilies = {QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Segoe UI"),
                    QStringLiteral("PingFang SC"),        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")};
  t.platform = buildPlatform();
  // The text styles hold copies of these colours; changing the palette of a finished theme leaves
  // them as they were.
  const QColor main = t.palette.mainText;
  t.appBarTitle = {17, QFont::DemiBold, 0.0, 1.0, main};
  t.headlineSmall = {26, QFont::Bold, -0.5, 1.0, main};
  t.titleMedium = {16, QFont::DemiBold, 0.0, 1.0, main};
  // Line height multiplies the pixel size: 14 at 1.5 asks for lines of 21 pixels.
  t.bodyMedium = {14, QFont::Normal, 0.0, 1.5, main};
  t.bodySmall = {12, QFont::Normal, 0.0, 1.4, t.palette.mutedText};
  return t;
}

void applyKolvaneTheme(QApplication *app, const KolvaneTheme &theme) {
  // Stored before the null check, so a call without an application still changes the current
  // theme.
  storedTheme() = theme;
  if (!app) return;
  // The application takes ownership of the style. The tooltip delay is copied into it, so a
  // different delay takes effect only through another apply.
  app->setStyle(new KolvaneStyle(theme.tooltipDelayMs));
  app->setPalette(theme.toPalette());
  app->setFont(theme.font(theme.bodyMedium.pixelSize));
  app->setStyleSheet(theme.styleSheet());
}

// Refers to the one stored object: a reference kept across another apply shows the new theme. Copy
// the value to hold on to the old one.
const KolvaneTheme &currentKolvaneTheme() { return storedTheme(); }

// The disabled pair matches the filled buttons of the application sheet. Only colours are set, so
// padding, radius and font still come from the application's rules.
QString koFilledButtonSheet(const QColor &background, const QColor &foreground) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  return QStringLiteral("QPushButton { background: %1; color: %2; } QPushButton:disabled { background: %3; color: %4; }")
      .arg(rgba(background), rgba(foreground), rgba(p.lines), rgba(p.mutedText));
}

// Sets no background, so the button keeps the filled one unless its kind property selects another.
QString koTextButtonSheet(const QColor &foreground) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  return QStringLiteral("QPushButton { color: %1; } QPushButton:disabled { color: %2; }")
      .arg(rgba(foreground), rgba(p.disabledContent));
}
