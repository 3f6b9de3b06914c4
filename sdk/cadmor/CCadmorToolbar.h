// The playback pane's own toolbar and progress bar: play, pause, stop,
// slower, faster, previous, next and a progress slider along the pane's
// bottom edge. Each button becomes a toolbar command of the pane (event 4):
// 1 continue, 2 pause, 3 stop, 4 faster (factor), 6 previous, 7 next,
// 8 slower (divisor), 9 seek (seconds), 12 normal speed.
#pragma once

#include <QWidget>

#include <functional>

class QSlider;
class QToolButton;

class CCadmorToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int HEIGHT = 22;
    // The buttons' object names, for tests and the pane's own lookups.
    static constexpr const char* NAME_PLAY = "cadmorPlay";
    static constexpr const char* NAME_PAUSE = "cadmorPause";
    static constexpr const char* NAME_STOP = "cadmorStop";
    static constexpr const char* NAME_SLOWER = "cadmorSlower";
    static constexpr const char* NAME_FASTER = "cadmorFaster";
    static constexpr const char* NAME_PREVIOUS = "cadmorPrevious";
    static constexpr const char* NAME_NEXT = "cadmorNext";
    static constexpr const char* NAME_PROGRESS = "cadmorProgress";

    using Command = std::function<void(long nCommand, long nValue)>;
    // fnSpeed gives the pane's present speed factor (0.5 = half speed).
    CCadmorToolbar(QWidget* pParent, Command fnCommand, std::function<double()> fnSpeed);

    // The progress bar follows the play position unless the operator drags it.
    void SetProgress(int nSecond, int nLength);
    QSlider* Progress() const { return m_pProgress; }

private:
    QToolButton* Button(const char* pszName, const QString& strText, const QString& strTip);
    void Faster();
    void Slower();

    Command m_fnCommand;
    std::function<double()> m_fnSpeed;
    QSlider* m_pProgress = nullptr;
};
