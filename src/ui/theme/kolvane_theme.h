#pragma once
// The app's one light theme: the palette by role, the font list, text styles and
// the look of Qt's stock widgets wherever a screen uses one. Sizes are logical
// pixels and fonts are set in pixels.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

struct KolvanePalette {
  QColor primary{0x24, 0x4D, 0x7A};          // selection, sliders, progress, focus, text buttons
  QColor onPrimary{Qt::white};
  QColor secondary{0x74, 0x4F, 0x28};        // warm accent
  QColor onSecondary{Qt::white};
  QColor error{0xAD, 0x32, 0x3B};            // errors and destructive actions
  QColor mainText{0x20, 0x26, 0x32};         // also filled buttons and the primary action button
  QColor mutedText{0x4A, 0x55, 0x65};        // muted text, icon buttons, outlines
  QColor secondaryText{0x3D, 0x49, 0x5B};
  QColor pageBackground{0xD4, 0xD8, 0xDF};   // pages, app bars, dialog action bars
  QColor surface{0xE3, 0xE7, 0xED};          // cards, dialogs, panels, sheets, menus, fields, chips
  QColor raised{0xC8, 0xCE, 0xD8};           // raised containers and the title bar
  QColor lines{0xAE, 0xB7, 0xC4};            // input borders, slider track, disabled filled buttons
  QColor hairline{0xAE, 0xB7, 0xC4, 0x55};   // card borders, dividers, outlined buttons
  QColor selectedBackground{0xCB, 0xDD, 0xF2};
  QColor darkBackdrop{0x0F, 0x11, 0x15};     // tooltips, notices, video cover boxes
  QColor onDark{0xF7, 0xF8, 0xFA};
  QColor noticeAction{0xB8, 0xD7, 0xFF};
  QColor placeholderOnDark{0xCB, 0xD5, 0xE1};
  QColor focus{0x24, 0x4D, 0x7A, 0x26};
  // Disabled controls: their content in main text at 38 % and, where they have no
  // container of their own, an outline in the line colour.
  QColor disabledContent{0x20, 0x26, 0x32, 0x61};
};

// A text role: pixel size, weight, letter spacing, line height and colour.
struct KolvaneTextStyle {
  int pixelSize = 14;
  int weight = QFont::Normal;  // QFont::Weight values (400 regular, 500 medium, 600 semi-bold, 700 bold)
  qreal letterSpacing = 0.0;   // absolute, in pixels
  qreal lineHeight = 0.0;      // multiple of the font size; 0: the font's own
  QColor colour;               // invalid: the main text colour
};

// Sizes that screens share, in logical pixels.
struct KolvaneMetrics {
  int dialogMaxWidth = 520;    // dialogs and confirmations
  int columnMaxWidth = 880;    // the reading column of the settings and backup pages
  qreal cardRadius = 12;       // cards and entry boxes on those pages
  int buttonIconSize = 18;     // the glyph of a labelled button
};
inline constexpr KolvaneMetrics kKolvaneMetrics;

// Which kind of platform the theme targets; panels open centred on desktop ones.
enum class ThemePlatform { Linux, Windows, MacOS, Android, IOS };

struct KolvaneTheme {
  KolvanePalette palette;
  QStringList fontFamilies;
  ThemePlatform platform = ThemePlatform::Linux;
  int themeAnimationMs = 200;
  int toolbarHeight = 60;
  int minimumButtonSize = 44;
  int tooltipDelayMs = 450;
  KolvaneTextStyle appBarTitle;
  KolvaneTextStyle headlineSmall;
  KolvaneTextStyle titleMedium;
  KolvaneTextStyle bodyMedium;
  KolvaneTextStyle bodySmall;

  // A font in the app's families at a pixel size and weight.
  QFont font(int pixelSize, int weight = QFont::Normal) const;
  QFont font(const KolvaneTextStyle &style) const;
  QPalette toPalette() const;
  // Style sheet for the stock widgets that screens use (fields, buttons, menus,
  // sliders, tooltips, scroll bars).
  QString styleSheet() const;
};

KolvaneTheme kolvaneLightTheme();

// Sheets for a button that carries its own colours, with the disabled look kept
// (a widget's own sheet hides the application's :disabled rules).
QString koFilledButtonSheet(const QColor &background, const QColor &foreground);
QString koTextButtonSheet(const QColor &foreground);

// Applies the theme to the whole application (palette, font, style, sheet) and
// keeps it as the current theme.
void applyKolvaneTheme(QApplication *app, const KolvaneTheme &theme);
// The theme applied last; the light theme before any was applied.
const KolvaneTheme &currentKolvaneTheme();
