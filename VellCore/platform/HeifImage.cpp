/*
 * Decodes a HEIF picture held in memory into a QImage that owns its pixels, calling libheif
 * through function pointers looked up at run time. A cheap check of the first bytes comes before
 * the library is loaded, so other data never causes the load. A missing library, a missing
 * function or a failed decoding step all end in an empty result.
 */
#include "platform/HeifImage.h"

#include <dlfcn.h>
#include <libheif/heif.h>

namespace {

// The decoder and its codecs are loaded when a first picture needs them, not at every start:
// linked in, the loader mapped and bound them (and the encoders they bring) before the first
// window, for the few libraries that hold such pictures.
struct Heif
{
    // decltype takes each signature from the header without referring to the function itself, so
    // nothing here needs linking.
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) primaryHandle = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_get_plane_readonly) planeReadonly = nullptr;
    decltype(&heif_image_get_width) imageWidth = nullptr;
    decltype(&heif_image_get_height) imageHeight = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_handle_release) handleRelease = nullptr;
    bool ok = false;

    Heif()
    {
        // The library of the interface the header describes; it stays loaded for good.
        void *library = dlopen("libheif.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        const auto bind = [library](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        // True only when every function was found; the chain stops at the first one missing, and
        // the later pointers stay null. Nothing may be called through them unless `ok` is set.
        ok = bind(contextAlloc, "heif_context_alloc") && bind(contextFree, "heif_context_free")
            && bind(readFromMemory, "heif_context_read_from_memory_without_copy")
            && bind(primaryHandle, "heif_context_get_primary_image_handle") && bind(decodeImage, "heif_decode_image")
            && bind(planeReadonly, "heif_image_get_plane_readonly") && bind(imageWidth, "heif_image_get_width")
            && bind(imageHeight, "heif_image_get_height") && bind(imageRelease, "heif_image_release")
            && bind(handleRelease, "heif_image_handle_release");
    }
};

const Heif &heif()
{
    // Loaded once, on first use, even when several threads arrive together. A failed load is kept
    // as well and not tried again.
    static const Heif loaded;
    return loaded;
}

} // namespace

bool HeifImage::looksLikeHeif(const QByteArray &bytes)
{
    // Bytes 0 to 3 hold the box's size, 4 to 7 its type and 8 to 11 the major brand, hence at
    // least 12.
    return bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
}

std::optional<QImage> HeifImage::decode(const QByteArray &bytes)
{
    if (!looksLikeHeif(bytes))
        return std::nullopt;
    const Heif &h = heif();
    if (!h.ok)
        return std::nullopt;
    heif_context *context = h.contextAlloc();
    if (!context)
        return std::nullopt;
    std::optional<QImage> result;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    // Each step needs the one before it. The context reads `bytes` in place, so they must stay
    // unchanged until it is freed.
    if (h.readFromMemory(context, bytes.constData(), size_t(bytes.size()), nullptr).code == heif_error_Ok
        && h.primaryHandle(context, &handle).code == heif_error_Ok
        && h.decodeImage(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            == heif_error_Ok) {
        int stride = 0;
        const uint8_t *pixels = h.planeReadonly(image, heif_channel_interleaved, &stride);
        const int width = h.imageWidth(image, heif_channel_interleaved);
        const int height = h.imageHeight(image, heif_channel_interleaved);
        // This QImage only wraps the decoder's pixels; copy() gives the result its own before the
        // image is released below. The stride is passed because a row may be longer than width * 4
        // bytes.
        if (pixels && width > 0 && height > 0)
            result = QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
    }
    // Reached after success and failure alike: whatever was not obtained is still null and is
    // skipped.
    if (image)
        h.imageRelease(image);
    if (handle)
        h.handleRelease(handle);
    h.contextFree(context);
    return result;
}
