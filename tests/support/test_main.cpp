// The main of every test program: the application object lives on main's stack, so it is gone before
// main returns and Qt's own globals are torn down after it, with no work of it left running.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    const QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
