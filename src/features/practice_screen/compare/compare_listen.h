#pragma once
// Which side is heard in side-by-side mode (mute also mutes the reference), and how a
// pack stores it: by name, with the pack's muted flag winning over the name.
#include <QString>

enum class CompareListen { left = 0, right = 1, mute = 2 };

// "right" and "mute" by name; anything else is left. A muted pack opens with mute.
CompareListen compareListenFromPack(const QString &name, bool muted);
// "left", "right" or "mute".
QString compareListenName(CompareListen listen);
// "CompareListen." followed by the name.
QString compareListenText(CompareListen listen);
