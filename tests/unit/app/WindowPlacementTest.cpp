/*
 * Checks PlaceOnScreen against a table of screen areas, with one designed position and one window
 * size throughout. Rows are independent, and a failed one prints its name while the rest still
 * run.
 */
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, KeepsTheDesignedPositionWhereTheWindowFitsElseMovesItTheLeastOntoTheScreen)
{
  const QPoint designed(1248, 205);
  const QSize window(409, 284);  // client area and menu bar
  struct Case {
    const char* name;
    QRect available;
    QPoint expected;
  };
  for (const Case& c : {
           // The window's right edge is 1248 + 409 = 1657 and its bottom 205 + 284 = 489, so an
           // area 1656 wide moves it to 1656 - 409 = 1247 and one 470 high to 470 - 284 = 186.
           // Where the area is smaller than the window, 300 - 409 would be negative, and the left
           // or top edge wins.
           Case{"1920x1080 fits as designed", QRect(0, 0, 1920, 1080), designed},
           Case{"exactly fits at the right edge", QRect(0, 0, 1657, 489), designed},
           Case{"one pixel narrower", QRect(0, 0, 1656, 1080), QPoint(1247, 205)},
           Case{"1366x768: left only", QRect(0, 0, 1366, 768), QPoint(957, 205)},
           Case{"1024x768: left only", QRect(0, 0, 1024, 768), QPoint(615, 205)},
           Case{"960x540, 1920x1080 at scale 2", QRect(0, 0, 960, 540), QPoint(551, 205)},
           Case{"512x384, 1024x768 at scale 2: left and up", QRect(0, 0, 512, 384), QPoint(103, 100)},
           Case{"top panel of 30 pushes nothing", QRect(0, 30, 1920, 1050), designed},
           Case{"bottom panel: up by the overlap", QRect(0, 0, 1920, 470), QPoint(1248, 186)},
           Case{"area not at the origin", QRect(2000, 300, 800, 600), QPoint(2000, 300)},
           Case{"screen left of the origin", QRect(-1024, 0, 1024, 768), QPoint(-409, 205)},
           Case{"narrower than the window: left edges meet", QRect(0, 0, 300, 1080), QPoint(0, 205)},
           Case{"lower than the window: top edges meet", QRect(10, 20, 1920, 200), QPoint(1248, 20)},
           Case{"no screen: as designed", QRect(), designed},
       })
    EXPECT_EQ(PlaceOnScreen(designed, window, c.available), c.expected) << c.name;
}

}  // namespace
