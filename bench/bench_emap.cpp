// The electronic map at size: 100 maps and 2,000 placed devices on a
// 4000 x 3000 JPEG site plan, 100 of the shown map's devices blinking.
// Measured in the same run:
// - one blink tick (the alarm state of the 100 devices set and the canvas
//   repainted) against one decode of the plan with QImageReader
//   (goal: at most 0.1 of the decode);
// - a load plus a save of both map files (goal: under 50 ms), against the
//   same bytes read and written as plain files (no record unpacking, no
//   temporary file, flush or rename): what the crash-safe save costs.
#include "alarms/CMapDlg.h"
#include "alarms/MapData.h"
#include "compat/AtomicFile.h"
#include "controls/StringTable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    LoadStringTable(LANGUAGE_ENGLISH);
    const std::string strDir =
        (fs::temp_directory_path() / ("vq-bench-emap-" + std::to_string(getpid()))).string() + "/";
    fs::create_directories(strDir + "MapData");

    QImage plan(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < plan.height(); ++y)
        for (int x = 0; x < plan.width(); ++x)
            plan.setPixel(x, y, qRgb((x * 7) & 255, (y * 3) & 255, ((x + y) * 5) & 255));
    const QString strPlan = QString::fromStdString(strDir + "plan.jpg");
    plan.save(strPlan, "JPG", 85);

    {
        CMapStore store(strDir + "MapData");
        for (int m = 0; m < 100; ++m)
            store.m_lstMap.push_back({m ? 1 : 0, "Map" + std::to_string(m), strPlan.toStdString(),
                                      m ? "Map0" : "", 20 + m * 7, 30 + m * 5});
        for (int d = 0; d < 2000; ++d)
            store.m_lstDev.push_back({"Map" + std::to_string(d % 20), "cam" + std::to_string(d), 0,
                                      20 + (d * 37) % 900, 20 + (d * 53) % 600});
        store.Save();
    }

    // One decode of the plan, the reference.
    double fDecode = 1e9;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        QImageReader reader(strPlan);
        const QImage img = reader.read();
        fDecode = std::min(fDecode, t.nsecsElapsed() / 1e6);
        if (img.isNull())
            return 1;
    }

    CMapDlg canvas(nullptr, strDir + "MapData");
    canvas.resize(1000, 700);
    canvas.show();
    canvas.ShowMap("Map0");
    canvas.repaint();
    std::vector<std::string> vecBlink;
    for (const _MAP_DEV_INFO& d : canvas.Store().m_lstDev)
        if (d.szMapName == "Map0" && vecBlink.size() < 100)
            vecBlink.push_back(d.szDevName);

    double fTick = 1e9;
    for (int nPhase = 1; nPhase <= 10; ++nPhase) {
        QElapsedTimer t;
        t.start();
        for (const std::string& s : vecBlink)
            canvas.SetDeviceAlarm(s, nPhase & 1);
        canvas.repaint(canvas.rect()); // the worst case: the whole canvas
        QApplication::processEvents();
        fTick = std::min(fTick, t.nsecsElapsed() / 1e6);
    }

    double fFiles = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        CMapStore store(strDir + "MapData");
        store.Load();
        store.Save();
        fFiles = std::min(fFiles, t.nsecsElapsed() / 1e6);
    }

    // The reference: both files read whole and written back in place.
    double fPlain = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        for (const char* pszName : {"MapInfo.dll", "MapDevInfo.dll"}) {
            const std::string strFile = strDir + "MapData/" + pszName;
            std::string strBytes(static_cast<size_t>(fs::file_size(strFile)), '\0');
            {
                std::ifstream in(strFile, std::ios::binary);
                in.read(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
            }
            std::ofstream out(strFile + ".plain", std::ios::binary | std::ios::trunc);
            out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
        }
        fPlain = std::min(fPlain, t.nsecsElapsed() / 1e6);
    }
    // The same bytes through the crash-safe writer (flush and rename), no
    // records packed: what of the save is the disk's.
    double fAtomic = 1e9;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        for (const char* pszName : {"MapInfo.dll", "MapDevInfo.dll"}) {
            const std::string strFile = strDir + "MapData/" + pszName;
            std::string strBytes(static_cast<size_t>(fs::file_size(strFile)), '\0');
            {
                std::ifstream in(strFile, std::ios::binary);
                in.read(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
            }
            WriteFileAtomic(strFile + ".atomic", strBytes);
        }
        fAtomic = std::min(fAtomic, t.nsecsElapsed() / 1e6);
    }
    const auto nBytes = fs::file_size(strDir + "MapData/MapInfo.dll") + fs::file_size(strDir + "MapData/MapDevInfo.dll");

    std::printf("plan decode (QImageReader): %.2f ms\n", fDecode);
    std::printf("blink tick of %zu devices: %.2f ms (%.3f of a decode; goal <= 0.1) %s\n", vecBlink.size(), fTick,
                fTick / fDecode, fTick <= 0.1 * fDecode ? "OK" : "MISSED");
    std::printf("load + save of 100 maps and 2000 devices (%ju bytes): %.2f ms (goal < 50 ms) %s\n",
                static_cast<uintmax_t>(nBytes), fFiles, fFiles < 50 ? "OK" : "MISSED");
    std::printf("plain read + write of the same bytes: %.2f ms (the save costs %.1f times that)\n", fPlain,
                fFiles / std::max(fPlain, 1e-6));
    std::printf("the same bytes read and written through the crash-safe writer: %.2f ms\n", fAtomic);
    fs::remove_all(strDir);
    return 0;
}
