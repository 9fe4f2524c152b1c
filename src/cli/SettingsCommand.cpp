// vorenta-cli settings [set KEY VALUE]: prints or changes the stored settings.
#include <iostream>

#include "cli/CliCommand.h"
#include "model/TranscriptionSettings.h"
#include "platform/UserDefaults.h"

namespace vorenta::cli {

namespace {

std::string allowedValues(const SettingDescriptor& d) {
    switch (d.kind) {
        case SettingDescriptor::Kind::boolean:
            return "true または false";
        case SettingDescriptor::Kind::integer:
            return "整数";
        case SettingDescriptor::Kind::real:
            return "数値";
        default:
            break;
    }
    std::string s;
    for (const auto& c : d.choices) s += (s.empty() ? "" : ", ") + (c.empty() ? "auto" : c);
    return s;
}

int runSettings(const std::vector<std::string>& args) {
    UserDefaults defaults;
    if (args.empty()) {
        const TranscriptionSettings s = loadSettings(defaults);
        for (const auto& d : settingDescriptors())
            std::cout << d.key() << " = " << settingText(d.get(s)) << "\n";
        return kExitOK;
    }
    if (args[0] != "set" || args.size() != 3)
        return fail("使い方: vorenta-cli settings [set KEY VALUE]", kExitUsage);
    const SettingDescriptor* d = findSetting(args[1]);
    if (!d) return fail("不明な設定キーです: " + args[1], kExitUsage);
    if (d->readOnly)
        return fail(d->key() + " は whisperModel から決まるため設定できません", kExitUsage);
    auto stored = parseSettingText(*d, args[2]);
    if (!stored)
        return fail("値が不正です: " + args[2] + "（" + d->key() + " には " + allowedValues(*d) +
                        " を指定してください）",
                    kExitUsage);
    TranscriptionSettings before = loadSettings(defaults);
    TranscriptionSettings after = before;
    d->set(after, *stored);
    if (std::string(d->name) == "whisperModel")
        after.transcriberType = TranscriptionSettings::transcriberTypeFor(after.whisperModel);
    // Write the chosen key even when it equals the default, so the choice is stored explicitly.
    if (!defaults.setObject(d->key(), *stored) || !writeChangedSettings(defaults, before, after))
        return fail("設定を保存できません: " + defaults.file().string());
    std::cout << d->key() << " = " << settingText(*stored) << "\n";
    return kExitOK;
}

const CommandRegistration registration{
    {"settings", "settings [set KEY VALUE]",
     "保存された設定を表示します。set で1つの設定を変更します（KEY "
     "は完全なキーまたはプロパティ名）。",
     &runSettings}};

}  // namespace

}  // namespace vorenta::cli
