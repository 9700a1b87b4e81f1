// Fuzz target: the dBASE module on a model MODEL.DBF from arbitrary bytes, through the steps of
// the dBASE export: DB3EMPTY, DB3OPEN with the export's record image, DB3ADD of a few records,
// DB3CLOSE, the copy to CARDS.DBF, and DB3EMPTY again. The first byte is the number of records
// (modulo 4); the rest is the model.
//
// Properties: a step that fails says so in the block's status word, with a DOS error number;
// when every step works, the file is what the model's header promised: the model's own bytes up
// to its header length (but for the date, the record count and a code page mark the model left
// out, which says code page 437), the count of the records added,
// those records in order, the end-of-file byte and nothing after it; the copy holds the same
// bytes; and the model emptied again ends right after its header.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dbase_file.h"
#include "platform/dbase_module.h"

namespace {

namespace block = vd::platform::dbase_block;
namespace dbf = vd::platform::dbf;

constexpr size_t kImageLength = 136;  // the export's record: the deletion flag and 135 bytes of fields
constexpr size_t kBlockLength = block::kImageAt + kImageLength;

std::string g_dir, g_model, g_cards;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n*** FINDING: %s\n", what.c_str());
  std::abort();
}

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::array<uint8_t, kBlockLength> make_block() {
  std::array<uint8_t, kBlockLength> b{};
  b[0] = 3;
  std::fill(b.begin() + block::kNameAt, b.begin() + block::kNameAt + block::kNameSize, ' ');
  std::copy(g_model.begin(), g_model.end(), b.begin() + block::kNameAt);
  dbf::put_u16(&b[block::kLengthAt], static_cast<uint16_t>(kBlockLength));
  return b;
}

// A step's outcome: 0, or a failure the status word reports.
int step(const char* name, int result, std::span<const uint8_t> b) {
  const int status = vd::platform::dbase_block_status(b);
  if (result != 0 && (status == 0 || status > 100))
    finding(std::string(name) + " failed with " + std::to_string(result) + " but the status word says " +
            std::to_string(status));
  return result;
}

// The file after `added` records: the model's header part, the count, the records, the end.
void expect_filled(const std::vector<uint8_t>& model, const std::vector<uint8_t>& out, uint32_t added,
                   const std::vector<std::vector<uint8_t>>& records, const char* what) {
  const size_t header = dbf::get_u16(&model[dbf::kHeaderLengthAt]), length = dbf::get_u16(&model[dbf::kRecordLengthAt]);
  const size_t size = header + added * length + 1;
  if (out.size() != size)
    finding(std::string(what) + ": " + std::to_string(out.size()) + " bytes, the header promised " + std::to_string(size));
  if (out.back() != dbf::kEndOfFile) finding(std::string(what) + " does not end with the end-of-file byte");
  if (dbf::get_u32(&out[dbf::kRecordsAt]) != added) finding(std::string(what) + "'s count is not the records added");
  for (size_t i = 0; i < std::min(header, model.size()); ++i) {
    if (i >= dbf::kYearAt && i < dbf::kHeaderLengthAt) continue;
    const bool marked = i == dbf::kLanguageDriverAt && model[i] == 0 && out[i] == dbf::kCodePage437;
    if (out[i] != model[i] && !marked)
      finding(std::string(what) + " changed byte " + std::to_string(i) + " of the model's header");
  }
  for (uint32_t r = 0; r < added; ++r)
    if (!std::equal(records[r].begin(), records[r].end(), out.begin() + static_cast<ptrdiff_t>(header + r * length)))
      finding(std::string(what) + ": record " + std::to_string(r + 1) + " is not the one added");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/VDXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_dir = dir;
  g_model = g_dir + "/MODEL.DBF";
  g_cards = g_dir + "/CARDS.DBF";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t wanted = data[0] % 4;
  const std::vector<uint8_t> model(data + 1, data + size);
  std::error_code ec;
  std::filesystem::remove(g_cards, ec);
  std::ofstream(g_model, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));

  using namespace vd::platform;
  std::array<uint8_t, kBlockLength> b = make_block();
  std::vector<std::vector<uint8_t>> records;
  bool all = step("DB3EMPTY", DB3EMPTY(b), b) == 0 && step("DB3OPEN", DB3OPEN(b), b) == 0;
  for (uint32_t r = 0; all && r < wanted; ++r) {
    std::vector<uint8_t> image(kImageLength, static_cast<uint8_t>('A' + r));
    image[0] = dbf::kLive;
    std::copy(image.begin(), image.end(), b.begin() + block::kImageAt);
    records.push_back(image);
    all = step("DB3ADD", DB3ADD(b), b) == 0;
  }
  if (all) all = step("DB3CLOSE", DB3CLOSE(b), b) == 0;
  if (all) {
    if (model.size() < dbf::kHeaderSize) finding("a model shorter than a header was taken");
    const std::vector<uint8_t> filled = slurp(g_model);
    expect_filled(model, filled, wanted, records, "MODEL.DBF");
    if (copy_dbase_file(g_model, g_cards) == 0 && slurp(g_cards) != filled)
      finding("CARDS.DBF is not a copy of the filled model");
    b = make_block();
    if (step("DB3EMPTY", DB3EMPTY(b), b) == 0) expect_filled(model, slurp(g_model), 0, records, "MODEL.DBF emptied");
  }
  if (dbf::get_u16(&b[block::kHandleAt]) != 0) DB3CLOSE(b);  // a failed step's file, for the next input
  return 0;
}
