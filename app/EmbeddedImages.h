// Pictures compiled into the program, looked up by id.
#pragma once

#include <cstddef>
#include <initializer_list>

struct EmbeddedImageEntry {
    int id;
    const unsigned char* bytes;
    std::size_t size;
};

// The generated table (sorted by id).
extern const EmbeddedImageEntry kEmbeddedImages[];
extern const std::size_t kEmbeddedImageCount;

// The encoded bytes of an image, or null for an unknown id.
const unsigned char* EmbeddedImageData(int id);
// Their count, or 0 for an unknown id.
std::size_t EmbeddedImageSize(int id);

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/imaglist.h>

#include <vector>

wxBitmap LoadEmbeddedBitmap(int id);
wxIcon LoadEmbeddedIcon(int id);
// A new image list (mask on) of the given ids in the given order; the
// caller owns it (or hands it over with AssignImageList).
wxImageList* MakeEmbeddedImageList(int width, int height, const std::vector<int>& ids);
