// CVideoWndCoord: the pane rectangles of one grid layout.
//
// Pure integer arithmetic on one client rectangle and a pane count; it knows
// nothing of windows. The video manager builds one on its stack for every
// layout operation, reads the rectangles of the layout it asked for and
// drops it. Cell sizes are truncating divisions of the client size; the
// pixels left over at the right and bottom edges belong to no pane, and a
// spanning pane is exactly span x cell (not "to the next edge").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One pane rectangle: top-left corner (client coordinates) and size.
struct _WND_COORD {
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;

    bool operator==(const _WND_COORD&) const = default;
};

// A client rectangle (left, top, right, bottom).
struct _WND_RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

class CVideoWndCoord {
public:
    // The thirteen layouts, as their pane counts.
    static constexpr std::array<int, 13> LAYOUTS{1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64, 100};
    static constexpr int TABLE_SIZE = 341;

    CVideoWndCoord(_WND_RECT rcClient, int nCount);
    virtual ~CVideoWndCoord() = default;

    // Fills the table of m_nCount; a count that is no layout fills nothing.
    int Calculate();

    // True for the thirteen layout counts.
    static bool IsLayout(int nCount);
    // Index of a layout's first entry in m_coord; -1 for any other count.
    static int FirstIndex(int nCount);
    // Entry k of the requested layout (k from 0, below the count).
    const _WND_COORD& At(int k) const { return m_coord[static_cast<std::size_t>(FirstIndex(m_nCount) + k)]; }

    // Entries of the layouts not asked for stay zero.
    std::array<_WND_COORD, TABLE_SIZE> m_coord{};
    _WND_RECT m_rcClient;
    int m_nCount;

private:
    void CalcRegular(int nFirst, int k);
    void CalcSpans(int nFirst, int nCols, int nRows, const int (*pCells)[4], int nPanes);
    void Set(int nIndex, int nCol, int nRow, int nSpanX, int nSpanY, int32_t a, int32_t b);
};
