// Runs a fuzz target over saved inputs without libFuzzer: every file named on
// the command line, or every regular file of a named directory, is read, copied
// into a heap buffer of exactly its size (so that a read past its end is one
// past an allocation, where a sanitizer or the heap can see it, not into a
// larger buffer) and passed to the entry point once. Exits 0 when every input
// ran; a property that fails stops the process inside the target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

// The files to replay, a directory's in name order so that runs repeat.
bool CollectInputs(const fs::path& argument, std::vector<fs::path>* inputs) {
  std::error_code error;
  if (fs::is_directory(argument, error)) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
      if (entry.is_regular_file(error)) found.push_back(entry.path());
    }
    if (error) return false;
    std::sort(found.begin(), found.end());
    inputs->insert(inputs->end(), found.begin(), found.end());
    return true;
  }
  if (!fs::is_regular_file(argument, error)) return false;
  inputs->push_back(argument);
  return true;
}

bool ReplayFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::vector<char> content((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  // new[] of 0 elements still gives a distinct pointer, as libFuzzer passes.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[content.size()]);
  std::copy(content.begin(), content.end(), exact.get());
  LLVMFuzzerTestOneInput(exact.get(), content.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], &inputs)) {
      std::fprintf(stderr, "cannot read inputs from %s\n", argv[i]);
      return 1;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs given\n");
    return 1;
  }
  for (const fs::path& path : inputs) {
    if (!ReplayFile(path)) {
      std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
      return 1;
    }
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
