// Sorting the report list: a device or record list of a few thousand rows
// must re-sort on a header click without a noticeable pause.
#include "controls/CReportCtrl.h"
#include "controls/ReportSort.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Fills the four columns from a scrambled number n, so the rows don't start out sorted. As 7919 is
// prime, each n from 0 to nRows - 1 comes up once unless nRows is a multiple of 7919; with 1000
// rows, row 1 gets 919.
void FillList(CReportCtrl& list, int nRows)
{
    list.SetColumnHeader("Name,100;Address,100;Size,80;Time,120");
    for (int i = 0; i < nRows; ++i) {
        const int n = (i * 7919) % nRows;
        int nRow = list.InsertItem(i, QStringLiteral("Camera %1").arg(n));
        list.SetItemText(nRow, 1, QStringLiteral("192.168.%1.%2").arg(n / 250).arg(n % 250));
        list.SetItemText(nRow, 2, QString::number(n * 1024));
        // Days stop at 28 so that every month has them; n = 13 gives 2024-2-14 10:13:00, without
        // zero padding.
        list.SetItemText(nRow, 3, QStringLiteral("2024-%1-%2 10:%3:00").arg(1 + n % 12).arg(1 + n % 28).arg(n % 60));
        list.SetItemData(nRow, n);
    }
}

void BM_SortNumbers(benchmark::State& state)
{
    CReportCtrl list;
    FillList(list, static_cast<int>(state.range(0)));
    bool bAscending = true;
    for (auto _ : state) {
        list.SortItems(2, bAscending);
        // Flipping the direction keeps later rounds from sorting a list already in the requested
        // order.
        bAscending = !bAscending;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortNumbers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SortTextsAndDates(benchmark::State& state)
{
    CReportCtrl list;
    FillList(list, static_cast<int>(state.range(0)));
    int nColumn = 0;
    for (auto _ : state) {
        list.SortItems(nColumn == 0 ? 0 : 3, true);
        // Switches between columns 0 and 3, so each sort starts from the other column's order.
        nColumn ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortTextsAndDates)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SortKey(benchmark::State& state)
{
    const QString texts[] = {"12345", "-3.5", "0x1F", "2023-01-02 08:00:00", "Camera 12", "门口"};
    for (auto _ : state)
        for (const QString& s : texts)
            benchmark::DoNotOptimize(MakeReportSortKey(s));
    // The 6 is the number of texts above and must change with them.
    state.SetItemsProcessed(state.iterations() * 6);
}
BENCHMARK(BM_SortKey);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform when constructed; the 0 keeps a
    // value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
