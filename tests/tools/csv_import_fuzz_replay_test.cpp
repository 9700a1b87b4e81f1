// The CSV import's fuzz target run over its corpus and the inputs that once found a fault
// (fuzz/corpus/csv_import, fuzz/findings/csv_import) on every run of the suite: a target that
// finds something aborts, which fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

TEST(FuzzReplay, CsvImportCorpusAndFindings) {
  size_t inputs = 0;
  for (const char* dir : {"fuzz/corpus/csv_import", "fuzz/findings/csv_import"}) {
    const fs::path where = fs::path(VALDERON_SOURCE_DIR) / dir;
    if (!fs::exists(where)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(where))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0u) << "the corpus went missing";
}

}  // namespace
