// Loading a full firmware image (2614 packets, 543,740 bytes) into the packet store: from a
// file in the page cache, as the update window does, and from memory, which leaves the
// checks and the descrambling alone. The target is well under 20 ms a load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageWriter.h"

namespace {

std::vector<std::uint8_t> FullImage() {
    std::vector<std::uint8_t> firmware(travo::kMaxFirmwareBytes);
    for (std::size_t i = 0; i < firmware.size(); ++i) {
        firmware[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    }
    return *travo::BuildImage({37, 0x12, 0xBEEF, 0x60000000}, firmware);
}

// The image in a temporary file, removed at the end.
class ImageFile {
public:
    explicit ImageFile(const std::vector<std::uint8_t>& bytes) {
        const char* base = std::getenv("TMPDIR");
        path_ =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/travo-bench-XXXXXX";
        const int fd = ::mkstemp(path_.data());
        if (fd < 0) {
            path_.clear();
            return;
        }
        const auto written = ::write(fd, bytes.data(), bytes.size());
        ::close(fd);
        if (written != static_cast<ssize_t>(bytes.size())) {
            ::unlink(path_.c_str());
            path_.clear();
        }
    }
    ~ImageFile() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void Report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(travo::kMaxImageBytes));
    state.counters["packets"] = travo::kMaxImagePackets;
}

void BM_LoadImageFile(benchmark::State& state) {
    const ImageFile file(FullImage());
    if (file.path().empty()) {
        state.SkipWithError("cannot write the image file");
        return;
    }
    auto store = std::make_unique<travo::FirmwareImage>();
    // The first load brings the file into the page cache.
    if (!travo::LoadImageFile(file.path(), *store).accepted) {
        state.SkipWithError("the image was not accepted");
        return;
    }
    for (auto _ : state) {
        auto result = travo::LoadImageFile(file.path(), *store);
        benchmark::DoNotOptimize(result);
    }
    Report(state);
}
BENCHMARK(BM_LoadImageFile)->Unit(benchmark::kMillisecond);

void BM_LoadImageBytes(benchmark::State& state) {
    const auto bytes = FullImage();
    auto store = std::make_unique<travo::FirmwareImage>();
    for (auto _ : state) {
        auto result = travo::LoadImage(bytes, *store);
        benchmark::DoNotOptimize(result);
    }
    Report(state);
}
BENCHMARK(BM_LoadImageBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
