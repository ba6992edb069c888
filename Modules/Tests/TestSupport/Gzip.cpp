/*
 * Compresses a string in memory with a single zlib deflate call.
 */
#include "TestSupport/Gzip.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>

namespace quorvex::testing {

namespace {

// Frees zlib's internal state on each way out, the throw included; the z_stream itself lives on
// the stack.
struct DeflateEnd {
  void operator()(z_stream* stream) const noexcept { deflateEnd(stream); }
};

}  // namespace

std::string gzipped(std::string_view bytes) {
  z_stream stream{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  const std::unique_ptr<z_stream, DeflateEnd> owner(&stream);
  // deflateBound gives the worst-case size for the settings chosen above, so one Z_FINISH call has
  // room to reach Z_STREAM_END.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(stream.total_out);
  return out;
}

}  // namespace quorvex::testing
