// vorenta-cli diarize FILE [--method vbx|lseend]: who spoke when in a whole file, as RTTM lines.
#include <cstdio>
#include <iostream>
#include <optional>

#include "cli/CliCommand.h"
#include "engines/diarization/NeuralDiarizationService.h"
#include "model/SettingsEnums.h"
#include "platform/Error.h"

namespace vorenta::cli {

namespace {

constexpr const char* kName = "diarize";

int runDiarize(const std::vector<std::string>& args) {
    std::string file;
    DiarizationMethod method = DiarizationMethod::vbx;
    // The file and the option may come in any order. A later --method overrides an earlier one.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::optional<std::string> attached;  // "--method=lseend"
        // The split is at the first '=': "--method=lseend" gives a == "--method" and attached ==
        // "lseend". An unknown "--x=1" is still reported with the whole argument through args[i].
        if (a.starts_with("--") && a.find('=') != std::string::npos) {
            attached = a.substr(a.find('=') + 1);
            a = a.substr(0, a.find('='));
        }
        if (a == "--method") {
            // An attached value, even an empty one, counts as given; only a bare trailing --method
            // lacks a value.
            if (!attached && i + 1 >= args.size())
                return usageError(kName, "--method に値がありません");
            const std::string v = attached ? *attached : args[++i];
            auto m = fromRawIn(kDiarizationMethods, v);
            if (!m)
                return usageError(kName, "不明な話者分離方式です: " + v + "（vbx または lseend）");
            method = *m;
        } else if (a.size() > 1 && a.starts_with("-")) {
            return usageError(kName, "不明なオプションです: " + args[i]);
        } else if (file.empty()) {
            file = a;
        } else {
            return usageError(kName, "ファイルは1つだけ指定してください: " + a);
        }
    }
    if (file.empty()) return usageError(kName, "ファイルを指定してください");
    try {
        auto service = makeNeuralDiarizationService(method);
        // Any exception from building the service or from diarizing is caught below and ends the
        // command with status 1.
        const auto turns = service->diarize(file);
        // RTTM names the recording without folder or extension.
        const std::string name = std::filesystem::path(file).stem().string();
        for (const auto& t : turns) {
            char times[64];
            // Millisecond precision: a turn from 1.5 s lasting 2.25 s prints "1.500 2.250".
            std::snprintf(times, sizeof times, "%.3f %.3f", t.timeRange.startSeconds(),
                          t.timeRange.durationSeconds());
            // RTTM fields are separated by spaces, so the label's space becomes an underscore.
            std::string label = t.speakerID;
            for (char& c : label)
                if (c == ' ') c = '_';
            // The channel field is always 1. Turns print in the order diarize returned them.
            std::cout << "SPEAKER " << name << " 1 " << times << " <NA> <NA> " << label
                      << " <NA> <NA>\n";
        }
        return kExitOK;
    } catch (const std::exception& e) {
        return fail(describeError(e));
    }
}

const CommandRegistration registration{
    {kName, "diarize FILE [--method vbx|lseend]",
     "音声ファイル全体の話者分離を行い、誰がいつ話したかを RTTM 形式で表示します。", &runDiarize,
     "--method M    vbx（オフライン: 区間の埋め込みのクラスタリングと VB-HMM の再分割）または "
     "lseend（オンライン）。既定: vbx（保存された設定は使いません）\n"
     "\n"
     "出力: 1行に1区間、「SPEAKER <ファイル名> 1 <開始秒> <長さ秒> <NA> <NA> <話者> <NA> <NA>」。"
     "話者名の空白は _ になります。"}};

}  // namespace

}  // namespace vorenta::cli
