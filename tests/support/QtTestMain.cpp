// The main of test programs that need one Qt application for their whole
// run (widgets, event loops, posted events). Widgets are drawn offscreen;
// the platform is chosen here too because test discovery runs the program
// without CTest's environment. A peer that goes away mid-write must not end
// the program, so SIGPIPE is ignored.
#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
