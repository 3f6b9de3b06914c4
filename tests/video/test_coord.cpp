// Pane geometry: the worked rectangles of every irregular layout and a few
// regular ones, for several client rectangles, plus the properties every
// layout keeps (inside the client area, no overlap, truncating division).
#include "video/CVideoWndCoord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct SCase {
    _WND_RECT rc;
    int nCount;
    int nPos;
    _WND_COORD expect;
};

const _WND_RECT R1003{0, 0, 1003, 761};
const _WND_RECT ROFF{10, 20, 1013, 781}; // the same size, shifted
const _WND_RECT R800{0, 0, 800, 600};

const std::vector<SCase> CASES = {
    // layout 6 over 1003 x 761: a = 334, b = 253; bottom row right to left
    {R1003, 6, 0, {0, 0, 668, 506}},
    {R1003, 6, 1, {668, 0, 334, 253}},
    {R1003, 6, 2, {668, 253, 334, 253}},
    {R1003, 6, 3, {668, 506, 334, 253}},
    {R1003, 6, 4, {334, 506, 334, 253}},
    {R1003, 6, 5, {0, 506, 334, 253}},
    // layout 8: a = 250, b = 190
    {R1003, 8, 0, {0, 0, 750, 570}},
    {R1003, 8, 1, {750, 0, 250, 190}},
    {R1003, 8, 2, {750, 190, 250, 190}},
    {R1003, 8, 3, {750, 380, 250, 190}},
    {R1003, 8, 4, {750, 570, 250, 190}},
    {R1003, 8, 5, {500, 570, 250, 190}},
    {R1003, 8, 6, {250, 570, 250, 190}},
    {R1003, 8, 7, {0, 570, 250, 190}},
    // layout 10: a = 250, b = 253
    {R1003, 10, 0, {0, 0, 500, 253}},
    {R1003, 10, 1, {500, 0, 500, 253}},
    {R1003, 10, 2, {0, 253, 250, 253}},
    {R1003, 10, 5, {750, 253, 250, 253}},
    {R1003, 10, 6, {0, 506, 250, 253}},
    {R1003, 10, 9, {750, 506, 250, 253}},
    // layout 13: the large pane is position 5; 7 and 8 flank it in row 2
    {R1003, 13, 4, {0, 190, 250, 190}},
    {R1003, 13, 5, {250, 190, 500, 380}},
    {R1003, 13, 6, {750, 190, 250, 190}},
    {R1003, 13, 7, {0, 380, 250, 190}},
    {R1003, 13, 8, {750, 380, 250, 190}},
    {R1003, 13, 12, {750, 570, 250, 190}},
    // regular layouts
    {R1003, 1, 0, {0, 0, 1003, 761}},
    {R1003, 4, 1, {501, 0, 501, 380}},
    {R1003, 16, 1, {250, 0, 250, 190}},
    {R1003, 16, 4, {0, 190, 250, 190}},
    {R1003, 16, 15, {750, 570, 250, 190}},
    {R1003, 100, 99, {900, 684, 100, 76}},
    {R1003, 64, 63, {875, 665, 125, 95}},
    // a shifted client rectangle shifts every pane
    {ROFF, 6, 0, {10, 20, 668, 506}},
    {ROFF, 6, 4, {344, 526, 334, 253}},
    {ROFF, 13, 5, {260, 210, 500, 380}},
    {ROFF, 1, 0, {10, 20, 1003, 761}},
    // 800 x 600
    {R800, 6, 0, {0, 0, 532, 400}},
    {R800, 9, 8, {532, 400, 266, 200}},
    {R800, 10, 1, {400, 0, 400, 200}},
    {R800, 25, 24, {640, 480, 160, 120}},
    {R800, 36, 35, {665, 500, 133, 100}},
    {R800, 49, 48, {684, 510, 114, 85}},
    // narrower than the columns: zero-width panes, all at x = left
    {{5, 0, 12, 700}, 100, 37, {5, 210, 0, 70}},
};

TEST(VideoWndCoord, WorkedRectangles)
{
    for (const SCase& c : CASES) {
        CVideoWndCoord coord(c.rc, c.nCount);
        const _WND_COORD& got = coord.At(c.nPos);
        EXPECT_EQ(got, c.expect) << "layout " << c.nCount << " position " << c.nPos << " got (" << got.x << ", "
                                 << got.y << ", " << got.cx << ", " << got.cy << ")";
    }
}

// Every layout over odd-sized rectangles: panes stay inside, never overlap,
// and cover all but the leftover strips of the truncating division.
TEST(VideoWndCoord, EveryLayoutTilesWithoutOverlap)
{
    for (const _WND_RECT& rc : {R1003, ROFF, R800, _WND_RECT{0, 0, 1917, 1003}}) {
        for (int n : CVideoWndCoord::LAYOUTS) {
            CVideoWndCoord coord(rc, n);
            long long nArea = 0;
            for (int i = 0; i < n; ++i) {
                const _WND_COORD& a = coord.At(i);
                EXPECT_GE(a.x, rc.left);
                EXPECT_GE(a.y, rc.top);
                EXPECT_LE(a.x + a.cx, rc.right);
                EXPECT_LE(a.y + a.cy, rc.bottom);
                nArea += static_cast<long long>(a.cx) * a.cy;
                for (int j = i + 1; j < n; ++j) {
                    const _WND_COORD& b = coord.At(j);
                    const bool bApart = a.x + a.cx <= b.x || b.x + b.cx <= a.x || a.y + a.cy <= b.y ||
                                        b.y + b.cy <= a.y;
                    EXPECT_TRUE(bApart) << "layout " << n << ": " << i << " overlaps " << j;
                }
            }
            // Cells: the grid is 3x3 for 6, 4x4 for 8/13, 4x3 for 10, k x k else.
            int nCols = 0, nRows = 0;
            switch (n) {
            case 6: nCols = nRows = 3; break;
            case 8: case 13: nCols = nRows = 4; break;
            case 10: nCols = 4; nRows = 3; break;
            default: for (nCols = 1; nCols * nCols < n; ++nCols) {} nRows = nCols;
            }
            const long long a = (rc.right - rc.left) / nCols, b = (rc.bottom - rc.top) / nRows;
            EXPECT_EQ(nArea, a * b * nCols * nRows) << "layout " << n;
        }
    }
}

TEST(VideoWndCoord, OtherCountsComputeNothing)
{
    for (int n : {0, 2, 3, 5, 12, 101, -4}) {
        CVideoWndCoord coord({0, 0, 1003, 761}, n);
        EXPECT_FALSE(CVideoWndCoord::IsLayout(n));
        for (const _WND_COORD& c : coord.m_coord)
            ASSERT_EQ(c, _WND_COORD{}) << n;
    }
    // Only the requested layout's table is filled.
    CVideoWndCoord coord({0, 0, 1003, 761}, 4);
    EXPECT_EQ(coord.m_coord[0], _WND_COORD{});
    EXPECT_EQ(coord.m_coord[5], _WND_COORD{});
    EXPECT_EQ(coord.m_coord[4], (_WND_COORD{501, 380, 501, 380}));
    EXPECT_EQ(CVideoWndCoord::FirstIndex(100) + 100, CVideoWndCoord::TABLE_SIZE);
}

} // namespace
