// vorenta-cli settings [set KEY VALUE]: prints or changes the stored settings.
#include <iostream>

#include "cli/CliCommand.h"
#include "model/TranscriptionSettings.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

constexpr const char* kName = "settings";

int runSettings(const std::vector<std::string>& args) {
    UserDefaults defaults;
    // Any argument beginning with "--" is refused, since this command takes no options.
    for (const auto& a : args)
        if (a.size() > 1 && a.starts_with("--"))
            return usageError(kName, "不明なオプションです: " + a);
    if (args.empty()) {
        const TranscriptionSettings s = loadSettings(defaults);
        // Read-only settings are printed too, in descriptor order, from the loaded values.
        for (const auto& d : settingDescriptors())
            std::cout << d.key() << " = " << settingText(d.get(s)) << "\n";
        return kExitOK;
    }
    if (args[0] != "set") return usageError(kName, "不明な操作です: " + args[0]);
    if (args.size() != 3) return usageError(kName, "set には KEY と VALUE を指定してください");
    const SettingDescriptor* d = findSetting(args[1]);
    if (!d) return usageError(kName, "不明な設定キーです: " + args[1]);
    if (d->readOnly)
        return usageError(kName, d->key() + " は whisperModel から決まるため設定できません");
    // The same rule as the transcribe flags: a value refused there is refused here.
    auto stored = parseSettingText(*d, args[2]);
    if (!stored)
        return usageError(kName, "値が不正です: " + args[2] + "（" + d->key() + " には " +
                                     allowedSettingValues(*d) + " を指定してください）");
    // Both states are kept so writeChangedSettings gets the old and new values; a new whisperModel
    // also changes the derived transcriberType, which lands only in after.
    TranscriptionSettings before = loadSettings(defaults);
    TranscriptionSettings after = before;
    d->set(after, *stored);
    if (std::string(d->name) == "whisperModel")
        after.transcriberType = TranscriptionSettings::transcriberTypeFor(after.whisperModel);
    // Write the chosen key even when it equals the default, so the choice is stored explicitly.
    if (!defaults.setObject(d->key(), *stored) || !writeChangedSettings(defaults, before, after))
        return fail("設定を保存できません: " + defaults.file().string());
    // The echo shows the parsed value through settingText, not the raw argument.
    std::cout << d->key() << " = " << settingText(*stored) << "\n";
    return kExitOK;
}

std::string settingsHelp() {
    std::string s =
        "引数なしで保存された設定を「キー = 値」の形で表示します。set KEY VALUE "
        "で1つの設定を変更します"
        "（KEY は完全なキー TranscriptionSettings.… またはプロパティ名）。\n"
        "値の規則は transcribe のフラグと同じです。\n\n設定と指定できる値:\n";
    // A default-constructed TranscriptionSettings supplies the initial values listed in the help.
    const TranscriptionSettings defaults;
    for (const auto& d : settingDescriptors()) {
        // Read-only keys are left out of the help because set refuses them.
        if (d.readOnly) continue;
        s += "  " + std::string(d.name) + ": " + allowedSettingValues(d) + "（初期値 " +
             settingText(d.get(defaults)) + "）\n";
    }
    s += "\n設定ファイル: $XDG_CONFIG_HOME/vorenta/defaults.json（既定 ~/.config/vorenta）";
    return s;
}

// settingsHelp is called once while this object is initialized, before main runs.
const CommandRegistration registration{
    {kName, "settings [set KEY VALUE]",
     "保存された設定を表示します。set で1つの設定を変更します（KEY "
     "は完全なキーまたはプロパティ名）。",
     &runSettings, settingsHelp()}};

}  // namespace

}  // namespace vorenta::cli
