// The device page's LAN search and batch add with 250 simulated devices:
// how many poll ticks until every device is listed (goal: two), the UI time
// of the batch add (goal: under 1 s), the time until every added device is
// online (goal: 10 s), and the UI thread's longest pause meanwhile (goal:
// under 100 ms). The reference of the same run is the bare search control
// collecting the same 250 answers without the page.
#include "controls/CReportCtrl.h"
#include "controls/StringTable.h"
#include "devices/tree/CDevTree.h"
#include "devices/CDeviceModule.h"
#include "devices/conn/COstrelCtrl.h"
#include "devices/settings/CSettingDevInfoDlg.h"
#include "devices/conn/CTravikCtrl.h"
#include "devices/conn/DevConnections.h"
#include "foundation/DevInfo.h"
#include "shell/CQuelvinDlg.h"
#include "shell/Module.h"
#include "tools/devsim/DevSim.h"

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

bool Pump(const std::function<bool()>& done, int nMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > nMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is known
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char szDir[] = "/tmp/vq-bench-search.XXXXXX";
    if (!mkdtemp(szDir))
        return 1;
    setenv("VQ_MODULE_DIR", szDir, 1);
    QApplication app(argc, argv);
    LoadStringTable(LANGUAGE_ENGLISH);
    const int nDevices = bench::EnvInt("VQ_BENCH_DEVICES", 250);

    SDevSimOptions opt;
    opt.nCameras = nDevices;
    opt.strPassword = GetDefaultDevicePassword();
    CDevSim sim(opt);
    std::string strError;
    if (!sim.Start(&strError)) {
        fprintf(stderr, "devsim: %s\n", strError.c_str());
        return 1;
    }

    // Reference: the search control alone.
    QElapsedTimer t;
    {
        COstrelCtrl ctrl;
        ctrl.SetSearchTarget(sim.SearchAddress(), sim.SearchPort());
        t.start();
        ctrl.StartSearch();
        const bool bAll = Pump([&] { return ctrl.GetSearchCount() >= nDevices; }, 20000);
        printf("reference: the search control has %ld of %d answers after %lld ms%s\n", ctrl.GetSearchCount(),
               nDevices, static_cast<long long>(t.elapsed()), bAll ? "" : " (gave up)");
        ctrl.StopSearch();
    }

    CDeviceModule module;
    RegisterModule(module);
    g_lstDevGroupInfo = {{"Default", 1}};
    auto pMain = std::make_unique<CQuelvinDlg>();
    g_pMainDlg = pMain.get();
    g_pTravikCtrl = new CTravikCtrl();
    CDevTree::GetInstance()->Init();
    auto pPage = std::make_unique<CSettingDevInfoDlg>();
    pPage->SearchCtrl()->SetSearchTarget(sim.SearchAddress(), sim.SearchPort());

    // The UI thread's longest pause: a 10 ms timer notes the gaps.
    QElapsedTimer tick;
    tick.start();
    qint64 nLongest = 0, nLast = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 n = tick.elapsed();
        nLongest = std::max(nLongest, n - nLast);
        nLast = n;
    });
    nLast = tick.elapsed();
    watch.start(10);

    t.restart();
    pPage->findChild<QPushButton*>(QString::number(CSettingDevInfoDlg::IDC_BTN_IPC_SEARCH))->click();
    const bool bListed =
        Pump([&] { return pPage->SearchList()->GetItemCount() >= nDevices; }, 4 * CSettingDevInfoDlg::SEARCH_POLL_MS);
    const double dTicks = double(t.elapsed()) / double(int(CSettingDevInfoDlg::SEARCH_POLL_MS));
    printf("page: %d of %d devices listed after %lld ms (%.1f poll ticks; goal: within 2)\n",
           pPage->SearchList()->GetItemCount(), nDevices, static_cast<long long>(t.elapsed()), dTicks);
    pPage->findChild<QPushButton*>(QString::number(CSettingDevInfoDlg::IDC_BTN_IPC_SEARCH))->click();
    pPage->findChild<QCheckBox*>(QString::number(CSettingDevInfoDlg::IDC_CHECK_ALL))->click();

    // The add ends with a notice naming the devices on factory credentials:
    // closed as soon as it shows, and its wait is not counted.
    qint64 nNoticeMs = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* p = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            nNoticeMs += 20;
            p->accept();
        }
    });
    closer.start(20);
    QElapsedTimer add;
    add.start();
    pPage->OnBnClickedBtnIpcAdd();
    const qint64 nAddMs = add.elapsed() - nNoticeMs;
    closer.stop();
    printf("batch add: %zu records in %lld ms of UI time (goal: under 1000)\n", g_lstDevInfo.size(),
           static_cast<long long>(nAddMs));
    // The add itself runs on the UI thread; the pauses that count are those
    // around it.
    nLongest = 0;
    nLast = tick.elapsed();
    t.restart();
    auto online = [] {
        std::lock_guard lock(g_csDevInfo);
        int n = 0;
        for (const _DEV_INFO& d : g_lstDevInfo)
            n += d.Online == 1;
        return n;
    };
    const bool bOnline = Pump([&] { return online() >= nDevices; }, 30000);
    printf("online: %d of %d after %lld ms (goal: within 10000)%s\n", online(), nDevices,
           static_cast<long long>(t.elapsed()), bOnline ? "" : " (gave up)");
    printf("longest UI pause while they came online: %lld ms (goal: under 100)\n", static_cast<long long>(nLongest));
    watch.stop();
    pPage.reset();
    ReleaseMediaControls();
    pMain.reset();
    UnregisterModule(module);
    return bListed && bOnline ? 0 : 2;
}
