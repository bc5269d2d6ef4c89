#include <gtest/gtest.h>
#include <QGuiApplication>

#include "support/OwnTemporaryFolder.h"

// Core tests get a GUI application so that text can be measured in a font.
int main(int argc, char** argv) {
  OwnTemporaryFolder temporaryFolder;
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
