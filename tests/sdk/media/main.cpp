// One QApplication for the whole program: the player and playback widgets
// need it, and Qt allows only one per process.
#include <QApplication>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets are tested offscreen; test discovery runs without CTest's
    // environment, so make that the default here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The tests feed broken data on purpose; keep the decoders' complaints out.
    av_log_set_level(AV_LOG_FATAL);
    return RUN_ALL_TESTS();
}
