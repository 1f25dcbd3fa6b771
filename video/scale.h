// Where the 256 x 224 cell canvas goes in a video window of any size: the
// largest whole number of pixels a cell that fits, centred (core).
#pragma once

struct GB_PictureFit {
  int factor;  // pixels a cell across and down, at least 1
  int x, y;    // the canvas's top-left corner in the window (may be < 0)
};

// The cell canvas (SGB border included) in a window of width x height
// pixels. A window smaller than one pixel a cell still gets factor 1, the
// canvas then being clipped around its middle.
GB_PictureFit GB_FitPicture(int width, int height);

// The choices of Options > "Window Size" and their bounds.
enum { VIDEO_SCALE_MIN = 2, VIDEO_SCALE_DEFAULT = 2, VIDEO_SCALE_MAX = 4 };
