#pragma once
// A controller for the sheets' tests: a sandboxed HOME, a settings file, a speaker store and a
// custom dictionary in files of the sandbox, and helpers to answer the sheets' alerts.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <memory>

#include "Sandbox.h"
#include "app/QtExecutor.h"
#include "core/TranscriptionViewModel.h"
#include "platform/UserDefaults.h"
#include "speakers/JSONSpeakerStore.h"

namespace vorenta::test {

// The speaker file as a store whose writes never land (as on a full or read-only disk, which a
// test running as root cannot otherwise have): it reads the real file, every save is lost.
class FrozenSpeakerStore final : public SpeakerStore {
public:
    explicit FrozenSpeakerStore(std::filesystem::path file) : file_(JSONSpeakerStore::at(file)) {}
    std::vector<SpeakerProfile> loadProfiles() override { return file_.loadProfiles(); }
    void saveProfiles(const std::vector<SpeakerProfile>&) override {}
    std::optional<std::vector<SpeakerProfile>> updateProfiles(
        const ProfilesChange& change) override {
        return SpeakerStore::updateProfiles(change);  // read, change, save (lost), read back
    }

private:
    JSONSpeakerStore file_;
};

struct SheetFixture {
    Sandbox box;
    QObject context;
    ui::QtExecutor executor{&context};
    std::filesystem::path settingsFile = box.config() / "vorenta" / "settings.json";
    std::filesystem::path speakerFile = box.data() / "vorenta" / "person.json";
    std::filesystem::path dictionaryFile = box.documents() / "custom_dictionary.json";
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<CustomDictionaryStore> dictionary;
    std::unique_ptr<TranscriptionViewModel> vm;

    // `writable` false: the dictionary file lies below a plain file, where no save can succeed,
    // and the speaker file is read but never written.
    explicit SheetFixture(bool writable = true, const std::vector<SpeakerProfile>& profiles = {}) {
        if (!writable) {
            writeText(box.root() / "blocker", "not a folder");
            dictionaryFile = box.root() / "blocker" / "custom_dictionary.json";
        }
        if (!profiles.empty()) {
            auto store = JSONSpeakerStore::at(speakerFile);
            store.saveProfiles(profiles);
        }
        defaults = std::make_unique<UserDefaults>(settingsFile);
        dictionary = std::make_unique<CustomDictionaryStore>(dictionaryFile);
        dictionary->load();
        std::unique_ptr<SpeakerStore> store;
        if (writable)
            store = std::make_unique<JSONSpeakerStore>(JSONSpeakerStore::at(speakerFile));
        else
            store = std::make_unique<FrozenSpeakerStore>(speakerFile);
        ViewModelDependencies deps{executor,
                                   makeRunServices(),
                                   std::move(store),
                                   std::make_shared<SilentNotifier>(),
                                   defaults.get(),
                                   TranscriptionSettings{},
                                   box.root() / "no_cohort.json",
                                   dictionary.get()};
        vm = std::make_unique<TranscriptionViewModel>(std::move(deps), nullptr, nullptr);
    }

    // The stored form of a setting as the file holds it now (read by a fresh reader).
    nlohmann::json stored(const std::string& name) const {
        UserDefaults reader(settingsFile);
        return reader.object(std::string(kSettingsKeyPrefix) + name).value_or(nullptr);
    }
};

// Types `text` into `field` key by key, as a user would (any characters).
inline void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Saves a picture of `w` as `name` into $VORENTA_SCREENSHOT_DIR when that is set (the docs'
// pictures are taken this way under xvfb-run).
inline void grabIfAsked(QWidget* w, const char* name) {
    const QByteArray dir = qgetenv("VORENTA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QApplication::processEvents();
    w->grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QString::fromUtf8(name));
}

// The open alert named `name` below `parent` (none when it is not shown).
inline QMessageBox* alertNamed(QWidget* parent, const char* name) {
    for (QMessageBox* box : parent->findChildren<QMessageBox*>(QString::fromUtf8(name)))
        if (box->isVisible()) return box;
    return nullptr;
}

// Presses the button labelled `text` of `box`; false when there is no box or no such button.
inline bool answer(QMessageBox* box, const QString& text) {
    if (!box) return false;
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) {
            b->click();
            QCoreApplication::processEvents();
            return true;
        }
    return false;
}

inline SpeakerSegment speakerRow(const std::string& id, const std::string& name, double start,
                                 Embedding embedding) {
    SpeakerSegment r = SpeakerSegment::make();
    r.speakerID = id;
    r.speakerDisplayName = name;
    r.startTime = start;
    r.endTime = start + 2;
    r.text = r.rawText = "テキスト";
    r.embedding = std::move(embedding);
    return r;
}

}  // namespace vorenta::test
