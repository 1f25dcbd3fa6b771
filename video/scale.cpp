#include "video/scale.h"

#include <algorithm>

#include "video/render.h"

GB_PictureFit GB_FitPicture(int width, int height) {
  int factor = std::min(width / SCREEN_CELLS_X, height / SCREEN_CELLS_Y);
  if (factor < 1) factor = 1;
  // Odd margins put the extra pixel on the right and at the bottom.
  return {factor, (width - SCREEN_CELLS_X * factor) / 2, (height - SCREEN_CELLS_Y * factor) / 2};
}
