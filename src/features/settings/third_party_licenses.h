#pragma once
// The components this build of Kolvane ships or links, with their licences, for the
// licence page. Texts are Chinese like the rest of the app; names stay as their makers write them.
#include <QList>
#include <QString>

struct ThirdPartyComponent {
  QString name;
  QString license;
  // The licence text as Debian installs it.
  QString copyrightFile;
};

QList<ThirdPartyComponent> thirdPartyComponents();

// The licence page: the application name, then one entry per component.
class QWidget;
QWidget *makeThirdPartyLicensePage();
