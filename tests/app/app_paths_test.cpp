/*
 * Expects executableDir() to equal the folder compiled in as KOLVANE_BIN_DIR.
 */
#include <gtest/gtest.h>

#include "app/app_paths.h"

TEST(Build, ExecutableDirIsOverriddenForTests) { EXPECT_EQ(executableDir(), QStringLiteral(KOLVANE_BIN_DIR)); }
