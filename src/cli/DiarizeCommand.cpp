// vorenta-cli diarize FILE [--method vbx|lseend]: who spoke when in a whole file, as RTTM lines.
#include <cstdio>
#include <iostream>

#include "cli/CliCommand.h"
#include "engines/diarization/NeuralDiarizationService.h"
#include "model/SettingsEnums.h"
#include "platform/Error.h"

namespace vorenta::cli {

namespace {

constexpr const char* kUsage = "使い方: vorenta-cli diarize FILE [--method vbx|lseend]";

int runDiarize(const std::vector<std::string>& args) {
    std::string file;
    DiarizationMethod method = DiarizationMethod::vbx;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--method") {
            if (i + 1 >= args.size()) return fail(kUsage, kExitUsage);
            auto m = fromRawIn(kDiarizationMethods, args[++i]);
            if (!m)
                return fail("不明な話者分離方式です: " + args[i] + "（vbx または lseend）",
                            kExitUsage);
            method = *m;
        } else if (file.empty() && !args[i].starts_with("--")) {
            file = args[i];
        } else {
            return fail(kUsage, kExitUsage);
        }
    }
    if (file.empty()) return fail(kUsage, kExitUsage);
    try {
        auto service = makeNeuralDiarizationService(method);
        const auto turns = service->diarize(file);
        // RTTM names the recording without folder or extension.
        const std::string name = std::filesystem::path(file).stem().string();
        for (const auto& t : turns) {
            char times[64];
            std::snprintf(times, sizeof times, "%.3f %.3f", t.timeRange.startSeconds(),
                          t.timeRange.durationSeconds());
            // RTTM fields are separated by spaces, so the label's space becomes an underscore.
            std::string label = t.speakerID;
            for (char& c : label)
                if (c == ' ') c = '_';
            std::cout << "SPEAKER " << name << " 1 " << times << " <NA> <NA> " << label
                      << " <NA> <NA>\n";
        }
        return kExitOK;
    } catch (const std::exception& e) {
        return fail(describeError(e));
    }
}

const CommandRegistration registration{
    {"diarize", "diarize FILE [--method vbx|lseend]",
     "音声ファイル全体の話者分離を行い、誰がいつ話したかを RTTM 形式で表示します。", &runDiarize}};

}  // namespace

}  // namespace vorenta::cli
