/*
 * Computes column count and card size from page width and text size.
 */
#include "features/media_library/pack_grid_geometry.h"

#include <algorithm>
#include <cmath>

PackGridGeometry packGridGeometry(int pageWidth, int textSize) {
  PackGridGeometry g;
  g.margin = pageWidth >= 900 ? 40 : 18;
  const int inner = std::max(0, pageWidth - 2 * g.margin);
  const int maxExtent = pageWidth >= 600 ? 400 : 600;
  // Width 1000 leaves 920 inside the margins; 920 / 422 rounds up to 3 columns, each (920 - 44) /
  // 3 = 292 wide.
  g.columns = std::max(1, int(std::ceil(double(inner) / double(maxExtent + PackGridGeometry::kSpacing))));
  g.tileWidth = std::max(0, (inner - PackGridGeometry::kSpacing * (g.columns - 1)) / g.columns);
  g.tileHeight = 250 + 5 * (textSize - 14);
  return g;
}
