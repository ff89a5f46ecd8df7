#pragma once
// Geometry of the home page's grid for a page width: side margin, columns and card size.

struct PackGridGeometry {
  int margin = 18;
  int columns = 1;
  int tileWidth = 0;
  int tileHeight = 250;
  static constexpr int kSpacing = 22;
};

// Cards at most 400 wide on a page at least 600 wide, else at most 600 (one
// column); `textSize` is the pixel size the user's text scaling gives 14.
PackGridGeometry packGridGeometry(int pageWidth, int textSize = 14);
