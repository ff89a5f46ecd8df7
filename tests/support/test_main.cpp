// Runs every test inside a Qt application, offscreen unless a platform is chosen.
#include <QApplication>
#include <gtest/gtest.h>

#include "core/app_paths.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  // Programs and libraries that the app starts or loads sit in the build's bin folder.
  overrideExecutableDir(QStringLiteral(KOLVANE_BIN_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
