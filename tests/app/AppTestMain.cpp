// The windows' tests need a GUI application; without a display they run on
// Qt's offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "dbmanager/ConfigStore.h"

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    trovix::store::RegisterConfigStore();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
