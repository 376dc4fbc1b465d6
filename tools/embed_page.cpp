// Packs every file of the page folder into a C++ source: a table of (path, MIME type, size,
// Brotli-compressed bytes) that the shell serves from memory.
//
//   morvala-embed-page <page folder> <output.cpp>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string mime_of(const fs::path& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
  };
  const auto it = types.find(path.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string compress(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             raw.size(), reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <page folder> <output.cpp>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root));
  }
  std::sort(files.begin(), files.end());

  std::ostringstream src;
  src << "// Generated from the page folder; do not edit.\n"
         "#include \"shell/page_assets.h\"\n\nnamespace morvala {\nnamespace {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(root / files[i], std::ios::binary);
    const std::string raw{std::istreambuf_iterator<char>(in), {}};
    const std::string packed = compress(raw);
    src << "constexpr unsigned char k" << i << "[] = {";
    for (size_t b = 0; b < packed.size(); ++b) {
      src << (b % 24 == 0 ? "\n" : "")
          << static_cast<unsigned>(static_cast<unsigned char>(packed[b])) << ',';
    }
    src << "};\n";
    files[i] = files[i].generic_string();
    src << "// " << files[i].string() << ": " << raw.size() << " -> " << packed.size() << "\n";
  }
  src << "const PageAsset kAssets[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(root / files[i], std::ios::binary | std::ios::ate);
    src << "  {\"" << files[i].generic_string() << "\", \"" << mime_of(files[i]) << "\", "
        << static_cast<size_t>(in.tellg()) << ", {reinterpret_cast<const char*>(k" << i
        << "), sizeof(k" << i << ")}},\n";
  }
  src << "};\n}  // namespace\n\nstd::span<const PageAsset> page_assets() { return kAssets; }\n"
         "}  // namespace morvala\n";

  std::ofstream(argv[2], std::ios::binary) << src.str();
  return 0;
}
