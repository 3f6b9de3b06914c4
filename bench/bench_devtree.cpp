// Device tree speed: filling the grouped and online trees with 2,000
// devices in 50 groups (goal: under 200 ms), and one device's status change
// (goal: only its item is touched, so the cost does not grow with the tree).
#include "devices/tree/CDevTree.h"
#include "foundation/DevInfo.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Replaces the global lists the tree is built from. Devices go round the groups in turn, so 2,000
// in 50 groups give 40 each, and device 51 lands in Group 1. nGroups must be above zero, as it is
// the divisor. Every third device, from index 0, is offline: 667 of 2,000.
void FillDevices(int nDevices, int nGroups)
{
    g_lstDevInfo.clear();
    g_lstDevGroupInfo.clear();
    for (int g = 0; g < nGroups; ++g)
        g_lstDevGroupInfo.push_back({"Group " + std::to_string(g), g == 0 ? 1 : 0});
    for (int i = 0; i < nDevices; ++i) {
        _DEV_INFO d;
        d.DevType = DEV_TYPE_CAMERA;
        d.DevId = "ID" + std::to_string(i);
        d.DevName = "Camera " + std::to_string(i);
        d.GroupName = "Group " + std::to_string(i % nGroups);
        d.Online = i % 3 ? 1 : 0;
        g_lstDevInfo.push_back(std::move(d));
    }
}

void BM_InitDevTree(benchmark::State& state)
{
    FillDevices(static_cast<int>(state.range(0)), 50);
    QTreeWidget tree;
    tree.resize(219, 700);
    tree.show();
    // Only the first iteration meets an empty tree; later ones start from what the previous call
    // left.
    for (auto _ : state)
        CDevTree::GetInstance()->InitDevTree(&tree, false);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InitDevTree)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_InitOnlineTree(benchmark::State& state)
{
    FillDevices(static_cast<int>(state.range(0)), 50);
    QTreeWidget tree;
    tree.resize(219, 700);
    tree.show();
    for (auto _ : state)
        CDevTree::GetInstance()->InitOnlineTree(&tree, false);
}
BENCHMARK(BM_InitOnlineTree)->Arg(2000)->Unit(benchmark::kMillisecond);

// One device goes online and offline again: only its item changes.
void BM_UpdateOneDevice(benchmark::State& state)
{
    FillDevices(static_cast<int>(state.range(0)), 50);
    QTreeWidget tree;
    tree.resize(219, 700);
    tree.show();
    CDevTree::GetInstance()->InitDevTree(&tree, false);
    // Looked up before the loop, so the walk through the list is not timed. The reference stays
    // good because the loop adds or removes no records. With 2,000 devices it is index 1000, which
    // starts online.
    _DEV_INFO& dev = *std::next(g_lstDevInfo.begin(), static_cast<long>(g_lstDevInfo.size() / 2));
    for (auto _ : state) {
        // Flipping the state gives every update a real change to show. Similar times for 500 and
        // 2,000 devices mean the cost does not follow the tree's size.
        dev.Online = !dev.Online;
        CDevTree::GetInstance()->UpdateDevItemStatus(&tree, &dev);
    }
}
BENCHMARK(BM_UpdateOneDevice)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The whole-tree refresh, for comparison.
void BM_UpdateAllIcons(benchmark::State& state)
{
    FillDevices(2000, 50);
    QTreeWidget tree;
    tree.show();
    CDevTree::GetInstance()->InitDevTree(&tree, false);
    for (auto _ : state) {
        // Flips the flag on all devices, so no refresh finds the icons' state unchanged; this pass
        // is part of the measured time.
        for (_DEV_INFO& d : g_lstDevInfo)
            d.bWatching = !d.bWatching;
        CDevTree::GetInstance()->UpdateDevStatusIcons(&tree);
    }
}
BENCHMARK(BM_UpdateAllIcons)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed; the 0 keeps a
    // value the caller has already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
