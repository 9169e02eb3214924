// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/png_file.h"

#include <cairo.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/write_target.h"

namespace plot {
namespace {

struct Sink {
  int fd = -1;
  // The `errno` of a failed write, so the caller can name the real cause instead of cairo's
  // generic write error.
  int error = 0;
};

cairo_status_t WriteBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  while (length > 0) {
    const ssize_t n = write(sink->fd, data, length);
    // A write interrupted by a signal is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes with no error to show is reported as EIO.
      sink->error = n < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    // After a partial write, the rest follows.
    data += n, length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// The PNG into an open file; errno's text or cairo's when it fails.
bool Encode(const Image& image, int fd, std::string* error) {
  // cairo only reads the pixels to encode them.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_for_data(const_cast<uint8_t*>(image.pixels.data()), CAIRO_FORMAT_ARGB32,
                                          image.width, image.height, image.stride),
      &cairo_surface_destroy);
  Sink sink{fd, 0};
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), &WriteBytes, &sink);
  // `fsync` makes the bytes durable before the rename can put the file in place.
  if (status == CAIRO_STATUS_SUCCESS && fsync(fd) == 0) return true;
  *error = sink.error ? std::strerror(sink.error) : status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status)
                                                                                   : std::strerror(errno);
  return false;
}

}  // namespace

bool WritePng(const Image& image, const std::string& path, std::string* error) {
  // On failure `WritableFile` has already set `error`.
  std::optional<std::string> place = platform::WritableFile(path, error);
  if (!place) return false;
  // The temporary name sits beside the target so the rename stays on one file system and replaces
  // the target at once.
  std::string temporary = *place + ".XXXXXX";
  // `mkstemp` replaces the Xs in the string itself, hence the writable buffer.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return *error = path + ": " + std::strerror(errno), false;
  fchmod(fd, 0644);  // a picture to share, not a secret as mkstemp assumes
  std::string why;
  bool written = Encode(image, fd, &why);
  // A failed close counts only when encoding worked; otherwise the earlier reason is kept.
  if (close(fd) != 0 && written) written = false, why = std::strerror(errno);
  // Renamed only after a full write and close, so the target is never seen half written.
  if (written && rename(temporary.c_str(), place->c_str()) != 0) written = false, why = std::strerror(errno);
  if (!written) {
    unlink(temporary.c_str());
    *error = path + ": " + why;
  }
  return written;
}

}  // namespace plot
