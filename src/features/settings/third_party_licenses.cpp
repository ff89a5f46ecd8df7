/*
 * Builds the licence page from a fixed list of components. thirdPartyComponents supplies the
 * names, licences and paths, and makeThirdPartyLicensePage turns each record into three labels in
 * one scrolling column. The licence files themselves are not opened here; the page shows only
 * where they are.
 */
#include "features/settings/third_party_licenses.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_app_bar.h"
#include "ui/widgets/ko_label.h"
#include "ui/widgets/ko_page.h"

namespace {

// The column width comes from the shared theme metrics, which must stay a compile-time constant
// because kL below is constexpr.
struct LicensePageMetrics {
  int maxColumnWidth = kKolvaneMetrics.columnMaxWidth;
  int margin = 20;
  int nameSize = 20;
  int entryGap = 14;
  int componentSize = 15;
  int detailSize = 13;
};
constexpr LicensePageMetrics kL;

QString doc(const char *package) { return QStringLiteral("/usr/share/doc/") + QLatin1String(package) + QStringLiteral("/copyright"); }

}  // namespace

// The order here is the order on the page. Some package names carry a number, as libssl3 does, so
// a move to another package needs its path changed too.
QList<ThirdPartyComponent> thirdPartyComponents() {
  return {
      {QStringLiteral("Qt 6 (Core, Gui, Widgets, Concurrent, Multimedia)"),
       QStringLiteral("GNU LGPL 3.0（Debian 的软件包也可按 GPL 2.0 / 3.0 使用）"), doc("libqt6core6")},
      {QStringLiteral("libmpv (mpv)"), QStringLiteral("GNU GPL 2.0 或更高版本（按 Debian 的构建方式）"), doc("libmpv2")},
      {QStringLiteral("FFmpeg（libavcodec、libavformat、libswscale、libavutil 与 ffmpeg 程序）"),
       QStringLiteral("GNU GPL 2.0 或更高版本（按 Debian 的构建方式，含 GPL 组件）"), doc("ffmpeg")},
      {QStringLiteral("SDL 2"), QStringLiteral("zlib 许可证"), doc("libsdl2-2.0-0")},
      {QStringLiteral("QCoro"), QStringLiteral("MIT 许可证"), doc("libqcoro6core0")},
      {QStringLiteral("JSON for Modern C++ (nlohmann/json)"), QStringLiteral("MIT 许可证"), doc("nlohmann-json3-dev")},
      {QStringLiteral("OpenSSL (libcrypto)"), QStringLiteral("Apache 许可证 2.0"), doc("libssl3")},
      {QStringLiteral("libjpeg-turbo (TurboJPEG)"), QStringLiteral("IJG 许可证、BSD 三条款许可证与 zlib 许可证"),
       doc("libturbojpeg0")},
      {QStringLiteral("Noto Sans CJK 字体"), QStringLiteral("SIL 开放字体许可证 1.1"), doc("fonts-noto-cjk")},
      {QStringLiteral("Rubber Band Library"), QStringLiteral("GNU GPL 2.0 或更高版本"), doc("librubberband2")},
  };
}

// Returns a page without a parent, so the caller has to take ownership.
QWidget *makeThirdPartyLicensePage() {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("license-page"));
  const KoPageBody body = makeKoPageBody(kL.maxColumnWidth, kL.margin);
  QVBoxLayout *column = body.column;
  column->setSpacing(kL.entryGap);
  column->addWidget(koLabel(QStringLiteral("Kolvane"), {kL.nameSize, QFont::DemiBold, 0, 0, {}}));
  column->addWidget(koLabel(QStringLiteral("Kolvane 使用了以下组件。各组件的完整许可文本随组件安装在本机。"),
                            {kL.detailSize, QFont::Normal, 0, 1.45, theme.palette.secondaryText}));
  for (const ThirdPartyComponent &c : thirdPartyComponents()) {
    auto *entry = new QWidget;
    entry->setObjectName(QStringLiteral("license-entry"));
    entry->setAccessibleName(c.name);
    auto *lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(koLabel(c.name, {kL.componentSize, QFont::DemiBold, 0, 1.3, {}}));
    lines->addWidget(koLabel(c.license, {kL.detailSize, QFont::Normal, 0, 1.4, {}}));
    QLabel *path = koLabel(QStringLiteral("许可文本：") + c.copyrightFile,
                           {kL.detailSize, QFont::Normal, 0, 1.4, theme.palette.mutedText});
    // Lets the user select the path with the mouse and copy it.
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(path);
    column->addWidget(entry);
  }
  // Takes up spare height below the last entry, so the entries stay together at the top.
  column->addStretch(1);
  layoutKoPage(page, new KoAppBar(QStringLiteral("第三方软件许可")), body.scroll);
  return page;
}
