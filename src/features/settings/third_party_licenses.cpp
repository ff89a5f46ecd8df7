#include "features/settings/third_party_licenses.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/media_library/library_text.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_page.h"

namespace {

struct LicensePageMetrics {
  int maxColumnWidth = 880;
  int margin = 20;
  int nameSize = 20;
  int entryGap = 14;
  int componentSize = 15;
  int detailSize = 13;
};
constexpr LicensePageMetrics kL;

QString doc(const char *package) { return QStringLiteral("/usr/share/doc/") + QLatin1String(package) + QStringLiteral("/copyright"); }

}  // namespace

QList<ThirdPartyComponent> thirdPartyComponents() {
  return {
      {QStringLiteral("Qt 6 (Core, Gui, Widgets, Concurrent, Multimedia)"),
       QStringLiteral("GNU LGPL 3.0 (Debian's packages also offer GPL 2.0 / 3.0)"), doc("libqt6core6")},
      {QStringLiteral("libmpv (mpv)"), QStringLiteral("GNU GPL 2.0 or later, as Debian builds it"), doc("libmpv2")},
      {QStringLiteral("FFmpeg (libavcodec, libavformat, libswscale, libavutil and the ffmpeg program)"),
       QStringLiteral("GNU GPL 2.0 or later, as Debian builds it (with GPL components enabled)"), doc("ffmpeg")},
      {QStringLiteral("SDL 2"), QStringLiteral("zlib License"), doc("libsdl2-2.0-0")},
      {QStringLiteral("QCoro"), QStringLiteral("MIT License"), doc("libqcoro6core0")},
      {QStringLiteral("JSON for Modern C++ (nlohmann/json)"), QStringLiteral("MIT License"), doc("nlohmann-json3-dev")},
      {QStringLiteral("OpenSSL (libcrypto)"), QStringLiteral("Apache License 2.0"), doc("libssl3")},
      {QStringLiteral("libjpeg-turbo (TurboJPEG)"), QStringLiteral("IJG License, BSD 3-Clause License and zlib License"),
       doc("libturbojpeg0")},
      {QStringLiteral("Noto Sans CJK fonts"), QStringLiteral("SIL Open Font License 1.1"), doc("fonts-noto-cjk")},
      {QStringLiteral("Rubber Band Library"), QStringLiteral("GNU GPL 2.0 or later"), doc("librubberband2")},
  };
}

QWidget *makeThirdPartyLicensePage() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("license-page"));
  const KoPageBody body = makeKoPageBody(kL.maxColumnWidth, kL.margin);
  QVBoxLayout *column = body.column;
  column->setSpacing(kL.entryGap);
  column->addWidget(libraryLabel(QStringLiteral("Kolvane"), {kL.nameSize, QFont::DemiBold, 0, 0, {}}));
  column->addWidget(libraryLabel(QStringLiteral("Kolvane uses the following components. Their full licence texts are "
                                                "installed with them on this system."),
                                 {kL.detailSize, QFont::Normal, 0, 1.45, theme.palette.secondaryText}));
  for (const ThirdPartyComponent &c : thirdPartyComponents()) {
    auto *entry = new QWidget;
    entry->setObjectName(QStringLiteral("license-entry"));
    entry->setAccessibleName(c.name);
    auto *lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(libraryLabel(c.name, {kL.componentSize, QFont::DemiBold, 0, 1.3, {}}));
    lines->addWidget(libraryLabel(c.license, {kL.detailSize, QFont::Normal, 0, 1.4, {}}));
    QLabel *path = libraryLabel(QStringLiteral("Licence text: ") + c.copyrightFile,
                                {kL.detailSize, QFont::Normal, 0, 1.4, theme.palette.mutedText});
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(path);
    column->addWidget(entry);
  }
  column->addStretch(1);
  layoutKoPage(page, new KoAppBar(QStringLiteral("Licenses")), body.scroll);
  return page;
}
