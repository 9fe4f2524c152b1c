// vorenta-embedding-tool: the developer's side of the speaker-embedding model.
//   stats SECONDS FILE…    prints, per file, one JSON line {"file":…, "stats":[[40 values]…]}
//                          with the raw statistics of windows of SECONDS (half-overlapping)
//   cohort OUT FILE…       writes OUT as {"modelVersion":…, "embeddings":[…]} with one
//                          embedding (built-in model) per file
//   embed SECONDS FILE…    prints the embeddings of the windows, one JSON line per file
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "audio/AudioFileReader.h"
#include "engines/diarization/EmbeddingExtractor.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"

using namespace vorenta;
using namespace vorenta::diarization;

namespace {

template <class F>
void forWindows(const std::vector<float>& x, double seconds, F&& f) {
    const size_t w = static_cast<size_t>(seconds * kSampleRate);
    if (x.size() <= w) {
        f(x.data(), x.size());
        return;
    }
    for (size_t s = 0; s + w <= x.size(); s += w / 2) f(x.data() + s, w);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: vorenta-embedding-tool stats|embed SECONDS FILE… | cohort OUT FILE…\n";
        return 2;
    }
    const std::string mode = argv[1];
    try {
        EmbeddingExtractor extractor{EngineParameters{}};
        if (mode == "cohort") {
            nlohmann::json embeddings = nlohmann::json::array();
            for (int i = 3; i < argc; ++i) {
                const auto x = readMonoSamples(argv[i], kSampleRate);
                auto e = extractor.embedding(x.data(), x.size());
                if (!e.empty()) embeddings.push_back(e);
            }
            const nlohmann::json doc{{"modelVersion", "vorenta-cepstral-lda-1"},
                                     {"embeddings", embeddings}};
            writeFileAtomically(argv[2], doc.dump() + "\n");
            return 0;
        }
        const double seconds = std::atof(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const auto x = readMonoSamples(argv[i], kSampleRate);
            nlohmann::json rows = nlohmann::json::array();
            forWindows(x, seconds, [&](const float* p, size_t n) {
                if (mode == "stats") {
                    std::vector<float> s;
                    if (extractor.statistics(p, n, s)) rows.push_back(s);
                } else {
                    auto e = extractor.embedding(p, n);
                    if (!e.empty()) rows.push_back(e);
                }
            });
            std::cout << nlohmann::json{{"file", argv[i]}, {mode, rows}}.dump() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "エラー: " << describeError(e) << "\n";
        return 1;
    }
}
