/*
 * Builds a dark bar of seven buttons and a seek slider, and turns their use into command numbers
 * for the callback its owner passes in. Most buttons send a fixed number; Faster and Slower first
 * ask the owner for the current speed, so the bar keeps none of its own that could go stale. The
 * owner reports progress through SetProgress, which gives way while the handle is being dragged.
 */
#include "sdk/cadmor/CCadmorToolbar.h"

#include <QHBoxLayout>
#include <QSlider>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// fnCommand must be callable, as clicks call it untested; an empty fnSpeed counts as speed 1.
CCadmorToolbar::CCadmorToolbar(QWidget* pParent, Command fnCommand, std::function<double()> fnSpeed)
    : QWidget(pParent), m_fnCommand(std::move(fnCommand)), m_fnSpeed(std::move(fnSpeed))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(pal);
    // The buttons keep their white symbols on the dark bar in every state:
    // the platform style's raised hover face is light, and white on it is
    // a blank square.
    setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"
                                 "QToolButton:hover { background: rgb(85, 85, 85); }"
                                 "QToolButton:pressed { background: rgb(20, 20, 20); }"));
    auto* pRow = new QHBoxLayout(this);
    pRow->setContentsMargins(2, 1, 2, 1);
    pRow->setSpacing(2);
    QToolButton* pPlay = Button(NAME_PLAY, QStringLiteral("\u25B6"), QStringLiteral("Play"));
    QToolButton* pPause = Button(NAME_PAUSE, QStringLiteral("\u2016"), QStringLiteral("Pause"));
    QToolButton* pStop = Button(NAME_STOP, QStringLiteral("\u25A0"), QStringLiteral("Stop"));
    QToolButton* pSlower = Button(NAME_SLOWER, QStringLiteral("\u00AB"), QStringLiteral("Slower"));
    QToolButton* pFaster = Button(NAME_FASTER, QStringLiteral("\u00BB"), QStringLiteral("Faster"));
    QToolButton* pPrevious = Button(NAME_PREVIOUS, QStringLiteral("\u21E4"), QStringLiteral("Previous"));
    QToolButton* pNext = Button(NAME_NEXT, QStringLiteral("\u21E5"), QStringLiteral("Next"));
    m_pProgress = new QSlider(Qt::Horizontal, this);
    m_pProgress->setObjectName(QString::fromLatin1(NAME_PROGRESS));
    // Without a length the handle has nowhere to go; SetProgress opens the range.
    m_pProgress->setRange(0, 0);
    for (QWidget* p : {static_cast<QWidget*>(pPlay), static_cast<QWidget*>(pPause), static_cast<QWidget*>(pStop),
                       static_cast<QWidget*>(pSlower), static_cast<QWidget*>(pFaster),
                       static_cast<QWidget*>(pPrevious), static_cast<QWidget*>(pNext)})
        pRow->addWidget(p);
    pRow->addWidget(m_pProgress, 1);
    connect(pPlay, &QToolButton::clicked, this, [this] { m_fnCommand(1, 0); });
    connect(pPause, &QToolButton::clicked, this, [this] { m_fnCommand(2, 0); });
    connect(pStop, &QToolButton::clicked, this, [this] { m_fnCommand(3, 0); });
    connect(pSlower, &QToolButton::clicked, this, &CCadmorToolbar::Slower);
    connect(pFaster, &QToolButton::clicked, this, &CCadmorToolbar::Faster);
    connect(pPrevious, &QToolButton::clicked, this, [this] { m_fnCommand(6, 0); });
    connect(pNext, &QToolButton::clicked, this, [this] { m_fnCommand(7, 0); });
    // A seek when the operator lets the handle go (or clicks the groove).
    connect(m_pProgress, &QSlider::sliderReleased, this, [this] { m_fnCommand(9, m_pProgress->value()); });
    // This signal comes before the slider takes over its new value, so sliderPosition holds the
    // target while value is still the old one. SetProgress triggers neither signal, so playback
    // progress causes no seek.
    connect(m_pProgress, &QSlider::actionTriggered, this, [this](int nAction) {
        if (nAction == QAbstractSlider::SliderPageStepAdd || nAction == QAbstractSlider::SliderPageStepSub)
            m_fnCommand(9, m_pProgress->sliderPosition());
    });
}

// The button belongs to the bar as its Qt parent; two pixels less than HEIGHT leave room for the
// row's margins of one pixel above and below.
QToolButton* CCadmorToolbar::Button(const char* pszName, const QString& strText, const QString& strTip)
{
    auto* p = new QToolButton(this);
    p->setObjectName(QString::fromLatin1(pszName));
    p->setText(strText);
    p->setToolTip(strTip);
    p->setAutoRaise(true);
    p->setFixedSize(HEIGHT - 2, HEIGHT - 2);
    QPalette pal = p->palette();
    pal.setColor(QPalette::ButtonText, Qt::white);
    p->setPalette(pal);
    return p;
}

void CCadmorToolbar::SetProgress(int nSecond, int nLength)
{
    if (m_pProgress->isSliderDown())
        return;
    // The range goes first because a slider confines its value to the range it has. Second 95 of
    // 90 shows as 90.
    m_pProgress->setRange(0, std::max(nLength, 0));
    m_pProgress->setValue(std::clamp(nSecond, 0, std::max(nLength, 0)));
}

// One step up the ladder from 1/32 to 32. At 0.25 the divisor 4 is halved, giving command 8 with
// 2; at 0.5 it would be 1, so normal speed is sent as 12. From 1 upwards the factor doubles, and
// 32 stays 32.
void CCadmorToolbar::Faster()
{
    const double d = m_fnSpeed ? m_fnSpeed() : 1.0;
    if (d < 1.0) {
        const long nDivisor = std::lround(1.0 / d) / 2;
        if (nDivisor < 2)
            m_fnCommand(12, 0);
        else
            m_fnCommand(8, nDivisor);
        return;
    }
    m_fnCommand(4, std::min<long>(std::lround(d) * 2, 32));
}

// The mirror of Faster: 8 becomes command 4 with 4, and 1 becomes command 8 with 2. From 2 it must
// send 12, because PlayControl reads a faster value of 1 as continue and would leave the speed at
// 2.
void CCadmorToolbar::Slower()
{
    const double d = m_fnSpeed ? m_fnSpeed() : 1.0;
    if (d > 1.0) {
        const long nFactor = std::lround(d) / 2;
        if (nFactor < 2)
            m_fnCommand(12, 0);
        else
            m_fnCommand(4, nFactor);
        return;
    }
    m_fnCommand(8, std::min<long>(std::lround(1.0 / d) * 2, 32));
}
