// Measures a tone's frequency by its rising zero crossings, over whole
// periods, within each stretch of sound: played sound may pause (two or
// more zero samples in a row end a stretch), and a pause must not count
// as a slower tone.
#pragma once

#include <cstdint>
#include <vector>

inline double ToneFrequency(const std::vector<int16_t>& pcm, int nRate)
{
    long nCrossings = 0, nSpan = 0;
    long nFirst = -1, nLast = -1, nCount = 0;
    auto endStretch = [&] {
        if (nCount > 0) {
            nCrossings += nCount;
            nSpan += nLast - nFirst;
        }
        nFirst = nLast = -1;
        nCount = 0;
    };
    for (size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i] == 0 && pcm[i - 1] == 0) {
            endStretch();
            continue;
        }
        const bool bPauseStarts = pcm[i] == 0 && i + 1 < pcm.size() && pcm[i + 1] == 0;
        if (pcm[i - 1] < 0 && pcm[i] >= 0 && !bPauseStarts) {
            if (nFirst < 0)
                nFirst = static_cast<long>(i);
            else
                ++nCount;
            nLast = static_cast<long>(i);
        }
    }
    endStretch();
    return nSpan == 0 ? 0 : static_cast<double>(nCrossings) * nRate / static_cast<double>(nSpan);
}
