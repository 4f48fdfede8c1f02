#pragma once

#include "framework/Framework.h"

// Decodes the PNG stored as raw data nID in the current resource module into
// image. Reports nothing: an image that did not load simply stays empty.
void LoadPngResource(UINT nID, ATL::CImage& image);

// Premultiplies a 32-bit image's colours by its alpha, in place, as the
// system's alpha blend expects them; other images stay as they are.
void PremultiplyAlpha(ATL::CImage& image);
