// The model manifest parser: any body either decodes or is refused with DownloadError.
#include "FuzzSupport.h"
#include "engines/models/CloudflareModelDownloader.h"
#include "engines/models/DownloadError.h"

using namespace vorenta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        (void)models::CloudflareModelDownloader::Manifest::decode(
            std::string(fuzz::asText(data, size)), "https://127.0.0.1/manifest.json");
    } catch (const models::DownloadError&) {
    }
    return 0;
}
