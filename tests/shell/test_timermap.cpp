// The timer map: window timer ids on Qt's timers, and the manual clock the
// start-up tests run on.
#include "compat/TimerMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CTimerOwner : public QObject {
public:
    CTimerMap map{this, [this](unsigned nId) { OnTimer(nId); }};
    std::vector<std::string> fired;
    std::function<void(unsigned)> fnExtra;

protected:
    void timerEvent(QTimerEvent* pEvent) override { map.HandleTimerEvent(pEvent); }

private:
    void OnTimer(unsigned nId)
    {
        fired.push_back(std::to_string(nId) + "@" + std::to_string(map.Now()));
        if (fnExtra)
            fnExtra(nId);
    }
};

} // namespace

TEST(TimerMap, RealTimersReportTheWindowsOwnIds)
{
    CTimerOwner owner;
    owner.fnExtra = [&](unsigned nId) { owner.map.KillTimer(nId); }; // once-only
    ASSERT_TRUE(owner.map.SetTimer(1002, 5));
    EXPECT_EQ(owner.map.Period(1002), 5);
    QElapsedTimer clock;
    clock.start();
    while (owner.fired.empty() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(owner.fired.size(), 1u);
    EXPECT_EQ(owner.fired[0].substr(0, 5), "1002@");
    EXPECT_FALSE(owner.map.IsActive(1002));
    EXPECT_EQ(owner.map.Period(1002), -1);
    EXPECT_FALSE(owner.map.KillTimer(1002));
}

TEST(TimerMap, ManualClockFiresInDueOrderAndFollowsChangesMadeByHandlers)
{
    CTimerOwner owner;
    owner.map.UseManualClock();
    owner.map.SetTimer(900, 2000);
    owner.map.SetTimer(200, 500);
    owner.map.SetTimer(1010, 1000);
    owner.map.SetTimer(1005, 1000); // due with 1010: fires after it, armed later
    owner.fnExtra = [&](unsigned nId) {
        if (nId == 200) {
            owner.map.KillTimer(200);
            owner.map.SetTimer(900, 2000); // re-armed: due at 2500 now
        } else if (nId == 900 || nId == 1005) {
            owner.map.KillTimer(nId);
        }
    };
    owner.map.AdvanceBy(2600);
    EXPECT_EQ(owner.fired, (std::vector<std::string>{"200@500", "1010@1000", "1005@1000", "1010@2000", "900@2500"}));
    EXPECT_EQ(owner.map.Now(), 2600);
    EXPECT_TRUE(owner.map.IsActive(1010));
    EXPECT_FALSE(owner.map.IsActive(900));

    // A zero period fires once per millisecond of clock, never in a loop.
    owner.fired.clear();
    owner.map.KillAll();
    owner.map.SetTimer(1, 0);
    owner.map.AdvanceBy(3);
    EXPECT_EQ(owner.fired.size(), 4u); // at +0, +1, +2, +3
}
