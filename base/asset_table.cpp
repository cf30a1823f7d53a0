#include "base/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "base/fault.h"

namespace nimbo {

namespace {
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};
}  // namespace

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;

  std::vector<std::uint8_t> out(entry->size);
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw InternalFault("brotli decoder could not be created", __FILE__ ":" + std::to_string(__LINE__));

  std::size_t available_in = entry->compressed.size();
  const std::uint8_t* next_in = entry->compressed.data();
  std::size_t available_out = out.size();
  std::uint8_t* next_out = out.data();
  BrotliDecoderResult result = BrotliDecoderDecompressStream(
      decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  // The table is generated with the exact size of every file: anything but a
  // complete stream that fills the buffer exactly is corrupt embedded data.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_out != 0) {
    throw InternalFault("embedded file " + std::string(key) + " does not decompress to its recorded size",
                        __FILE__ ":" + std::to_string(__LINE__));
  }
  return out;
}

}  // namespace nimbo
