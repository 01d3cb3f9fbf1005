#include "app/EmbeddedImages.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <algorithm>

namespace {
const EmbeddedImageEntry* Find(int id) {
    const EmbeddedImageEntry* end = kEmbeddedImages + kEmbeddedImageCount;
    const EmbeddedImageEntry* it =
        std::lower_bound(kEmbeddedImages, end, id, [](const EmbeddedImageEntry& e, int v) { return e.id < v; });
    return (it != end && it->id == id) ? it : nullptr;
}
}  // namespace

const unsigned char* EmbeddedImageData(int id) {
    const EmbeddedImageEntry* e = Find(id);
    return e ? e->bytes : nullptr;
}

std::size_t EmbeddedImageSize(int id) {
    const EmbeddedImageEntry* e = Find(id);
    return e ? e->size : 0;
}

wxBitmap LoadEmbeddedBitmap(int id) {
    const EmbeddedImageEntry* e = Find(id);
    if (!e) return wxBitmap();
    wxMemoryInputStream in(e->bytes, e->size);
    wxImage image(in, wxBITMAP_TYPE_ANY, -1);
    if (!image.IsOk()) return wxBitmap();
    return wxBitmap(image, -1);
}

wxIcon LoadEmbeddedIcon(int id) {
    wxIcon icon;
    wxBitmap bitmap = LoadEmbeddedBitmap(id);
    if (bitmap.IsOk()) icon.CopyFromBitmap(bitmap);
    return icon;
}

wxImageList* MakeEmbeddedImageList(int width, int height, const std::vector<int>& ids) {
    auto* list = new wxImageList(width, height, true, 1);
    for (int id : ids) list->Add(LoadEmbeddedBitmap(id));
    return list;
}
