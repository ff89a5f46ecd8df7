/*
 * Converts the heard side between the enum and the strings stored with a pack, so an unknown
 * stored name still yields a usable side.
 */
#include "features/practice_screen/compare/compare_listen.h"

CompareListen compareListenFromPack(const QString &name, bool muted) {
  if (muted) return CompareListen::mute;
  if (name == QStringLiteral("right")) return CompareListen::right;
  if (name == QStringLiteral("mute")) return CompareListen::mute;
  return CompareListen::left;
}

QString compareListenName(CompareListen listen) {
  switch (listen) {
    case CompareListen::mute: return QStringLiteral("mute");
    case CompareListen::right: return QStringLiteral("right");
    case CompareListen::left: break;
  }
  // Left leaves the switch by break and shares this return, so the function returns a name on
  // every path.
  return QStringLiteral("left");
}

QString compareListenText(CompareListen listen) { return QStringLiteral("CompareListen.") + compareListenName(listen); }
