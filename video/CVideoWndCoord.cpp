/*
 * Turns a pane count into pane rectangles kept in one flat table, where every layout has its own
 * fixed block. The constructor runs Calculate, which finds the block through FirstIndex and hands
 * it to CalcRegular for square grids or CalcSpans for the irregular ones. Both derive a cell size
 * from the client rectangle and leave the writing to Set.
 */
#include "video/CVideoWndCoord.h"

namespace {

// Irregular layouts: column, row, span in columns, span in rows per position.
constexpr int CELLS_6[6][4] = {{0, 0, 2, 2}, {2, 0, 1, 1}, {2, 1, 1, 1}, {2, 2, 1, 1}, {1, 2, 1, 1}, {0, 2, 1, 1}};
constexpr int CELLS_8[8][4] = {{0, 0, 3, 3}, {3, 0, 1, 1}, {3, 1, 1, 1}, {3, 2, 1, 1},
                               {3, 3, 1, 1}, {2, 3, 1, 1}, {1, 3, 1, 1}, {0, 3, 1, 1}};
constexpr int CELLS_10[10][4] = {{0, 0, 2, 1}, {2, 0, 2, 1}, {0, 1, 1, 1}, {1, 1, 1, 1}, {2, 1, 1, 1},
                                 {3, 1, 1, 1}, {0, 2, 1, 1}, {1, 2, 1, 1}, {2, 2, 1, 1}, {3, 2, 1, 1}};
constexpr int CELLS_13[13][4] = {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 0, 1, 1}, {0, 1, 1, 1},
                                 {1, 1, 2, 2}, {3, 1, 1, 1}, {0, 2, 1, 1}, {3, 2, 1, 1}, {0, 3, 1, 1},
                                 {1, 3, 1, 1}, {2, 3, 1, 1}, {3, 3, 1, 1}};

// Running sums of LAYOUTS, index for index: 6 panes start at 1 + 4 = 5, and the last block at 241
// + 100 ends exactly at TABLE_SIZE. A new layout must change both arrays and the size together.
constexpr int FIRST[13] = {0, 1, 5, 11, 19, 28, 38, 51, 67, 92, 128, 177, 241};

} // namespace

CVideoWndCoord::CVideoWndCoord(_WND_RECT rcClient, int nCount) : m_rcClient(rcClient), m_nCount(nCount)
{
    Calculate();
}

bool CVideoWndCoord::IsLayout(int nCount)
{
    return FirstIndex(nCount) >= 0;
}

int CVideoWndCoord::FirstIndex(int nCount)
{
    for (std::size_t i = 0; i < LAYOUTS.size(); ++i)
        if (LAYOUTS[i] == nCount)
            return FIRST[i];
    return -1;
}

void CVideoWndCoord::Set(int nIndex, int nCol, int nRow, int nSpanX, int nSpanY, int32_t a, int32_t b)
{
    _WND_COORD& c = m_coord[static_cast<std::size_t>(nIndex)];
    c.x = m_rcClient.left + nCol * a;
    c.y = m_rcClient.top + nRow * b;
    c.cx = nSpanX * a;
    c.cy = nSpanY * b;
}

void CVideoWndCoord::CalcRegular(int nFirst, int k)
{
    const int32_t a = (m_rcClient.right - m_rcClient.left) / k;
    const int32_t b = (m_rcClient.bottom - m_rcClient.top) / k;
    for (int p = 0; p < k * k; ++p)
        Set(nFirst + p, p % k, p / k, 1, 1, a, b);
}

void CVideoWndCoord::CalcSpans(int nFirst, int nCols, int nRows, const int (*pCells)[4], int nPanes)
{
    // For six panes in 1000 x 700, a is 333 and b is 233, so the 2 x 2 pane measures 666 x 466 and
    // its right neighbour starts at x = 666.
    const int32_t a = (m_rcClient.right - m_rcClient.left) / nCols;
    const int32_t b = (m_rcClient.bottom - m_rcClient.top) / nRows;
    for (int p = 0; p < nPanes; ++p)
        Set(nFirst + p, pCells[p][0], pCells[p][1], pCells[p][2], pCells[p][3], a, b);
}

int CVideoWndCoord::Calculate()
{
    // This is -1 for an unknown count, but the switch then takes the default and never uses it as
    // an index.
    const int nFirst = FirstIndex(m_nCount);
    switch (m_nCount) {
    case 1: CalcRegular(nFirst, 1); break;
    case 4: CalcRegular(nFirst, 2); break;
    case 9: CalcRegular(nFirst, 3); break;
    case 16: CalcRegular(nFirst, 4); break;
    case 25: CalcRegular(nFirst, 5); break;
    case 36: CalcRegular(nFirst, 6); break;
    case 49: CalcRegular(nFirst, 7); break;
    case 64: CalcRegular(nFirst, 8); break;
    case 100: CalcRegular(nFirst, 10); break;
    case 6: CalcSpans(nFirst, 3, 3, CELLS_6, 6); break;
    case 8: CalcSpans(nFirst, 4, 4, CELLS_8, 8); break;
    case 10: CalcSpans(nFirst, 4, 3, CELLS_10, 10); break;
    case 13: CalcSpans(nFirst, 4, 4, CELLS_13, 13); break;
    default: break;
    }
    return 0;
}
